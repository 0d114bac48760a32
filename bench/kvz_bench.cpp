// SPDX-License-Identifier: MIT
// kvz_bench.cpp - the benchmark suite, its baselines in the same run, and
// the table of ratios.
//
//   build/bench/bench/kvz_bench [--kvz_csv=FILE] [--kvz_table=FILE] [benchmark flags]
//
// Groups of benchmarks (names start with the group):
//   read/       plain reads of every key the built-in image answers, one call
//               with a buffer of the right size and the two-call protocol,
//               each key alone and keys drawn in random order
//   baseline/   a bare linear scan and a branch-free binary search over the
//               image's own RootIndex, and the binary search plus the copy of
//               each key's answer
//   paper/      the printable area of a paper size (keys 0x1001 and 0x1002)
//               against libcups' ppdPageSize on a PPD file of the same sizes
//   media/      a media choice against ppdFindChoice
//   query/      every Drv aggregate query
//   computed/   the computed values
//   copy/       a working copy of a Drv context
//   cold/       from a fresh process: loading the library and its first
//               answer against ppdOpenFile and its first answer
//   growth/     generated images of 1x, 10x and 100x the model's size
//
// Wall-clock figures drift on a shared machine; the table compares figures
// of one run only.
#include <benchmark/benchmark.h>
#include <cups/ppd.h>
#include <dlfcn.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "api/access.h"
#include "engine/computed_values.h"
#include "engine/data_image.h"
#include "engine/engine.h"
#include "engine/working_copy.h"
#include "key_contexts.h"
#include "kvzmodel_host.h"
#include "synthetic_model.h"

// Runs in two modes chosen by the arguments. As the parent, main searches a context for each image
// key, stores the cases in the global g, has the Register functions queue benchmarks that point
// into g, runs them, and turns the collected times into ratios. As a child, started with a mode
// argument, it times one cold start and prints one line that the parent parses. Benchmark names
// tie the halves together: Table looks figures up by the strings used at registration, so a name
// changed on one side yields "n/a". g must be filled before anything is registered and must stay
// unchanged until the run ends.
extern char** environ;

namespace kvzbench {
// The image of each function has to match the model that GenerateModel gives for the same scale,
// since RegisterGrowth takes its probes from there. A probe that the image does not answer is
// dropped from the measurements.
const kvz::DataImage* SyntheticImage1x();
const kvz::DataImage* SyntheticImage10x();
const kvz::DataImage* SyntheticImage100x();
}  // namespace kvzbench

