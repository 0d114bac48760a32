// SPDX-License-Identifier: MIT
// read_counts.cpp - reads whose instructions callgrind counts.
//
//   kvz_read_counts guard   the fixed set of reads of the regression guard,
//                           on the generated 1x image; checks every answer
//                           and that no read takes a heap block
//   kvz_read_counts keys    every plain read of the built-in image, one
//                           callgrind dump per key (labelled with the key)
//
// Run under valgrind --tool=callgrind --instr-atstart=no with
// --toggle-collect=kvz_bench_measured_reads (guard), or for keys with
// --toggle-collect='KVZ_Access*' --toggle-collect='kvz::ReadKey(*' (the
// exports, and the engine's plain read for internal keys): only the
// instructions of the reads themselves are counted, not the set-up around
// them.  Without
// valgrind the program runs its checks and prints what it would measure.
#include <valgrind/callgrind.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "api/access.h"
#include "engine/data_image.h"
#include "key_contexts.h"
#include "kvzmodel_host.h"
#include "synthetic_model.h"

namespace kvzbench {
const kvz::DataImage* SyntheticImage1x();
}

namespace {

struct GuardRead {
    int32_t dataBase;
    uint32_t key;
    std::vector<int32_t> settings;
    uint32_t size;
};

std::vector<GuardRead> g_reads;
std::vector<uint8_t> g_buffer(4096);
uint32_t g_checksum = 0;

void DoGuardReads() {
    const kvz::DataImage* image = kvzbench::SyntheticImage1x();
    for (const GuardRead& r : g_reads) {
        const AccessContext c{nullptr,           0,      0, nullptr, r.settings.size(),
                              r.settings.data(), nullptr};
        uint32_t size = 0;
        // The two-call protocol, then one call with a buffer of the right size.
        kvz::AccessDataBase(image, r.dataBase, r.key, &c, 0, nullptr, &size);
        kvz::AccessDataBase(image, r.dataBase, r.key, &c, size, g_buffer.data(), &size);
        kvz::AccessDataBase(image, r.dataBase, r.key, &c, r.size, g_buffer.data(), &size);
        g_checksum += size + g_buffer[0];
    }
}

const kvzbench::KeyCase* g_case = nullptr;
AccessContext g_context{};

void DoOneRead() {
    uint32_t size = 0;
    kvzbench::ReadAnswer(kvz::BuiltinImage(), g_case->dataBase, g_case->key, &g_context,
                         g_case->answerSize, g_buffer.data(), &size);
    g_checksum += size;
}

}  // namespace

extern "C" {
__attribute__((noinline)) void kvz_bench_measured_reads() {
    DoGuardReads();
    __asm__ volatile("" ::: "memory");
}
__attribute__((noinline)) void kvz_bench_warm_up_reads() {
    DoGuardReads();
    __asm__ volatile("" ::: "memory");
}
__attribute__((noinline)) void kvz_bench_measured_read() {
    DoOneRead();
    __asm__ volatile("" ::: "memory");
}
__attribute__((noinline)) void kvz_bench_warm_up_read() {
    DoOneRead();
    __asm__ volatile("" ::: "memory");
}
}

namespace {

int Guard() {
    const kvzbench::SyntheticModel model = kvzbench::GenerateModel(1);
    const kvz::DataImage* image = kvzbench::SyntheticImage1x();
    for (const kvzbench::Probe& p : model.probes) {
        GuardRead r{p.dataBase, p.key, std::vector<int32_t>(kvzbench::kSyntheticSettingCount, 0),
                    0};
        for (const auto& [i, v] : p.settings) r.settings[i] = v;
        const AccessContext c{nullptr,           0,      0, nullptr, r.settings.size(),
                              r.settings.data(), nullptr};
        if (kvz::AccessDataBase(image, r.dataBase, r.key, &c, 0, nullptr, &r.size) !=
                DB_MORE_DATA ||
            r.size > g_buffer.size()) {
            std::fprintf(stderr, "kvz_read_counts: key 0x%04X does not answer\n", p.key);
            return 1;
        }
        g_reads.push_back(std::move(r));
    }
    const KVZHostHeapStats before = KVZHost_GetHeapStats();
    kvz_bench_warm_up_reads();
    const KVZHostHeapStats after = KVZHost_GetHeapStats();
    if (after.allocations != before.allocations || after.liveBlocks != before.liveBlocks) {
        std::fprintf(stderr, "kvz_read_counts: plain reads took %u heap blocks\n",
                     after.allocations - before.allocations);
        return 1;
    }
    if (std::getenv("KVZ_READ_COUNTS_LIST") != nullptr) {
        // Every read's answer: for comparing builds.
        for (const GuardRead& r : g_reads) {
            const AccessContext c{nullptr,           0,      0, nullptr, r.settings.size(),
                                  r.settings.data(), nullptr};
            uint32_t size = 0;
            std::fill(g_buffer.begin(), g_buffer.end(), 0);
            const int32_t result =
                kvz::AccessDataBase(image, r.dataBase, r.key, &c, r.size, g_buffer.data(), &size);
            std::printf("0x%04X %d %u", r.key, result, size);
            for (uint32_t i = 0; i < size; ++i) std::printf(" %02X", g_buffer[i]);
            std::printf("\n");
        }
    }
    CALLGRIND_START_INSTRUMENTATION;
    kvz_bench_warm_up_reads();
    kvz_bench_measured_reads();
    CALLGRIND_STOP_INSTRUMENTATION;
    std::printf("reads %zu (keys %zu, three calls each), heap blocks 0, checksum %u\n",
                g_reads.size() * 3, g_reads.size(), g_checksum);
    return 0;
}

int Keys() {
    const kvzbench::KeyContexts found = kvzbench::FindContexts(kvz::BuiltinImage(), true);
    std::vector<std::pair<std::string, const kvzbench::KeyCase*>> reads;
    for (const kvzbench::KeyCase& kc : found.cases) {
        if (kc.query) continue;
        const char* cls = kc.leafRooted ? "leaf" : kc.paper ? "paper" : "tree";
        reads.emplace_back(std::string(cls) + " " + kc.Label(), &kc);
    }
    for (const kvzbench::KeyCase& kc : found.paperCases)
        reads.emplace_back("papersize " + kc.Label(), &kc);
    CALLGRIND_START_INSTRUMENTATION;
    for (const auto& [label, kc] : reads) {
        g_case = kc;
        g_context = kc->Context();
        kvz_bench_warm_up_read();
        CALLGRIND_ZERO_STATS;
        kvz_bench_measured_read();
        CALLGRIND_DUMP_STATS_AT(label.c_str());
    }
    CALLGRIND_STOP_INSTRUMENTATION;
    std::printf("reads %zu, keys without an answering context %zu\n", reads.size(),
                found.unanswered.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "guard") == 0) return Guard();
    if (argc == 2 && std::strcmp(argv[1], "keys") == 0) return Keys();
    std::fprintf(stderr, "usage: kvz_read_counts guard|keys\n");
    return 2;
}
