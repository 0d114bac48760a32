// SPDX-License-Identifier: MIT
// Allocation failures at every point: every call that a conformance vector
// makes is repeated with allocation 1, 2, ... made to fail, once with only
// that allocation failing and once with it and every later one failing,
// until the call completes without meeting a failure.  Each failing call
// must answer DB_ERROR without writing its size word, or, where the silent-
// mode command is part of the answer, DB_OK with the OFF command in place of
// the ON command; it must leave no heap block live and write nothing outside
// the buffer.  The allocation sites reached are counted by their call sites
// (the link wraps PlatformAlloc) and compared with the calls of PlatformAlloc
// in the library's sources.
#include <gtest/gtest.h>
#include <link.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "api/access.h"
#include "compiler.h"
#include "image.h"
#include "kvzmodel_host.h"
#include "platform/platform.h"
#include "vector_harness.h"

// PlatformAlloc(uint32_t) as the linker names it; the test links with
// --wrap for it, so every call from the library comes here first.
extern "C" void* __real__ZN3kvz13PlatformAllocEj(uint32_t size);

namespace {
std::mutex sitesMutex;
std::set<uintptr_t> callSites;  // return addresses: one per call site
}  // namespace

extern "C" void* __wrap__ZN3kvz13PlatformAllocEj(uint32_t size) {
    const auto site = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
    {
        std::lock_guard<std::mutex> lock(sitesMutex);
        callSites.insert(site);
    }
    return __real__ZN3kvz13PlatformAllocEj(size);
}

namespace kvz::reliability {
namespace {

constexpr uint32_t kUnwritten = 0x5A5A5A5Au;
constexpr size_t kGuard = 16;
constexpr uint8_t kFill = 0xC3;

struct Outcome {
    int32_t result = 0;
    uint32_t size = kUnwritten;
    std::vector<uint8_t> bytes;
    bool guardsIntact = true;
    uint32_t failures = 0;
    uint32_t liveBlocks = 0;
};

// Makes one call: (bufferSize, buffer, outSize) -> result.
using Call = std::function<int32_t(uint32_t, uint8_t*, uint32_t*)>;

// One call on a copy of the caller's buffer inside guard bytes.
Outcome CallOnCopy(const Call& call, uint32_t bufferSize, const uint8_t* buffer) {
    std::vector<uint8_t> block(bufferSize + 2 * kGuard, kFill);
    if (buffer) std::memcpy(block.data() + kGuard, buffer, bufferSize);
    Outcome o;
    KVZHost_ResetHeapCounters();
    o.result = call(bufferSize, buffer ? block.data() + kGuard : nullptr, &o.size);
    const KVZHostHeapStats stats = KVZHost_GetHeapStats();
    o.failures = stats.failures;
    o.liveBlocks = stats.liveBlocks;
    for (size_t i = 0; i < kGuard; ++i)
        if (block[i] != kFill || block[kGuard + bufferSize + i] != kFill) o.guardsIntact = false;
    if (buffer) o.bytes.assign(block.begin() + kGuard, block.begin() + kGuard + bufferSize);
    return o;
}

bool Contains(const std::vector<uint8_t>& bytes, const char* text) {
    const std::string s(bytes.begin(), bytes.end());
    return s.find(text) != std::string::npos;
}

// Where a failing call's answer may differ from the undisturbed one: the
// silent-mode command falls back to OFF.
bool AcceptableFailure(const Outcome& failed, const Outcome& base) {
    if (failed.result == DB_ERROR) return failed.size == kUnwritten;
    if (failed.result != base.result || failed.size != base.size) return false;
    if (failed.bytes == base.bytes) return true;
    return failed.result == DB_OK && Contains(failed.bytes, "SetSilent=OFF") &&
           Contains(base.bytes, "SetSilent=");
}

// file:line of each PlatformAlloc call in the library (platform/ itself
// excluded: it defines the operation).
std::set<std::string> SourceSites() {
    std::set<std::string> sites;
    const std::regex call(R"(\bPlatformAlloc\s*\()");
    for (const char* dir : {"api", "engine", "computed", "drv"}) {
        std::error_code error;
        for (const auto& e : std::filesystem::recursive_directory_iterator(
                 std::filesystem::path(KVZ_SOURCE_DIR) / dir, error)) {
            if (e.path().extension() != ".cpp") continue;
            std::ifstream in(e.path());
            int line = 0;
            for (std::string text; std::getline(in, text);) {
                ++line;
                if (std::regex_search(text, call))
                    sites.insert(std::string(dir) + "/" + e.path().filename().string() + ":" +
                                 std::to_string(line));
            }
        }
    }
    return sites;
}

uintptr_t LoadBase() {
    uintptr_t base = 0;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
            *static_cast<uintptr_t*>(out) = info->dlpi_addr;
            return 1;  // the first entry is the executable
        },
        &base);
    return base;
}

