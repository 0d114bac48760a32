// SPDX-License-Identifier: MIT
// Concurrency: every call of every conformance vector, made by several
// threads at once, many rounds over, must give byte for byte what the same
// call gives on one thread.  The vectors are grouped by the world they set
// up (printers, stored data, clock, locale), since that world is shared by
// the process; within a group every thread makes every call in an order of
// its own.  Built with the tsan preset, the run is also checked for races.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "kvzmodel_host.h"
#include "platform/platform.h"
#include "vector_harness.h"

namespace kvz::reliability {
namespace {

constexpr uint32_t kUnwritten = 0x5A5A5A5Au;

struct Answer {
    int32_t result = 0;
    uint32_t size = kUnwritten;
    std::vector<uint8_t> bytes;
    bool operator==(const Answer&) const = default;
};

Answer Make(const RecordedCall& c, const AccessContext* context) {
    Answer a;
    std::vector<uint8_t> buffer(c.bufferSize, 0xE7);
    a.result = kRealExports[c.dataBase](c.key, context, c.bufferSize,
                                        c.nullBuffer ? nullptr : buffer.data(), &a.size);
    a.bytes = std::move(buffer);
    return a;
}

struct Group {
    std::vector<std::function<void()>> steps;
    std::u16string openName;
    std::vector<RecordedCall> calls;
};

uint32_t Setting(const char* name, uint32_t fallback) {
    const char* text = std::getenv(name);
    return text ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10)) : fallback;
}

TEST(Concurrency, EveryVectorFromEightThreadsMatchesOneThread) {
    const uint32_t threads = std::max(8u, Setting("KVZ_CONCURRENCY_THREADS", 8));
    const uint32_t rounds = Setting("KVZ_CONCURRENCY_ROUNDS", 2000);
    std::vector<std::string> faults;
    const std::vector<conformance::Vector> vectors = LoadVectors(&faults);
    for (const std::string& f : faults) ADD_FAILURE() << f;
    ASSERT_FALSE(vectors.empty());

    // Record every call, grouped by world.
    std::map<std::string, Group> groups;
    RecordingWorld world;
    for (const conformance::Vector& v : vectors) {
        std::vector<RecordedCall> calls;
        RunThrough(v, world,
                   [&](int db, uint32_t key, const AccessContext* context, uint32_t bufferSize,
                       uint8_t* buffer, uint32_t* outSize) {
                       calls.push_back(RecordCall(db, key, context, bufferSize, buffer));
                       return kRealExports[db](key, context, bufferSize, buffer, outSize);
                   });
        Group& g = groups[world.Signature()];
        g.steps = world.steps;
        g.openName = world.openName;
        g.calls.insert(g.calls.end(), calls.begin(), calls.end());
    }

    std::atomic<uint64_t> mismatches{0}, made{0};
    uint64_t totalCalls = 0;
    for (auto& entry : groups) {
        Group& g = entry.second;
        void* handle = RecordingWorld::Replay(g.steps, g.openName);
        std::vector<std::unique_ptr<RecordedCall::Bound>> contexts;
        std::vector<Answer> expected;
        for (const RecordedCall& c : g.calls) {
            contexts.push_back(c.Bind(handle));
            expected.push_back(Make(c, &contexts.back()->context));
        }
        totalCalls += g.calls.size();
        // A round is one pass of every thread over the group's calls; each
        // group gets rounds spread by its size so that every call runs
        // about rounds times on every thread.
        std::vector<std::thread> pool;
        for (uint32_t t = 0; t < threads; ++t) {
            pool.emplace_back([&, t] {
                const size_t n = g.calls.size();
                for (uint32_t r = 0; r < rounds; ++r) {
                    for (size_t i = 0; i < n; ++i) {
                        const size_t at = (i * (2 * t + 1) + r + t) % n;  // an order of its own
                        if (!(Make(g.calls[at], &contexts[at]->context) == expected[at]))
                            mismatches.fetch_add(1);
                        made.fetch_add(1, std::memory_order_relaxed);
                    }
                }
            });
        }
        for (std::thread& th : pool) th.join();
        if (handle) PlatformClosePrinter(handle);
    }
    KVZHost_ResetAll();
    EXPECT_EQ(mismatches.load(), 0u);
    std::printf(
        "%zu vectors in %zu worlds, %llu calls; %u threads x %u rounds: %llu concurrent "
        "calls, %llu mismatches\n",
        vectors.size(), groups.size(), static_cast<unsigned long long>(totalCalls), threads, rounds,
        static_cast<unsigned long long>(made.load()),
        static_cast<unsigned long long>(mismatches.load()));
}

}  // namespace
}  // namespace kvz::reliability