namespace {

using kvzbench::KeyCase;

// Has to stay a power of two: the loops step through a sequence with `at++ & (kSequence - 1)`, so
// after index 4095 comes 0 again. The wrap costs one mask instead of a division inside the timed
// loop.
constexpr uint32_t kSequence = 4096;  // length of the random key sequences
// In seconds. It applies to the benchmarks registered once per key, of which there are three for
// each key, and keeps the whole run short; the random mixes keep the library's default time.
constexpr double kPerKeyMinTime = 0.05;

// Names of the PPD fixture's sizes in the default margin mode, by the
// model's paper code: the fixture is the model's own PPD file (kvzq export
// ppd), which offers the sizes that have a printable area.
const std::map<int32_t, const char*> kPpdSizeNames = {{11, "A5"},
                                                      {78, "A5Rotated"},
                                                      {9, "A4"},
                                                      {77, "A4Rotated"},
                                                      {8, "A3"},
                                                      {13, "B5"},
                                                      {80, "B5Rotated"},
                                                      {12, "B4"},
                                                      {1, "Letter"},
                                                      {75, "LetterRotated"},
                                                      {5, "Legal"},
                                                      {43, "Postcard"},
                                                      {81, "PostcardRotated"},
                                                      {270, "EnvYou4Rotated"},
                                                      {271, "EnvYou6Rotated"},
                                                      {272, "228.6x337.82mm"},
                                                      {273, "222.7x355.6mm"},
                                                      {275, "119.6x215.9mm"}};
// The fixture's media choices, by the model's media number.
const std::map<int32_t, const char*> kPpdMediaNames = {
    {1, "stationery"},   {2, "medium-2"},     {258, "medium-258"}, {259, "medium-259"},
    {262, "medium-262"}, {263, "medium-263"}, {270, "medium-270"}, {271, "medium-271"},
    {273, "medium-273"}, {275, "medium-275"}, {276, "medium-276"}, {277, "medium-277"},
    {279, "medium-279"}, {283, "medium-283"}};

// The environment variable wins over the path compiled in. Only an unset variable falls back: one
// set to an empty string is returned as it is. Cold children inherit the environment, so they open
// the same fixture as the parent.
std::string PpdPath() {
    if (const char* p = std::getenv("KVZ_BENCH_PPD_FILE")) return p;
    return KVZ_BENCH_PPD;
}

// Builds the part of a benchmark name that registration and Table must agree on. A paper case
// carries its size, as in "0x1001/size:9", because the same key occurs once per size there and
// once more without a size among the ordinary cases.
std::string Name(const KeyCase& kc) {
    char text[64];
    if (kc.paperSize >= 0)
        std::snprintf(text, sizeof text, "%s/0x%04X/size:%d", kvzbench::DataBaseName(kc.dataBase),
                      kc.key, kc.paperSize);
    else
        std::snprintf(text, sizeof text, "%s/0x%04X", kvzbench::DataBaseName(kc.dataBase), kc.key);
    // The returned string copies the local buffer, so nothing refers to it after the return.
    return text;
}

// Draws the indexes ahead of time, so the timed loops pay for an array read and not for the
// generator. The engine is seeded explicitly and reduced with a plain modulo, so the same count
// and seed give the same order in every run; benchmarks to be compared share a sequence or a seed
// for that reason.
std::vector<uint32_t> RandomSequence(size_t count, uint32_t seed) {
    std::mt19937 draw(seed);
    std::vector<uint32_t> seq(kSequence);
    // A count of zero would divide by zero in the modulo, so such a sequence is filled with zeros
    // instead.
    for (uint32_t& s : seq) s = count ? static_cast<uint32_t>(draw() % count) : 0;
    return seq;
}

// A running total, so callers take it before their loop and let CountHeap work with the
// difference.
uint32_t HeapAllocations() { return KVZHost_GetHeapStats().allocations; }

// Must be called after the timed loop, when state.iterations() is final. `before` has to be read
// after the benchmark's own setup, or the setup would be counted too. With 3000 more allocations
// over 1000 iterations the counter shows 3.
void CountHeap(benchmark::State& state, uint32_t before) {
    state.counters["heap_blocks"] = benchmark::Counter(
        static_cast<double>(HeapAllocations() - before) / static_cast<double>(state.iterations()));
}

// ---- baselines over the RootIndex -----------------------------------------

__attribute__((noinline)) uint32_t LinearScan(const uint16_t* keys, uint32_t count, uint32_t key) {
    // The cost grows with the position of the key, which is what the growth benchmarks show. A
    // missing key gives count, the same signal as BranchFreeSearch, and with duplicates the first
    // position is returned.
    for (uint32_t i = 0; i < count; ++i)
        if (keys[i] == key) return i;
    return count;
}

// Lower bound without a data-dependent branch: the loop runs log2(count)
// times whatever the key, and the step is masked arithmetic.
__attribute__((noinline)) uint32_t BranchFreeSearch(const uint16_t* keys, uint32_t count,
                                                    uint32_t key) {
    // Needs keys in ascending order. With keys {2, 5, 9} and key 9: n = 3, half = 1, 2 < 9 moves
    // base to 5; n = 2, half = 1, 5 < 9 moves base to 9; n = 1 ends the loop and index 2 is
    // returned. Key 6 takes the same steps, finds 9 instead and returns 3, the count.
    const uint16_t* base = keys;
    uint32_t n = count;
    // The range [base, base + n) keeps holding the lower bound if the array has one; at n = 1 a
    // single candidate is left, which still has to be compared with the key.
    while (n > 1) {
        const uint32_t half = n / 2;
        // A mask instead of a conditional: compilers turn a ternary here
        // back into a branch.
        const uint32_t less = static_cast<uint32_t>(base[half - 1] < key);
        // `0u - less` is all ones when less is 1 and zero when it is 0, so base advances by half
        // or by nothing.
        base += half & (0u - less);
        // Subtracting half, rather than halving n, keeps the odd element in the range: n = 5
        // becomes 3, not 2.
        n -= half;
    }
    const uint32_t i = static_cast<uint32_t>(base - keys);
    // The count is tested first so that an empty array is not read through base.
    return count != 0 && *base == key ? i : count;
}

// Source of the copies in the search-and-copy baselines, filled in main before the run. The copies
// start at an offset of up to 255, so an answer may have at most 65536 - 255 = 65281 bytes before
// the copy would leave the array.
uint8_t g_source[1 << 16];
// One destination shared by many benchmarks, which works because they run one after another; its
// content carries no meaning between them.
uint8_t g_sink[1 << 16];

// The search plus the copy as six functions of their own, one per data
// base, called through a pointer picked by the key's data base: the call
// that a caller of the six exports makes, whose target a random mix of data
// bases leaves unpredicted, on the baseline's side too.
using SearchCopyFn = void (*)(const kvz::DataImage*, uint32_t key, uint32_t size);
template <int32_t kDataBase>
__attribute__((noinline)) void SearchCopyOf(const kvz::DataImage* image, uint32_t key,
                                            uint32_t size) {
    const uint32_t i = BranchFreeSearch(image->rootKeys, image->rootCount, key);
    benchmark::DoNotOptimize(i);
    std::memcpy(g_sink, g_source + (i & 0xFF), size);
}
constexpr SearchCopyFn kSearchCopyOf[] = {SearchCopyOf<0>, SearchCopyOf<1>, SearchCopyOf<2>,
                                          SearchCopyOf<3>, SearchCopyOf<4>, SearchCopyOf<5>};

// The built-in image without its key index and decision tables: the linear
// scan and the walk, as the library answered before it had them.
const kvz::DataImage* PlainImage() {
    // Built once, on the first call, and kept for the life of the process, so the returned pointer
    // stays valid and later reads pay no copying. The change is made to a copy; the built-in image
    // keeps its index and tables for the reads it is compared with.
    static const kvz::DataImage plain = [] {
        kvz::DataImage im = *kvz::BuiltinImage();
        im.keyIndex = {};
        im.decisions = {};
        return im;
    }();
    return &plain;
}

// A read of the plain image through the same access steps.
int32_t ReadPlain(const KeyCase* kc, const AccessContext* c, uint32_t bufferSize, uint8_t* buffer,
                  uint32_t* outSize) {
    // Internal keys have a negative data base and no export, so they go to the engine's plain
    // read. The split is the one ReadAnswer makes, so that the figures with and without the tables
    // differ only by the image.
    if (kc->dataBase < 0)
        return kvz::ReadKey(PlainImage(), kc->key, c, bufferSize, buffer, outSize);
    return kvz::AccessDataBase(PlainImage(), kc->dataBase, kc->key, c, bufferSize, buffer, outSize);
}

// ---- what the run found -----------------------------------------------------

struct Suite {
    // Owns the cases that the pointers below and the registered benchmarks refer to. It is
    // assigned once, before any of those pointers are taken; replacing it or changing its cases
    // afterwards would leave them dangling.
    kvzbench::KeyContexts found;
    std::vector<const KeyCase*> plain;  // plain reads: every non-query case
    std::vector<const KeyCase*> leaf;   // ... whose entry node is a leaf
    std::vector<const KeyCase*> paper;  // keys 0x1001/0x1002 per paper size
    // The case with the most selector decisions, ties broken by walk steps; null when the image
    // answers no plain read.
    const KeyCase* worst = nullptr;
    // Null when the fixture did not open, in which case RegisterPaper registers nothing. The paper
    // and media benchmarks use it while they run, so it is closed only after the run.
    ppd_file_t* ppd = nullptr;
    std::vector<std::string> skipped;  // what the run could not measure, and why
};
// Global because the registered lambdas and Table need it long after the Register functions have
// returned.
Suite g;

// Only queues the benchmark: the lambda runs later, inside RunSpecifiedBenchmarks, and may be
// entered several times while the library settles the number of iterations. It therefore holds the
// case by pointer and builds its context and buffer on each entry, ahead of the timed loop.
void RegisterRead(const std::string& name, const KeyCase* kc, bool twoCalls) {
    benchmark::RegisterBenchmark(
        name.c_str(),
        [kc, twoCalls](benchmark::State& state) {
            const AccessContext c = kc->Context();
            const kvz::DataImage* image = kvz::BuiltinImage();
            // The extra 16 bytes keep the buffer non-empty even for an answer of zero bytes; the
            // call is still told the exact answer size.
            std::vector<uint8_t> buffer(kc->answerSize + 16);
            uint32_t size = 0;
            // Read after the buffer and the context exist, so that the heap figure covers the loop
            // alone.
            const uint32_t before = HeapAllocations();
            for (auto _ : state) {
                // The two-call protocol first asks with no buffer to learn the size, then reads.
                // The size goes through DoNotOptimize so that the first call is not dropped, since
                // the second one uses the known answer size.
                if (twoCalls) {
                    kvzbench::ReadAnswer(image, kc->dataBase, kc->key, &c, 0, nullptr, &size);
                    benchmark::DoNotOptimize(size);
                }
                benchmark::DoNotOptimize(kvzbench::ReadAnswer(
                    image, kc->dataBase, kc->key, &c, kc->answerSize, buffer.data(), &size));
                // Makes the compiler assume that memory is read here, so the bytes written to the
                // buffer count as used and the writes stay in the loop.
                benchmark::ClobberMemory();
            }
            CountHeap(state, before);
        })
        ->MinTime(kPerKeyMinTime)
        ->Unit(benchmark::kNanosecond);
}

// The yardstick for one key: the least work that finds a key and hands over its bytes, without
// contexts, checks or selectors. Table divides the time of a read by this one.
void RegisterSearchCopy(const std::string& name, const KeyCase* kc) {
    benchmark::RegisterBenchmark(name.c_str(),
                                 [kc](benchmark::State& state) {
                                     const kvz::DataImage* image = kvz::BuiltinImage();
                                     const uint32_t size = kc->answerSize;
                                     for (auto _ : state) {
                                         uint32_t i = BranchFreeSearch(image->rootKeys,
                                                                       image->rootCount, kc->key);
                                         benchmark::DoNotOptimize(i);
                                         // The source address depends on the index just found, so
                                         // the copy cannot start before the search has finished,
                                         // as in a real read. For i = 300 the offset is 300 & 255
                                         // = 44.
                                         std::memcpy(g_sink, g_source + (i & 0xFF), size);
                                         benchmark::ClobberMemory();
                                     }
                                 })
        ->MinTime(kPerKeyMinTime)
        ->Unit(benchmark::kNanosecond);
}

// Reads of the given cases drawn in random order, and the binary search
// plus the copy of the same answers in the same order.
void RegisterMix(const std::string& what, const std::vector<const KeyCase*>& cases, uint32_t seed) {
    if (cases.empty()) {
        g.skipped.push_back("read/random/" + what + ": no keys");
        return;
    }
    auto seq = std::make_shared<std::vector<uint32_t>>(RandomSequence(cases.size(), seed));
    auto ctx = std::make_shared<std::vector<AccessContext>>();
    for (const KeyCase* kc : cases) ctx->push_back(kc->Context());
    benchmark::RegisterBenchmark(
        ("read/one_call/random/" + what).c_str(),
        [cases, seq, ctx](benchmark::State& state) {
            const kvz::DataImage* image = kvz::BuiltinImage();
            uint32_t at = 0, size = 0;
            const uint32_t before = HeapAllocations();
            for (auto _ : state) {
                const uint32_t n = (*seq)[at++ & (kSequence - 1)];
                const KeyCase* kc = cases[n];
                benchmark::DoNotOptimize(kvzbench::ReadAnswer(
                    image, kc->dataBase, kc->key, &(*ctx)[n], kc->answerSize, g_sink, &size));
                benchmark::ClobberMemory();
            }
            CountHeap(state, before);
        })
        ->Unit(benchmark::kNanosecond);
    benchmark::RegisterBenchmark(
        ("read/one_call/random/" + what + "/without_accelerators").c_str(),
        [cases, seq, ctx](benchmark::State& state) {
            uint32_t at = 0, size = 0;
            for (auto _ : state) {
                const uint32_t n = (*seq)[at++ & (kSequence - 1)];
                const KeyCase* kc = cases[n];
                benchmark::DoNotOptimize(ReadPlain(kc, &(*ctx)[n], kc->answerSize, g_sink, &size));
                benchmark::ClobberMemory();
            }
        })
        ->Unit(benchmark::kNanosecond);
    benchmark::RegisterBenchmark(
        ("read/two_call/random/" + what).c_str(),
        [cases, seq, ctx](benchmark::State& state) {
            const kvz::DataImage* image = kvz::BuiltinImage();
            uint32_t at = 0, size = 0;
            for (auto _ : state) {
                const uint32_t n = (*seq)[at++ & (kSequence - 1)];
                const KeyCase* kc = cases[n];
                kvzbench::ReadAnswer(image, kc->dataBase, kc->key, &(*ctx)[n], 0, nullptr, &size);
                benchmark::DoNotOptimize(kvzbench::ReadAnswer(image, kc->dataBase, kc->key,
                                                              &(*ctx)[n], size, g_sink, &size));
                benchmark::ClobberMemory();
            }
        })
        ->Unit(benchmark::kNanosecond);
    benchmark::RegisterBenchmark(("baseline/search_copy/random/" + what).c_str(),
                                 [cases, seq](benchmark::State& state) {
                                     const kvz::DataImage* image = kvz::BuiltinImage();
                                     uint32_t at = 0;
                                     for (auto _ : state) {
                                         const KeyCase* kc = cases[(*seq)[at++ & (kSequence - 1)]];
                                         uint32_t i = BranchFreeSearch(image->rootKeys,
                                                                       image->rootCount, kc->key);
                                         benchmark::DoNotOptimize(i);
                                         std::memcpy(g_sink, g_source + (i & 0xFF), kc->answerSize);
                                         benchmark::ClobberMemory();
                                     }
                                 })
        ->Unit(benchmark::kNanosecond);
    // The six-way baseline for mixes of the six exports' keys only (the
    // internal keys of "all" are read by the engine, not an export).
    const bool exportsOnly = std::all_of(cases.begin(), cases.end(), [](const KeyCase* kc) {
        return kc->dataBase >= 0 && static_cast<size_t>(kc->dataBase) < std::size(kSearchCopyOf);
    });
    if (!exportsOnly) return;
    benchmark::RegisterBenchmark(("baseline/search_copy_by_data_base/random/" + what).c_str(),
                                 [cases, seq](benchmark::State& state) {
                                     const kvz::DataImage* image = kvz::BuiltinImage();
                                     uint32_t at = 0;
                                     for (auto _ : state) {
                                         const KeyCase* kc = cases[(*seq)[at++ & (kSequence - 1)]];
                                         kSearchCopyOf[kc->dataBase](image, kc->key,
                                                                     kc->answerSize);
                                         benchmark::ClobberMemory();
                                     }
                                 })
        ->Unit(benchmark::kNanosecond);
}

void RegisterIndexBaselines(const std::string& prefix, const kvz::DataImage* image) {
    // The drawn numbers are positions in rootKeys, so each search is for a key that exists and the
    // cost of a miss is not part of the figure.
    auto seq = std::make_shared<std::vector<uint32_t>>(RandomSequence(image->rootCount, 7));
    benchmark::RegisterBenchmark(
        (prefix + "linear_scan/random").c_str(),
        [image, seq](benchmark::State& state) {
            uint32_t at = 0;
            for (auto _ : state) {
                // Reading the key from the array is part of the timed work in both searches, so it
                // does not favour one over the other.
                const uint32_t key = image->rootKeys[(*seq)[at++ & (kSequence - 1)]];
                benchmark::DoNotOptimize(LinearScan(image->rootKeys, image->rootCount, key));
            }
        })
        ->Unit(benchmark::kNanosecond);
    benchmark::RegisterBenchmark(
        (prefix + "binary_search/random").c_str(),
        [image, seq](benchmark::State& state) {
            uint32_t at = 0;
            for (auto _ : state) {
                const uint32_t key = image->rootKeys[(*seq)[at++ & (kSequence - 1)]];
                benchmark::DoNotOptimize(BranchFreeSearch(image->rootKeys, image->rootCount, key));
            }
        })
        ->Unit(benchmark::kNanosecond);
}

// ---- paper sizes and media against libcups -----------------------------------

void RegisterPaper() {
    if (g.ppd == nullptr) {
        g.skipped.push_back("paper/, media/: the PPD fixture did not open");
        return;
    }
    // Sizes for which the image answers both keys.
    std::map<int32_t, std::pair<const KeyCase*, const KeyCase*>> bySize;
    for (const KeyCase& kc : g.found.paperCases)
        (kc.key == 0x1001 ? bySize[kc.paperSize].first : bySize[kc.paperSize].second) = &kc;
    std::vector<std::pair<const KeyCase*, const KeyCase*>> both;
    std::vector<std::string> names;
    for (const auto& [size, pair] : bySize) {
        if (pair.first == nullptr || pair.second == nullptr || !kPpdSizeNames.count(size)) continue;
        both.push_back(pair);
        names.push_back(kPpdSizeNames.at(size));
    }
    if (both.empty()) {
        g.skipped.push_back("paper/kvz: the image answers keys 0x1001/0x1002 for no size yet");
    } else {
        auto seq = std::make_shared<std::vector<uint32_t>>(RandomSequence(both.size(), 11));
        benchmark::RegisterBenchmark("paper/kvz_area/random", [both, seq](benchmark::State& state) {
            std::vector<AccessContext> ctx;
            for (const auto& p : both) ctx.push_back(p.first->Context());
            uint32_t at = 0, size = 0;
            int32_t area[4];
            const uint32_t before = HeapAllocations();
            for (auto _ : state) {
                const uint32_t n = (*seq)[at++ & (kSequence - 1)];
                KVZ_AccessDrvDataBase(0x1001, &ctx[n], 8, reinterpret_cast<uint8_t*>(area), &size);
                KVZ_AccessDrvDataBase(0x1002, &ctx[n], 8, reinterpret_cast<uint8_t*>(area + 2),
                                      &size);
                benchmark::DoNotOptimize(area);
                benchmark::ClobberMemory();
            }
            CountHeap(state, before);
        })->Unit(benchmark::kNanosecond);
        benchmark::RegisterBenchmark("paper/kvz_area/random/without_accelerators",
                                     [both, seq](benchmark::State& state) {
                                         std::vector<AccessContext> ctx;
                                         for (const auto& p : both)
                                             ctx.push_back(p.first->Context());
                                         uint32_t at = 0, size = 0;
                                         int32_t area[4];
                                         for (auto _ : state) {
                                             const uint32_t n = (*seq)[at++ & (kSequence - 1)];
                                             ReadPlain(both[n].first, &ctx[n], 8,
                                                       reinterpret_cast<uint8_t*>(area), &size);
                                             ReadPlain(both[n].second, &ctx[n], 8,
                                                       reinterpret_cast<uint8_t*>(area + 2), &size);
                                             benchmark::DoNotOptimize(area);
                                             benchmark::ClobberMemory();
                                         }
                                     })
            ->Unit(benchmark::kNanosecond);
    }
    if (!both.empty()) {
        // Each pair of reads waits for the answer before: the next size's
        // place in the sequence depends on the width just read.
        auto seq = std::make_shared<std::vector<uint32_t>>(RandomSequence(both.size(), 11));
        benchmark::RegisterBenchmark("paper/kvz_area/dependent", [both,
                                                                  seq](benchmark::State& state) {
            std::vector<AccessContext> ctx;
            for (const auto& p : both) ctx.push_back(p.first->Context());
            uint32_t at = 0, size = 0;
            int32_t area[4] = {};
            for (auto _ : state) {
                const uint32_t n = (*seq)[at & (kSequence - 1)];
                KVZ_AccessDrvDataBase(0x1001, &ctx[n], 8, reinterpret_cast<uint8_t*>(area), &size);
                KVZ_AccessDrvDataBase(0x1002, &ctx[n], 8, reinterpret_cast<uint8_t*>(area + 2),
                                      &size);
                at += 1 + (static_cast<uint32_t>(area[0] | area[2]) >> 31);  // adds 1
            }
            benchmark::DoNotOptimize(area);
        })->Unit(benchmark::kNanosecond);
    }
    std::vector<std::string> allNames;
    for (const auto& [size, name] : kPpdSizeNames) allNames.push_back(name);
    if (names.empty()) names = allNames;  // the same sizes as the library when it has them
    // A name that the fixture lacks would be a null size below.
    std::erase_if(names, [](const std::string& n) {
        if (ppdPageSize(g.ppd, n.c_str()) != nullptr) return false;
        g.skipped.push_back("paper/cups_ppdPageSize: the PPD fixture has no size " + n);
        return true;
    });
    if (!names.empty()) {
        auto seq = std::make_shared<std::vector<uint32_t>>(RandomSequence(names.size(), 11));
        benchmark::RegisterBenchmark("paper/cups_ppdPageSize/random", [names, seq](
                                                                          benchmark::State& state) {
            uint32_t at = 0;
            for (auto _ : state) {
                ppd_size_t* s = ppdPageSize(g.ppd, names[(*seq)[at++ & (kSequence - 1)]].c_str());
                benchmark::DoNotOptimize(s->left + s->bottom + s->right + s->top);
            }
        })->Unit(benchmark::kNanosecond);
    }
    if (!names.empty()) {
        auto seq = std::make_shared<std::vector<uint32_t>>(RandomSequence(names.size(), 11));
        benchmark::RegisterBenchmark(
            "paper/cups_ppdPageSize/dependent",
            [names, seq](benchmark::State& state) {
                uint32_t at = 0;
                for (auto _ : state) {
                    ppd_size_t* s = ppdPageSize(g.ppd, names[(*seq)[at & (kSequence - 1)]].c_str());
                    at += 1 + static_cast<uint32_t>(s->left + s->bottom < -1.0f);  // adds 1
                }
                benchmark::DoNotOptimize(at);
            })
            ->Unit(benchmark::kNanosecond);
    }
    benchmark::RegisterBenchmark("paper/cups_ppdPageSize/A4", [](benchmark::State& state) {
        for (auto _ : state) {
            ppd_size_t* s = ppdPageSize(g.ppd, "A4");
            benchmark::DoNotOptimize(s->left + s->bottom + s->right + s->top);
        }
    })->Unit(benchmark::kNanosecond);

    // A media choice: ppdFindChoice for a random media type against a key
    // the image chooses by the media setting (setting 5).
    std::vector<std::string> media;
    std::vector<int32_t> mediaNumbers;
    for (const auto& [number, name] : kPpdMediaNames) {
        media.push_back(name);
        mediaNumbers.push_back(number);
    }
    auto mseq = std::make_shared<std::vector<uint32_t>>(RandomSequence(media.size(), 13));
    benchmark::RegisterBenchmark("media/cups_ppdFindChoice/random", [media, mseq](
                                                                        benchmark::State& state) {
        ppd_option_t* option = ppdFindOption(g.ppd, "MediaType");
        uint32_t at = 0;
        for (auto _ : state) {
            ppd_choice_t* c = ppdFindChoice(option, media[(*mseq)[at++ & (kSequence - 1)]].c_str());
            benchmark::DoNotOptimize(c);
        }
    })->Unit(benchmark::kNanosecond);
    const KeyCase* mediaKey = nullptr;
    for (uint32_t key : {0x1028u, 0x100Au, 0x1046u})
        for (const KeyCase& kc : g.found.cases)
            if (mediaKey == nullptr && kc.key == key) mediaKey = &kc;
    if (mediaKey == nullptr) {
        g.skipped.push_back("media/kvz: no key chosen by the media setting in the image yet");
        return;
    }
    benchmark::RegisterBenchmark(("media/kvz_key_by_media/random/" + Name(*mediaKey)).c_str(),
                                 [mediaKey, mediaNumbers, mseq](benchmark::State& state) {
                                     std::vector<std::vector<int32_t>> settings;
                                     std::vector<AccessContext> ctx;
                                     for (int32_t m : mediaNumbers) {
                                         settings.push_back(mediaKey->settings);
                                         settings.back()[5] = m;
                                     }
                                     for (auto& s : settings) {
                                         AccessContext c = mediaKey->Context();
                                         c.settings = s.data();
                                         ctx.push_back(c);
                                     }
                                     uint32_t at = 0, size = 0;
                                     for (auto _ : state) {
                                         benchmark::DoNotOptimize(KVZ_AccessDrvDataBase(
                                             mediaKey->key, &ctx[(*mseq)[at++ & (kSequence - 1)]],
                                             sizeof g_sink, g_sink, &size));
                                         benchmark::ClobberMemory();
                                     }
                                 })
        ->Unit(benchmark::kNanosecond);
}

// ---- cold start: a fresh process per iteration --------------------------------

std::string g_self;

// Passed as a plain int through the extern "C" function, which compares it with these values
// again.
enum ColdMode { kColdCups, kColdDlopen, kColdLinked, kColdUnknown };

// Maps the text of the child's argument to a mode. The names must be those RegisterCold passes on;
// any other text gives kColdUnknown, which the cold start answers with -1.
ColdMode ColdModeOf(const std::string& mode) {
    return mode == "cups"         ? kColdCups
           : mode == "kvz_dlopen" ? kColdDlopen
           : mode == "kvz_linked" ? kColdLinked
                                  : kColdUnknown;
}

}  // namespace