// The source lines of the call sites reached, through addr2line; empty when
// addr2line is not there.
std::set<std::string> ReachedSites(const std::set<uintptr_t>& addresses) {
    std::set<std::string> lines;
    const uintptr_t base = LoadBase();
    std::ostringstream command;
    command << "addr2line -e " << std::filesystem::read_symlink("/proc/self/exe").string();
    for (uintptr_t a : addresses) command << " 0x" << std::hex << (a - base - 1);
    FILE* pipe = popen(command.str().c_str(), "r");
    if (!pipe) return lines;
    char text[4096];
    while (std::fgets(text, sizeof text, pipe)) {
        std::string s(text);
        s.erase(s.find_last_not_of("\n ") + 1);
        const size_t disc = s.find(" (discriminator");
        if (disc != std::string::npos) s.erase(disc);
        for (const char* dir : {"/api/", "/engine/", "/computed/", "/drv/"}) {
            const size_t at = s.rfind(dir);
            if (at != std::string::npos) {
                lines.insert(s.substr(at + 1));
                break;
            }
        }
    }
    pclose(pipe);
    return lines;
}

// The failure loops over one call.
struct Loops {
    uint64_t calls = 0, failingCalls = 0;
    uint32_t deepest = 0;

    void Run(const Call& call, uint32_t bufferSize, const uint8_t* buffer,
             const std::function<void(const std::string&)>& report) {
        KVZHost_ClearAllocationFaults();
        const Outcome base = CallOnCopy(call, bufferSize, buffer);
        ++calls;
        for (int32_t mode : {KVZHOST_FAIL_ONCE, KVZHOST_FAIL_FROM_ON}) {
            for (uint32_t n = 1; n < 10000; ++n) {
                KVZHost_FailAllocation(n, mode);
                const Outcome o = CallOnCopy(call, bufferSize, buffer);
                KVZHost_ClearAllocationFaults();
                const std::string at =
                    " (allocation " + std::to_string(n) +
                    (mode == KVZHOST_FAIL_ONCE ? " failing once)" : " failing from on)");
                if (o.liveBlocks != 0) report("heap blocks left live" + at);
                if (!o.guardsIntact) report("write outside the buffer" + at);
                if (o.failures == 0) {
                    if (o.result != base.result || o.bytes != base.bytes)
                        report("answer changed without a failure" + at);
                    break;
                }
                ++failingCalls;
                deepest = std::max(deepest, n);
                if (!AcceptableFailure(o, base))
                    report("result " + std::to_string(o.result) + " under failure, " +
                           std::to_string(base.result) + " without" + at);
            }
        }
    }
};

// Allocation sites that this model's vectors do not reach, in an image of
// their own: a locale switch (the model's image has none) and the
// silent-mode command with a printer whose window holds the fixed time (ON,
// so that the failure's OFF shows).  Each request is looped with a buffer
// and as a size query.
constexpr int kSupplementRequests = 2;
constexpr char kSupplement[] = R"(
database root
key 0x0008 = switch setting 0 {
    case 154: "VtqUI_SilentModeTime"
}
key 0x0003 = switch locale {
    case 81: 1
    default: 2
}
database sm
key 0x6001 = computed CV_SILENT_MODE_COMMAND
)";