// The cold start's work, apart so that callgrind can count its instructions
// alone (--toggle-collect=kvz_bench_cold_start); the mode is decided before,
// so that nothing but the work itself is counted.  Returns a figure of the
// answer, negative on failure.
extern "C" __attribute__((noinline)) int32_t kvz_bench_cold_start(int mode, const char* ppd,
                                                                  const AccessContext* context,
                                                                  uint8_t* buffer) {
    const AccessContext& c = *context;
    uint32_t size = 0;
    // Opening and parsing the PPD file belongs to the timed work, as loading the library does in
    // the dlopen mode.
    if (mode == kColdCups) {
        ppd_file_t* file = ppdOpenFile(ppd);
        ppd_size_t* s = file ? ppdPageSize(file, "A4") : nullptr;
        // Yields the printable width, cut to an integer, as a result that depends on the work
        // done. A file that does not open or has no A4 gives -1, which the child turns into a
        // failing exit status.
        return s ? static_cast<int32_t>(s->right - s->left) : -1;
    }
    // The linked functions are the default and serve kColdLinked as they are. Loading a linked
    // library happens before main and so lies outside the timed interval in that mode.
    KvzAccessFunction drv = KVZ_AccessDrvDataBase;
    KvzAccessFunction root = KVZ_AccessRootDataBase;
    if (mode == kColdDlopen) {
        // RTLD_NOW resolves the library's symbols during the call, so that cost falls into the
        // measured interval and not into a later first use. RTLD_LOCAL keeps its symbols out of
        // the lookups of other objects.
        void* lib = dlopen(KVZ_BENCH_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        drv = lib ? reinterpret_cast<KvzAccessFunction>(dlsym(lib, "KVZ_AccessDrvDataBase"))
                  : nullptr;
        root = lib ? reinterpret_cast<KvzAccessFunction>(dlsym(lib, "KVZ_AccessRootDataBase"))
                   : nullptr;
        // A failed dlopen leaves both pointers null, so this one test covers a missing library as
        // well as a missing symbol.
        if (drv == nullptr || root == nullptr) return -1;
    } else if (mode != kColdLinked) {
        return -1;
    }
    // The printable area of A4 when the image has it, else the version.
    int32_t result = drv(0x1001, &c, 64, buffer, &size);
    // An image without the area of A4 still gives a first answer through the Root key, so the cold
    // start can be measured for it. The 64 offered in both calls is the size of the buffer in
    // ColdChild and has to change with it.
    if (result != DB_OK) result = root(0x0002, &c, 64, buffer, &size);
    return result;
}

namespace {

// Minor faults are those served without disk access. The number is the process's total so far, so
// the caller subtracts an earlier reading.
long MinorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Reads the first bytes of the benchmark's own cold-start function, so that
// the page of its code is mapped before the fault baseline and only the
// library's faults are counted (a read, not a call: callgrind counts the
// function's instructions alone).
void TouchColdStartCode() {
    const volatile uint8_t* code = reinterpret_cast<const volatile uint8_t*>(&kvz_bench_cold_start);
    (void)code[0];
}

// Runs in the child: the measured work's time in nanoseconds, its result and
// the page faults it took, on stdout.
// The first answer of the linked library in steps, each with its own page
// faults: a call without a context (the export's code alone), a key the
// image lacks (the key index and the RootIndex too), then the answer (the
// rest: the answer's tables and the code that reads them).  Prints the three
// counts and the answer's result.
int ColdChildByCause() {
    std::vector<int32_t> settings(128, 0);
    settings[28] = 9;  // A4
    const AccessContext c{nullptr, 0, 0, nullptr, settings.size(), settings.data(), nullptr};
    uint8_t buffer[64] = {};
    uint32_t size = 0;
    (void)MinorFaults();
    const long f0 = MinorFaults();
    const int32_t none = KVZ_AccessDrvDataBase(0x1001, nullptr, 64, buffer, &size);
    const long f1 = MinorFaults();
    const int32_t undefined = KVZ_AccessDrvDataBase(0x1FFF, &c, 64, buffer, &size);
    const long f2 = MinorFaults();
    const int32_t result = KVZ_AccessDrvDataBase(0x1001, &c, 64, buffer, &size);
    const long f3 = MinorFaults();
    std::printf("%ld %ld %ld %d\n", f1 - f0, f2 - f1, f3 - f2,
                none == DB_BAD_CONTEXT && undefined != DB_OK ? result : -1);
    return result < 0 ? 1 : 0;
}

int ColdChild(const std::string& mode) {
    if (mode == "kvz_linked_by_cause") return ColdChildByCause();
    // The context and the answer's buffer are the caller's, ready before.
    const ColdMode m = ColdModeOf(mode);
    const std::string ppd = PpdPath();
    std::vector<int32_t> settings(128, 0);
    settings[28] = 9;  // A4
    const AccessContext c{nullptr, 0, 0, nullptr, settings.size(), settings.data(), nullptr};
    uint8_t buffer[64] = {};
    // The clock and the fault count are read once before, so that neither
    // the clock's first read nor the counter's own page counts as a fault of
    // the measured work; the clock is taken before the fault baseline.
    (void)std::chrono::steady_clock::now();
    (void)MinorFaults();
    TouchColdStartCode();
    const auto t0 = std::chrono::steady_clock::now();
    const long faults = MinorFaults();
    const int32_t result = kvz_bench_cold_start(m, ppd.c_str(), &c, buffer);
    const long taken = MinorFaults() - faults;
    const auto t1 = std::chrono::steady_clock::now();
    std::printf("%lld %d %ld\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count()),
                result, taken);
    return result < 0 ? 1 : 0;
}

// Runs this program as a cold child in the given mode and reads what it
// printed; false when it could not be started or did not exit with 0.
bool RunChild(const std::string& mode, std::string* printed) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::string arg = "--kvz_cold_child=" + mode;
    char* argv[] = {g_self.data(), arg.data(), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, g_self.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return false;
    }
    char text[128] = {};
    size_t got = 0;
    ssize_t n = 0;
    while ((n = read(fds[0], text + got, sizeof text - 1 - got)) > 0) got += static_cast<size_t>(n);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    *printed = text;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Spawns the child and returns the time it measured, in seconds (< 0 on
// failure), and the page faults it counted.
double RunColdChild(const std::string& mode, long* faults) {
    std::string text;
    if (!RunChild(mode, &text)) return -1;
    long long ns = -1;
    int result = 0;
    if (std::sscanf(text.c_str(), "%lld %d %ld", &ns, &result, faults) != 3 || result < 0)
        return -1;
    return static_cast<double>(ns) * 1e-9;
}

// Runs the by-cause child; its three counts.
bool RunByCauseChild(long counts[3]) {
    std::string text;
    int result = -1;
    return RunChild("kvz_linked_by_cause", &text) &&
           std::sscanf(text.c_str(), "%ld %ld %ld %d", &counts[0], &counts[1], &counts[2],
                       &result) == 4 &&
           result >= 0;
}

void RegisterCold() {
    for (const char* mode : {"cups", "kvz_dlopen", "kvz_linked"}) {
        const std::string m = mode;
        benchmark::RegisterBenchmark(("cold/" + m + "/first_answer").c_str(),
                                     [m](benchmark::State& state) {
                                         long faults = 0, total = 0;
                                         for (auto _ : state) {
                                             const double s = RunColdChild(m, &faults);
                                             if (s < 0) {
                                                 state.SkipWithError("the child failed");
                                                 break;
                                             }
                                             total += faults;
                                             state.SetIterationTime(s);
                                         }
                                         state.counters["page_faults"] =
                                             static_cast<double>(total) /
                                             static_cast<double>(state.iterations());
                                     })
            ->UseManualTime()
            ->Iterations(40)
            ->Unit(benchmark::kNanosecond);
    }
    // The linked first answer's page faults by cause (ColdChildByCause).
    benchmark::RegisterBenchmark("cold/kvz_linked/faults_by_cause", [](benchmark::State& state) {
        long sums[3] = {0, 0, 0};
        for (auto _ : state) {
            long counts[3] = {0, 0, 0};
            if (!RunByCauseChild(counts)) {
                state.SkipWithError("the child failed");
                break;
            }
            for (int i = 0; i < 3; ++i) sums[i] += counts[i];
        }
        const double n = static_cast<double>(state.iterations());
        state.counters["faults_export_code"] = static_cast<double>(sums[0]) / n;
        state.counters["faults_key_index"] = static_cast<double>(sums[1]) / n;
        state.counters["faults_answer"] = static_cast<double>(sums[2]) / n;
    })->Iterations(40);
}

// ---- aggregate queries, computed values, working copies ------------------------

void RegisterQueries() {
    // Goes by the engine's own list of query keys and not by the cases found, so a query key that
    // is missing from the RootIndex is measured too.
    std::vector<uint32_t> keys;
    for (const kvz::DrvQueryKey& q : kvz::kDrvQueryKeys) keys.push_back(q.key);
    for (uint32_t key : keys) {
        // The context the search found for a query key of the RootIndex, else
        // the model's base context with the print-mode and component settings.
        KeyCase kc = kvzbench::BaseCase();
        // Turns the base context into a case for this key; data base 1 is Drv, the export that
        // answers the queries.
        kc.key = key;
        kc.dataBase = 1;
        // Borrows the printer that the context search created, so that a query which asks the host
        // about the printer has one.
        if (!g.found.cases.empty()) kc.printer = g.found.cases.front().printer;
        // A case found for this very key replaces the prepared one completely, including its
        // printer, because its settings are known to make the key answer.
        for (const KeyCase& f : g.found.cases)
            if (f.key == key) kc = f;
        // The lambda needs the settings to live on, and the context points into the case, so the
        // case is moved to shared ownership before a context is taken from it.
        auto shared = std::make_shared<KeyCase>(kc);
        const AccessContext c = shared->Context();
        uint32_t size = 0;
        // A trial call without a buffer, made once at registration. DB_MORE_DATA means that the
        // key has an answer under this context and that its size is now known; any other result is
        // noted as skipped instead of timing an error path.
        const int32_t r = KVZ_AccessDrvDataBase(key, &c, 0, nullptr, &size);
        if (r != DB_MORE_DATA) {
            char text[96];
            std::snprintf(text, sizeof text,
                          "query/drv/0x%04X: result %d with the search's context", key, r);
            g.skipped.push_back(text);
            continue;
        }
        // Replaces the size from the search with the one just reported, and the benchmark offers
        // exactly that many bytes.
        shared->answerSize = size;
        char name[48];
        std::snprintf(name, sizeof name, "query/drv/0x%04X", key);
        benchmark::RegisterBenchmark(name, [shared](benchmark::State& state) {
            const AccessContext ctx = shared->Context();
            std::vector<uint8_t> buffer(shared->answerSize + 16);
            uint32_t out = 0;
            const uint32_t before = HeapAllocations();
            for (auto _ : state) {
                benchmark::DoNotOptimize(KVZ_AccessDrvDataBase(
                    shared->key, &ctx, shared->answerSize, buffer.data(), &out));
                benchmark::ClobberMemory();
            }
            CountHeap(state, before);
        })->Unit(benchmark::kNanosecond);
    }
}

void RegisterComputed() {
    // One case shared by all the benchmarks registered here, the working copy included; the
    // lambdas hold it by shared_ptr since they run after this function has ended.
    auto base = std::make_shared<KeyCase>(kvzbench::BaseCase());
    if (!g.found.cases.empty()) base->printer = g.found.cases.front().printer;
    for (const kvz::ComputedValueInfo& row : kvz::kComputedValues) {
        const uint32_t id = row.id;
        const AccessContext c = base->Context();
        uint32_t size = 0;
        const int32_t r = kvz::ComputeValue(kvz::BuiltinImage(), id, &c, 0, nullptr, &size);
        // DB_OK is accepted as well as DB_MORE_DATA, so a value that is content with a buffer of
        // zero bytes is still measured, with the size the trial call left.
        if (r != DB_MORE_DATA && r != DB_OK) {
            g.skipped.push_back(std::string("computed/") + row.name + ": result " +
                                std::to_string(r));
            continue;
        }
        benchmark::RegisterBenchmark(
            (std::string("computed/") + row.name).c_str(),
            [base, id, size](benchmark::State& state) {
                const AccessContext ctx = base->Context();
                uint32_t out = 0;
                const uint32_t before = HeapAllocations();
                for (auto _ : state) {
                    // The size is the one from the trial call, and the destination is g_sink, so a
                    // computed value may have at most 65536 bytes.
                    benchmark::DoNotOptimize(
                        kvz::ComputeValue(kvz::BuiltinImage(), id, &ctx, size, g_sink, &out));
                    benchmark::ClobberMemory();
                }
                CountHeap(state, before);
            })
            ->Unit(benchmark::kNanosecond);
    }
    benchmark::RegisterBenchmark("copy/working_copy/drv", [base](benchmark::State& state) {
        const AccessContext ctx = base->Context();
        const uint32_t before = HeapAllocations();
        for (auto _ : state) {
            // Clone and free form one iteration, so the time covers both, while heap_blocks shows
            // how many blocks one copy takes. Freeing inside the loop also keeps memory from
            // growing with the number of iterations.
            AccessContext* copy = kvz::CloneContext(kvz::SHAPE_DRV, &ctx);
            benchmark::DoNotOptimize(copy);
            kvz::FreeContext(copy);
        }
        CountHeap(state, before);
    })->Unit(benchmark::kNanosecond);
}

// ---- growth -------------------------------------------------------------------------

struct GrowthImage {
    // Size factor of the generated model, used in the benchmark names and in the table.
    uint32_t scale;
    const kvz::DataImage* image;
    // The three vectors are parallel: settings[n] makes probes[n] answer with sizes[n] bytes. They
    // are filled together and must not change later, as contexts point into settings.
    std::vector<kvzbench::Probe> probes;
    std::vector<std::vector<int32_t>> settings;
    std::vector<uint32_t> sizes;
};
std::vector<std::shared_ptr<GrowthImage>> g_growth;

void RegisterGrowth() {
    // Scale and image have to belong together, because the probes are generated anew from the
    // scale and then read from the image.
    const std::pair<uint32_t, const kvz::DataImage*> images[] = {
        {1, kvzbench::SyntheticImage1x()},
        {10, kvzbench::SyntheticImage10x()},
        {100, kvzbench::SyntheticImage100x()}};
    for (const auto& [scale, image] : images) {
        auto gi = std::make_shared<GrowthImage>();
        gi->scale = scale;
        gi->image = image;
        for (const kvzbench::Probe& p : kvzbench::GenerateModel(scale).probes) {
            std::vector<int32_t> s(kvzbench::kSyntheticSettingCount, 0);
            // A probe lists only the settings that matter to it, as pairs of index and value; the
            // rest stay zero.
            for (const auto& [i, v] : p.settings) s[i] = v;
            const AccessContext c{nullptr, 0, 0, nullptr, s.size(), s.data(), nullptr};
            uint32_t size = 0;
            // Asks for the size without a buffer. A probe that gives anything but DB_MORE_DATA is
            // dropped before any of the parallel vectors grows, so they stay in step.
            if (kvz::AccessDataBase(image, p.dataBase, p.key, &c, 0, nullptr, &size) !=
                DB_MORE_DATA)
                continue;
            gi->probes.push_back(p);
            // The context c points into s, so the vector is moved only after the call that used
            // it.
            gi->settings.push_back(std::move(s));
            gi->sizes.push_back(size);
        }
        // Kept for Table, which prints one row per image in the order of registration.
        g_growth.push_back(gi);
        const std::string prefix = "growth/" + std::to_string(scale) + "x/";
        RegisterIndexBaselines(prefix, image);
        // Registers one read benchmark over the probes that pick accepts. The outer lambda may
        // capture by reference because it is called within the same pass of the loop; the inner
        // one runs much later and so captures by value.
        auto registerShape = [&](const std::string& what, auto pick) {
            std::vector<uint32_t> chosen;
            for (uint32_t i = 0; i < gi->probes.size(); ++i)
                if (pick(gi->probes[i], i)) chosen.push_back(i);
            // A shape without probes registers nothing, and its figure in the growth row reads
            // "n/a".
            if (chosen.empty()) return;
            auto seq = std::make_shared<std::vector<uint32_t>>(RandomSequence(chosen.size(), 17));
            benchmark::RegisterBenchmark(
                (prefix + "read/" + what).c_str(),
                [gi, chosen, seq](benchmark::State& state) {
                    // One context per probe, not per chosen probe, so the number drawn through
                    // chosen indexes probes, contexts and sizes alike. With chosen = {4, 9} a
                    // drawn 1 reads probe 9.
                    std::vector<AccessContext> ctx;
                    for (const auto& s : gi->settings)
                        ctx.push_back({nullptr, 0, 0, nullptr, s.size(), s.data(), nullptr});
                    uint32_t at = 0, size = 0;
                    for (auto _ : state) {
                        const uint32_t n = chosen[(*seq)[at++ & (kSequence - 1)]];
                        const kvzbench::Probe& p = gi->probes[n];
                        benchmark::DoNotOptimize(kvz::AccessDataBase(
                            gi->image, p.dataBase, p.key, &ctx[n], gi->sizes[n], g_sink, &size));
                        benchmark::ClobberMemory();
                    }
                })
                ->Unit(benchmark::kNanosecond);
        };
        using kvzbench::TreeShape;
        registerShape("random_leaf", [](const kvzbench::Probe& p, uint32_t) {
            return p.shape == TreeShape::Leaf;
        });
        registerShape("random_switch", [](const kvzbench::Probe& p, uint32_t) {
            return p.shape == TreeShape::Switch;
        });
        registerShape("random_nested", [](const kvzbench::Probe& p, uint32_t) {
            return p.shape == TreeShape::Nested;
        });
        registerShape("random_paper", [](const kvzbench::Probe& p, uint32_t) {
            return p.shape == TreeShape::Paper;
        });
        // The key stored last in the RootIndex: the longest scan.
        uint32_t last = 0;
        // The highest key is the last one because the RootIndex is in ascending order. Of the
        // probes only those that answered are considered.
        for (uint32_t i = 0; i < gi->probes.size(); ++i)
            if (gi->probes[i].key > gi->probes[last].key) last = i;
        // Exactly one probe passes, so the sequence consists of zeros and the same key is read
        // each time.
        registerShape("last_key", [last](const kvzbench::Probe&, uint32_t i) { return i == last; });
    }
}

// ---- collecting the figures and the table of ratios ---------------------------------

struct Figures : benchmark::ConsoleReporter {
    // Time per iteration by shortened name. The values come in the unit of each benchmark, and
    // since every one is registered in nanoseconds they can be divided by each other.
    std::map<std::string, double> ns;
    std::map<std::string, double> heap;
    std::map<std::string, double> faults;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            // Failed runs and aggregates such as means are left out, so a failed benchmark has no
            // entry and shows as not measured. With repetitions the last run of a name overwrites
            // the earlier ones.
            if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
            // Without the suffixes that options add ("/min_time:0.050",
            // "/iterations:40", "/manual_time").
            std::string name = r.benchmark_name();
            // Cuts from the first such suffix to the end of the name:
            // "cold/cups/first_answer/iterations:40/manual_time" becomes "cold/cups/first_answer",
            // the form Table asks for. Names given at registration must not contain these suffixes
            // themselves.
            for (const char* suffix : {"/min_time:", "/iterations:", "/manual_time"})
                if (size_t at = name.find(suffix); at != std::string::npos) name.erase(at);
            ns[name] = r.GetAdjustedRealTime();
            if (auto it = r.counters.find("heap_blocks"); it != r.counters.end())
                heap[name] = it->second.value;
            if (auto it = r.counters.find("page_faults"); it != r.counters.end())
                faults[name] = it->second.value;
        }
        // Hands the runs on to the base class, so the usual console output still appears.
        ConsoleReporter::ReportRuns(runs);
    }
    double Get(const std::string& name) const {
        // A missing figure is NaN and not zero, since NaN passes through every quotient: the row
        // then reads "n/a" and "not measured" instead of showing a false ratio. Benchmarks left
        // out by a filter end up here as well.
        auto it = ns.find(name);
        return it == ns.end() ? NAN : it->second;
    }
};

struct Row {
    // Ready-made text for one line of the table; an empty verdict marks a row that has no goal to
    // meet.
    std::string what, measured, goal, verdict;
};

std::string Fixed(double v, int digits = 2) {
    // Tested first so that a missing figure reads the same on every platform instead of as some
    // spelling of NaN.
    if (std::isnan(v)) return "n/a";
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", digits, v);
    return text;
}

std::vector<Row> Table(const Figures& f, std::ostream& csv) {
    std::vector<Row> rows;
    auto verdict = [](double v, double limit, bool atMost) {
        if (std::isnan(v)) return std::string("not measured");
        return std::string((atMost ? v <= limit : v >= limit) ? "met" : "MISSED");
    };
    // Per key: the one-call read against the binary search and the copy.
    csv << "label,class,one_call_ns,two_call_ns,search_copy_ns,ratio,answer_bytes,selectors\n";
    auto perKey = [&](const std::vector<const KeyCase*>& cases, const char* cls) {
        double worst = 0;
        std::string worstName = "n/a";
        std::vector<double> ratios;
        for (const KeyCase* kc : cases) {
            const double one = f.Get("read/one_call/" + Name(*kc));
            const double two = f.Get("read/two_call/" + Name(*kc));
            const double base = f.Get("baseline/search_copy/" + Name(*kc));
            const double ratio = one / base;
            csv << Name(*kc) << "," << cls << "," << one << "," << two << "," << base << ","
                << ratio << "," << kc->answerSize << "," << kc->selectors << "\n";
            if (std::isnan(ratio)) continue;
            ratios.push_back(ratio);
            if (ratio > worst) {
                worst = ratio;
                worstName = Name(*kc);
            }
        }
        std::sort(ratios.begin(), ratios.end());
        const double median = ratios.empty() ? NAN : ratios[ratios.size() / 2];
        return std::make_tuple(ratios.empty() ? NAN : worst, median, worstName, ratios.size());
    };
    std::vector<const KeyCase*> trees;
    for (const KeyCase* kc : g.plain)
        if (!kc->leafRooted) trees.push_back(kc);
    perKey(trees, "tree");
    {
        auto [worst, median, name, n] = perKey(g.leaf, "leaf");
        rows.push_back({"plain read, one call / (binary search + copy), leaf-rooted keys (" +
                            std::to_string(n) + " keys, worst " + name + ")",
                        "worst " + Fixed(worst) + "x, median " + Fixed(median) + "x", "<= 1.5x",
                        verdict(worst, 1.5, true)});
    }
    {
        auto [worst, median, name, n] = perKey(g.paper, "paper");
        rows.push_back(
            {"plain read, one call / (binary search + copy), keys 0x1001/0x1002 per "
             "paper size (" +
                 std::to_string(n) + " reads, worst " + name + ")",
             "worst " + Fixed(worst) + "x, median " + Fixed(median) + "x", "<= 3x",
             verdict(worst, 3, true)});
    }
    const double leafMix =
        f.Get("read/one_call/random/leaf") / f.Get("baseline/search_copy/random/leaf");
    rows.push_back({"random leaf-rooted keys: one call / (binary search + copy)",
                    Fixed(leafMix) + "x", "<= 1.5x", verdict(leafMix, 1.5, true)});
    const double leafMixByBase =
        f.Get("read/one_call/random/leaf") / f.Get("baseline/search_copy_by_data_base/random/leaf");
    rows.push_back(
        {"the same, the baseline called through one of six functions by the key's "
         "data base, as the caller calls one of the six exports",
         Fixed(leafMixByBase) + "x", "(informational)", ""});
    for (int32_t db = 0; db <= 5; ++db) {
        const std::string what = std::string("leaf_") + kvzbench::DataBaseName(db);
        const double own =
            f.Get("read/one_call/random/" + what) / f.Get("baseline/search_copy/random/" + what);
        if (!std::isnan(own))
            rows.push_back({"random leaf-rooted keys of the " +
                                std::string(kvzbench::DataBaseName(db)) +
                                " data base only: one call / (binary search + copy)",
                            Fixed(own) + "x", "(one export)", ""});
    }
    const double paperMix =
        f.Get("read/one_call/random/paper") / f.Get("baseline/search_copy/random/paper");
    rows.push_back({"random paper-size reads: one call / (binary search + copy)",
                    Fixed(paperMix) + "x", "<= 3x", verdict(paperMix, 3, true)});
    for (const char* what : {"leaf", "paper", "all"}) {
        const std::string with = std::string("read/one_call/random/") + what;
        const double before = f.Get(with + "/without_accelerators");
        rows.push_back({std::string("random ") + what +
                            " reads without / with the key index and decision tables",
                        Fixed(before / f.Get(with)) + "x (" + Fixed(before, 1) + " ns against " +
                            Fixed(f.Get(with), 1) + " ns)",
                        "(kept: faster)", ""});
    }
    const double allMix =
        f.Get("read/one_call/random/all") / f.Get("baseline/search_copy/random/all");
    rows.push_back({"random keys, all plain reads: one call / (binary search + copy)",
                    Fixed(allMix) + "x", "(no goal)", ""});
    const double area = f.Get("paper/cups_ppdPageSize/random") / f.Get("paper/kvz_area/random");
    rows.push_back({"printable area of a random size: ppdPageSize / (keys 0x1001 + 0x1002)",
                    Fixed(area) + "x faster (" + Fixed(f.Get("paper/kvz_area/random"), 1) +
                        " ns against " + Fixed(f.Get("paper/cups_ppdPageSize/random"), 1) + " ns)",
                    ">= 4x", verdict(area, 4, false)});
    const double dependent =
        f.Get("paper/cups_ppdPageSize/dependent") / f.Get("paper/kvz_area/dependent");
    rows.push_back({"the same, each read waiting for the answer before",
                    Fixed(dependent) + "x faster (" + Fixed(f.Get("paper/kvz_area/dependent"), 1) +
                        " ns against " + Fixed(f.Get("paper/cups_ppdPageSize/dependent"), 1) +
                        " ns)",
                    ">= 3x", verdict(dependent, 3, false)});
    {
        // A table read (half the pair) against the median one-call read of
        // the leaf-rooted keys with a 4-byte answer.
        std::vector<double> four;
        for (const KeyCase* kc : g.leaf)
            if (kc->answerSize == 4) four.push_back(f.Get("read/one_call/" + Name(*kc)));
        std::sort(four.begin(), four.end());
        const double leaf4 = four.empty() ? NAN : four[four.size() / 2];
        const double table = f.Get("paper/kvz_area/random") / 2;
        rows.push_back(
            {"a table read (half the printable area) / a 4-byte stored-leaf read (median of " +
                 std::to_string(four.size()) + " keys)",
             Fixed(table / leaf4) + "x (" + Fixed(table, 1) + " ns against " + Fixed(leaf4, 1) +
                 " ns)",
             "<= 1.2x", verdict(table / leaf4, 1.2, true)});
    }
    rows.push_back({"printable area without the accelerators: ppdPageSize / (keys 0x1001 + 0x1002)",
                    Fixed(f.Get("paper/cups_ppdPageSize/random") /
                          f.Get("paper/kvz_area/random/without_accelerators")) +
                        "x (" + Fixed(f.Get("paper/kvz_area/random/without_accelerators"), 1) +
                        " ns)",
                    "(before)", ""});
    double media = NAN;
    for (const auto& [name, v] : f.ns)
        if (name.rfind("media/kvz_key_by_media/random/", 0) == 0)
            media = f.Get("media/cups_ppdFindChoice/random") / v;
    rows.push_back({"a media choice: ppdFindChoice / key chosen by setting 5", Fixed(media) + "x",
                    "(no goal)", ""});
    for (const char* mode : {"kvz_dlopen", "kvz_linked"}) {
        const double cold =
            f.Get("cold/cups/first_answer") / f.Get(std::string("cold/") + mode + "/first_answer");
        rows.push_back(
            {std::string("fresh process: (ppdOpenFile + first answer) / (") +
                 (std::string(mode) == "kvz_dlopen" ? "dlopen of the library"
                                                    : "library linked, mapped at start") +
                 " + first answer)",
             Fixed(cold, 1) + "x (" +
                 Fixed(f.Get(std::string("cold/") + mode + "/first_answer") / 1000, 1) +
                 " us against " + Fixed(f.Get("cold/cups/first_answer") / 1000, 1) +
                 " us; page faults " +
                 Fixed(f.faults.count(std::string("cold/") + mode + "/first_answer")
                           ? f.faults.at(std::string("cold/") + mode + "/first_answer")
                           : NAN,
                       1) +
                 " against " +
                 Fixed(f.faults.count("cold/cups/first_answer")
                           ? f.faults.at("cold/cups/first_answer")
                           : NAN,
                       1) +
                 ")",
             "(by time: informational)", ""});
    }
    // A first answer cannot take fewer than two faults of the library's own
    // (its code and its read-only data); time is bounded by them.
    const double linkedFaults = f.faults.count("cold/kvz_linked/first_answer")
                                    ? f.faults.at("cold/kvz_linked/first_answer")
                                    : NAN;
    rows.push_back({"fresh process, library linked: minor page faults of the first answer",
                    Fixed(linkedFaults, 1), "<= 2", verdict(linkedFaults, 2, true)});
    double plainHeap = 0, queryHeapMax = 0;
    for (const auto& [name, v] : f.heap) {
        if (name.rfind("read/", 0) == 0 || name.rfind("paper/kvz", 0) == 0)
            plainHeap = std::max(plainHeap, v);
        if (name.rfind("query/", 0) == 0) queryHeapMax = std::max(queryHeapMax, v);
    }
    rows.push_back({"heap blocks per plain read (largest over every read benchmark)",
                    Fixed(plainHeap, 3), "0", verdict(plainHeap, 0, true)});
    std::string perQuery;
    for (const auto& [name, v] : f.heap)
        if (name.rfind("query/", 0) == 0) perQuery += name.substr(10) + ": " + Fixed(v, 0) + "; ";
    rows.push_back({"heap blocks per aggregate query", perQuery.empty() ? "n/a" : perQuery,
                    "one working copy", ""});
    for (const auto& gi : g_growth) {
        const std::string p = "growth/" + std::to_string(gi->scale) + "x/";
        rows.push_back({"growth " + std::to_string(gi->scale) + "x (" +
                            std::to_string(gi->image->rootCount) + " keys, " +
                            std::to_string(gi->image->nodeCount) +
                            " nodes): leaf / switch / "
                            "nested / paper / last key / linear scan / binary search, ns",
                        Fixed(f.Get(p + "read/random_leaf"), 1) + " / " +
                            Fixed(f.Get(p + "read/random_switch"), 1) + " / " +
                            Fixed(f.Get(p + "read/random_nested"), 1) + " / " +
                            Fixed(f.Get(p + "read/random_paper"), 1) + " / " +
                            Fixed(f.Get(p + "read/last_key"), 1) + " / " +
                            Fixed(f.Get(p + "linear_scan/random"), 1) + " / " +
                            Fixed(f.Get(p + "binary_search/random"), 1),
                        "", ""});
    }
    if (g_growth.size() == 3) {
        const double keys1 = g_growth[0]->image->rootCount, keys100 = g_growth[2]->image->rootCount;
        const double perEntry =
            (f.Get("growth/100x/read/random_leaf") - f.Get("growth/1x/read/random_leaf")) /
            (keys100 - keys1);
        rows.push_back({"growth of a random leaf-rooted read per RootIndex entry (1x to 100x)",
                        Fixed(perEntry, 3) + " ns per key", "", ""});
    }
    return rows;
}

void PrintTable(const std::vector<Row>& rows, std::ostream& out) {
    // Writes a Markdown table, with the verdict in the column without a heading. The cells are not
    // escaped, so their texts must not contain a vertical bar.
    out << "| What | Measured | Goal | |\n|---|---|---|---|\n";
    for (const Row& r : rows)
        out << "| " << r.what << " | " << r.measured << " | " << r.goal << " | " << r.verdict
            << " |\n";
}

}  // namespace