void RunSupplement(Loops& loops, int& reported) {
    auto compilation = kvzc::CompileText(kSupplement);
    ASSERT_TRUE(compilation->ok()) << compilation->diags.FormatAll();
    const kvzc::ImageView view(compilation->image);
    KVZHost_ResetAll();
    const KVZHostTime t{2026, 6, 15, 10, 30, 0};
    KVZHost_SetFixedTime(&t);
    KVZHost_SetLocaleCountry("81");
    const KvzChar16* printer = u"Supplement Printer";
    ASSERT_EQ(KVZHost_AddPrinter(printer), 0);
    const uint32_t window = (700u << 16) | 600u;  // 10:00 to 11:40
    KVZHost_SetPrinterData(printer, u"VtqUI_SilentModeTime", &window, 4);
    PrinterHandle handle = nullptr;
    ASSERT_NE(PlatformOpenPrinter(printer, &handle), 0);
    int32_t settings[20] = {};
    AccessContext context{};
    context.printer = handle;
    context.settingCount = 20;
    context.settings = settings;
    auto report = [&](const std::string& what) {
        if (++reported <= 25) ADD_FAILURE() << "further request: " << what;
    };
    const std::pair<int32_t, uint32_t> requests[kSupplementRequests] = {{DB_ID_ROOT, 0x0003},
                                                                        {DB_ID_SM, 0x6001}};
    for (const auto& [db, key] : requests) {
        const int32_t dataBase = db;
        const uint32_t k = key;
        const Call call = [&](uint32_t size, uint8_t* b, uint32_t* out) {
            return AccessDataBase(view.get(), dataBase, k, &context, size, b, out);
        };
        uint8_t buffer[64] = {};
        uint32_t size = 0;
        ASSERT_EQ(call(sizeof buffer, buffer, &size), DB_OK) << std::hex << k;
        if (k == 0x6001) {
            ASSERT_TRUE(Contains(std::vector<uint8_t>(buffer, buffer + size), "SetSilent=ON"));
        }
        loops.Run(call, sizeof buffer, buffer, report);
        loops.Run(call, 0, nullptr, report);
    }
    PlatformClosePrinter(handle);
    KVZHost_ResetAll();
}

TEST(AllocationFailure, EveryVectorFailsCleanlyAtEveryAllocation) {
    std::vector<std::string> faults;
    const std::vector<conformance::Vector> vectors = LoadVectors(&faults);
    for (const std::string& f : faults) ADD_FAILURE() << f;
    ASSERT_FALSE(vectors.empty()) << "no conformance vectors under " << KVZ_VECTOR_DIR;

    RecordingWorld world;
    int reported = 0;
    Loops loops;
    for (const conformance::Vector& v : vectors) {
        auto report = [&](const std::string& what) {
            if (++reported <= 25)
                ADD_FAILURE() << conformance::Describe(v.where) << ": key 0x" << std::hex << v.key
                              << std::dec << ": " << what;
        };
        RunThrough(v, world,
                   [&](int db, uint32_t key, const AccessContext* context, uint32_t bufferSize,
                       uint8_t* buffer, uint32_t* outSize) {
                       const Call call = [&](uint32_t size, uint8_t* b, uint32_t* out) {
                           return kRealExports[db](key, context, size, b, out);
                       };
                       loops.Run(call, bufferSize, buffer, report);
                       // The runner's own call, undisturbed.
                       return call(bufferSize, buffer, outSize);
                   });
    }
    RunSupplement(loops, reported);
    KVZHost_ClearAllocationFaults();

    const std::set<std::string> all = SourceSites();
    const std::set<std::string> reached = ReachedSites(callSites);
    std::ostringstream summary;
    summary << vectors.size() << " vectors and " << kSupplementRequests
            << " further requests: " << loops.calls << " calls, " << loops.failingCalls
            << " failing calls (deepest allocation " << loops.deepest
            << "); allocation sites reached " << reached.size() << " of " << all.size() << " ("
            << callSites.size() << " call addresses)";
    for (const std::string& s : all)
        summary << "\n  " << (reached.count(s) ? "reached    " : "not reached") << " " << s;
    std::printf("%s\n", summary.str().c_str());
    RecordProperty("sites_reached", static_cast<int>(reached.size()));
    RecordProperty("sites_total", static_cast<int>(all.size()));
}

}  // namespace
}  // namespace kvz::reliability