int main(int argc, char** argv) {
    // Only a fallback, replaced below when the kernel can name the running program.
    g_self = argv[0];
    std::string csvPath, tablePath;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        // The child leaves here, before the benchmark library is initialised and before
        // FindContexts reads the image. Work moved ahead of this line would warm up what the child
        // is meant to measure cold.
        if (a.rfind("--kvz_cold_child=", 0) == 0) return ColdChild(a.substr(17));
        if (a.rfind("--kvz_csv=", 0) == 0) {
            csvPath = a.substr(10);
        } else if (a.rfind("--kvz_table=", 0) == 0) {
            tablePath = a.substr(12);
        } else {
            // The suite's own flags are held back, because the check for unrecognised arguments
            // below would reject them. args keeps the program name as its first entry, as
            // Initialize expects.
            args.push_back(argv[i]);
        }
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    // Stops with status 2 before the expensive search, so a mistyped flag costs no waiting.
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 2;

    char self[4096];
    // readlink does not terminate the text, so its length is taken from the return value. The full
    // path matters because posix_spawn does not search PATH: a program started by its bare name
    // would not be found through argv[0].
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) g_self.assign(self, static_cast<size_t>(n));

    // The pattern repeats every 256 bytes and touches each page of the array, so the first timed
    // copy does not meet unmapped memory.
    for (uint32_t i = 0; i < sizeof g_source; ++i) g_source[i] = static_cast<uint8_t>(i * 7);
    // Has to come before the loops below, which store pointers to the cases inside g.found.
    g.found = kvzbench::FindContexts(kvz::BuiltinImage(), true);
    g.ppd = ppdOpenFile(PpdPath().c_str());
    for (const KeyCase& kc : g.found.cases) {
        // Query keys are measured by RegisterQueries and kept out of the plain reads, as they work
        // on a copy of the context and would distort the ratios.
        if (kc.query) continue;
        g.plain.push_back(&kc);
        if (kc.leafRooted) g.leaf.push_back(&kc);
        // More selector decisions win, and equal numbers are settled by walk steps: (3 decisions,
        // 12 steps) replaces (3, 10), and (4, 2) replaces both. On a full tie the earlier case
        // stays.
        if (g.worst == nullptr || kc.selectors > g.worst->selectors ||
            (kc.selectors == g.worst->selectors && kc.walkSteps > g.worst->walkSteps))
            g.worst = &kc;
    }
    for (const KeyCase& kc : g.found.paperCases) g.paper.push_back(&kc);

    RegisterIndexBaselines("baseline/", kvz::BuiltinImage());
    // For each case the three names end in the same Name(), which is how perKey brings the two
    // reads and their baseline together again.
    for (const KeyCase* kc : g.plain) {
        RegisterRead("read/one_call/" + Name(*kc), kc, false);
        RegisterRead("read/two_call/" + Name(*kc), kc, true);
        RegisterSearchCopy("baseline/search_copy/" + Name(*kc), kc);
    }
    for (const KeyCase* kc : g.paper) {
        RegisterRead("read/one_call/" + Name(*kc), kc, false);
        RegisterRead("read/two_call/" + Name(*kc), kc, true);
        RegisterSearchCopy("baseline/search_copy/" + Name(*kc), kc);
    }
    // The worst case is measured a second time under a group of its own, so it can be run alone
    // with a filter without knowing its key.
    if (g.worst != nullptr) RegisterRead("read/worst/" + Name(*g.worst), g.worst, false);
    RegisterMix("all", g.plain, 1);
    RegisterMix("leaf", g.leaf, 2);
    // The same within one data base: the export called is then always the
    // same, as for a driver component that asks its own data base.
    for (int32_t db = 0; db <= 5; ++db) {
        std::vector<const KeyCase*> own;
        for (const KeyCase* kc : g.leaf)
            if (kc->dataBase == db) own.push_back(kc);
        // Fewer than four keys would hardly make a random mix. The seeds 20 to 25 differ from one
        // data base to the next and from those of the other mixes.
        if (own.size() >= 4)
            RegisterMix(std::string("leaf_") + kvzbench::DataBaseName(db), own,
                        static_cast<uint32_t>(20 + db));
    }
    RegisterMix("paper", g.paper, 3);
    RegisterPaper();
    RegisterQueries();
    RegisterComputed();
    RegisterCold();
    RegisterGrowth();

    // Serves as the display reporter and collects the figures along the way, so it has to outlive
    // the run and be read only afterwards.
    Figures figures;
    benchmark::RunSpecifiedBenchmarks(&figures);

    std::ostringstream csv;
    // Table fills csv while it builds the rows, so it must have run before the CSV text is written
    // out below.
    const std::vector<Row> rows = Table(figures, csv);
    std::ostringstream table;
    table << "\nImage: " << kvz::BuiltinImage()->rootCount << " keys, "
          << kvz::BuiltinImage()->nodeCount << " nodes; " << g.found.cases.size()
          << " keys answer (" << g.plain.size() << " plain reads, " << g.leaf.size()
          << " leaf-rooted), " << g.paper.size() << " paper-size reads, "
          << g.found.unanswered.size() << " keys without an answering context.\n";
    // Null when no plain read answered, for example with an empty image.
    if (g.worst != nullptr)
        table << "Worst key: " << Name(*g.worst) << " (" << g.worst->selectors
              << " selector decisions, " << g.worst->walkSteps << " walk steps, depth "
              << g.worst->depth << ").\n";
    table << "\n";
    PrintTable(rows, table);
    if (!g.found.unanswered.empty()) {
        table << "\nKeys without an answering context:";
        for (uint32_t k : g.found.unanswered) {
            char text[16];
            std::snprintf(text, sizeof text, " 0x%04X", k);
            table << text;
        }
        table << "\n";
    }
    // 48 is two keys, 0x1001 and 0x1002, for each of the 24 paper sizes.
    if (!g.found.paperMissing.empty())
        table << "\nPaper-size reads not answered: " << g.found.paperMissing.size() << " of 48\n";
    // Lists what was left out and why, which explains the rows above that read "n/a".
    for (const std::string& s : g.skipped) table << "Skipped: " << s << "\n";
    std::fputs(table.str().c_str(), stdout);
    // The temporary stream writes and closes the file at the end of the statement. Without the
    // flag no file is written, while the table is printed in either case.
    if (!csvPath.empty()) std::ofstream(csvPath) << csv.str();
    if (!tablePath.empty()) std::ofstream(tablePath) << table.str();
    // Only now, because the registered benchmarks use the PPD file during the run.
    if (g.ppd) ppdClose(g.ppd);
    return 0;
}
