// SPDX-License-Identifier: MIT
// dll_read_bench - the reads of the conformance vectors through one or more
// builds of the DLL, loaded side by side into one process and timed in
// turns, so that two builds (the 32-bit DLL with and without SSE2) are
// compared on the same machine at the same moment.
//
//   dll_read_bench [--rounds N] [--calls N] [--key KEY] [--instructions] DLL...
//
// (--key: only the reads of that key, e.g. 0x300B.)
//
// With --instructions the program times nothing: run under callgrind, it
// has callgrind count the instructions of every read through every DLL, one
// call each after one call to warm it, and write one profile per read and
// DLL, named by its trigger "read I dll D path P DB 0xKEY WHERE".  An empty
// pair of requests is written first as "empty", the cost of the requests
// themselves.  Counts repeat exactly from run to run, so two builds compare
// read by read where times scatter by several per cent
// (dll_instructions.cmake reads the profiles and prints the table).
//
// Every vector that answers DB_OK without a printer, a fixed clock or a
// locale of its own is one read: one call with a buffer of the answer's
// size.  The reads are grouped by the path that answers them in the built-in
// image: short values and texts (the exports' inline copy), long answers
// (more elements than the inline copy takes), decision tables, plain walks,
// and the Drv queries and computed values.  Each read is timed `calls`
// times in a row per round, the DLLs in turns, and the fastest round counts.
// The program prints, per path, the nanoseconds per read of each DLL and
// the ratio of each later DLL to the first (the whole path, its median read
// and its slowest read); it fails when two DLLs answer a read differently.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "api/access.h"
#include "engine/data_image.h"
#include "engine/decision_tables.h"
#include "engine/key_index.h"
#include "engine/node_format.h"
#include "runner.h"

#if KVZ_HAVE_CALLGRIND
#include <callgrind.h>
#endif

namespace {

using kvz::conformance::Vector;

enum Path { kShort, kText, kLong, kTable, kWalk, kOther, kPathCount };
const char* const kPathNames[kPathCount] = {"short values",    "texts",       "long answers",
                                            "decision tables", "plain walks", "queries, computed"};

struct Read {
    int32_t dataBase = 0;
    uint32_t key = 0;
    std::vector<int32_t> settings;
    std::vector<std::string> strings;
    std::vector<const char*> stringPointers;
    uint32_t size = 0;
    Path path = kOther;
    std::string where;

    AccessContext Context() const {
        AccessContext c{};
        c.settingCount = settings.size();
        c.settings = settings.empty() ? nullptr : settings.data();
        c.stringCount = stringPointers.size();
        c.strings = stringPointers.empty() ? nullptr : stringPointers.data();
        return c;
    }
};

// The path that answers a read in the built-in image.
Path PathOf(const Read& r) {
    const kvz::DataImage* image = kvz::BuiltinImage();
    if (r.dataBase == kvz::DB_ID_DRV && kvz::MayBeDrvQuery(r.key)) return kOther;
    uint32_t position = 0;
    if (kvz::FindPosition(image, r.key, &position) != DB_OK) return kOther;
    const kvz::DbNode entry = image->nodes[image->rootNodes[position]];
    kvz::ValueRef leaf{entry.head, entry.arg};
    Path decided = kShort;
    if (!kvz::IsLeafKind(kvz::NodeKindOf(entry))) {
        const uint32_t header = kvz::TableHeaderOf(image, position);
        const AccessContext context = r.Context();
        if (header == 0 ||
            kvz::AnswerFromRecords(image, header, kvz::KeyBits(r.key), &context, &leaf) != DB_OK) {
            return kWalk;
        }
        decided = kTable;
    }
    const uint32_t kind = kvz::NodeKindOf(leaf.head);
    if (!kvz::IsStoredLeafKind(kind)) return kOther;
    if (decided == kTable) return kTable;
    if (kind == kvz::NK_TEXT) return kText;
    return kvz::ArgLow(leaf.arg) > kvz::kInlineElements ? kLong : kShort;
}

std::vector<Read> ReadsOfTheVectors() {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(KVZ_VECTOR_DIR)) {
        if (entry.path().extension() == ".vec") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    std::vector<Read> reads;
    for (const auto& path : files) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        std::vector<Vector> vectors;
        std::vector<kvz::conformance::ParseError> errors;
        kvz::conformance::ParseVectors(text.str(), path.filename().string(), &vectors, &errors);
        for (const Vector& v : vectors) {
            if (v.expect != DB_OK || v.printer || v.time || v.country || v.countryFails ||
                v.bufferSize || v.settingCount.isNull || v.stringCount.isNull || !v.size) {
                continue;
            }
            Read r;
            r.dataBase = v.dataBase;
            r.key = v.key;
            const int32_t highest = v.settings.empty() ? -1 : v.settings.rbegin()->first;
            const int32_t count = v.settingCount.count
                                      ? *v.settingCount.count
                                      : kvz::conformance::DefaultSettingCount(v.dataBase);
            r.settings.assign(static_cast<size_t>(std::max(count, highest + 1)), 0);
            for (const auto& [index, value] : v.settings) {
                r.settings[static_cast<size_t>(index)] = value;
            }
            r.settings.resize(static_cast<size_t>(count));
            const int32_t highestString = v.strings.empty() ? -1 : v.strings.rbegin()->first;
            const int32_t strings = v.stringCount.count ? *v.stringCount.count : highestString + 1;
            r.strings.assign(static_cast<size_t>(std::max(strings, highestString + 1)), "");
            for (const auto& [index, value] : v.strings) {
                r.strings[static_cast<size_t>(index)] = value.value_or("");
            }
            r.size = *v.size;
            r.where = path.filename().string() + ":" + std::to_string(v.where.line);
            r.stringPointers.resize(static_cast<size_t>(strings));  // set below
            reads.push_back(std::move(r));
        }
    }
    // The strings stay where they are from here on.
    for (Read& r : reads) {
        for (size_t i = 0; i < r.stringPointers.size(); ++i) {
            r.stringPointers[i] = r.strings[i].c_str();
        }
        r.path = PathOf(r);
    }
    return reads;
}

struct Dll {
    std::string file;
    HMODULE module = nullptr;
    KvzAccessFunction access[kvz::kDataBaseCount] = {};
};

double Seconds(LARGE_INTEGER from, LARGE_INTEGER to, LARGE_INTEGER frequency) {
    return static_cast<double>(to.QuadPart - from.QuadPart) /
           static_cast<double>(frequency.QuadPart);
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 15;
    int calls = 2000;
    long onlyKey = -1;
    bool instructions = false;
    std::vector<Dll> dlls;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rounds" && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--calls" && i + 1 < argc) {
            calls = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--instructions") {
            instructions = true;
        } else if (arg == "--key" && i + 1 < argc) {
            onlyKey = std::strtol(argv[++i], nullptr, 0);
        } else {
            Dll dll;
            dll.file = arg;
            dlls.push_back(dll);
        }
    }
    if (dlls.empty()) {
        std::fprintf(stderr,
                     "usage: dll_read_bench [--rounds N] [--calls N] [--key KEY] "
                     "[--instructions] DLL...\n");
        return 2;
    }
    for (Dll& dll : dlls) {
        dll.module = LoadLibraryA(dll.file.c_str());
        if (dll.module == nullptr) {
            std::fprintf(stderr, "cannot load %s: %lu\n", dll.file.c_str(), GetLastError());
            return 1;
        }
        for (int ordinal = 1; ordinal <= kvz::kDataBaseCount; ++ordinal) {
            dll.access[ordinal - 1] = reinterpret_cast<KvzAccessFunction>(
                reinterpret_cast<void*>(GetProcAddress(dll.module, MAKEINTRESOURCEA(ordinal))));
        }
    }

    std::vector<Read> reads = ReadsOfTheVectors();
    if (onlyKey >= 0) {
        std::erase_if(reads,
                      [&](const Read& r) { return r.key != static_cast<uint32_t>(onlyKey); });
    }
    if (reads.empty()) {
        std::fprintf(stderr, "no reads in %s\n", KVZ_VECTOR_DIR);
        return 1;
    }

    // Every DLL answers every read alike, byte for byte.
    int differences = 0;
    for (const Read& r : reads) {
        const AccessContext context = r.Context();
        std::vector<uint8_t> first;
        for (size_t d = 0; d < dlls.size(); ++d) {
            std::vector<uint8_t> buffer(r.size, 0xA5);
            uint32_t size = 0;
            const int32_t result =
                dlls[d].access[r.dataBase](r.key, &context, r.size, buffer.data(), &size);
            buffer.resize(std::min<size_t>(buffer.size(), size));
            if (result != DB_OK || size != r.size || (d > 0 && buffer != first)) {
                std::fprintf(stderr, "%s: %s answers %d, size %u, unlike the vector or %s\n",
                             r.where.c_str(), dlls[d].file.c_str(), result, size,
                             dlls[0].file.c_str());
                ++differences;
            }
            if (d == 0) first = buffer;
        }
    }
    if (differences != 0) return 1;

    if (instructions) {
#if KVZ_HAVE_CALLGRIND
        if (!RUNNING_ON_VALGRIND) {
            std::fprintf(stderr, "--instructions: run the program under callgrind\n");
            return 2;
        }
        std::vector<uint8_t> answer(4096);
        CALLGRIND_ZERO_STATS;
        CALLGRIND_DUMP_STATS_AT("empty");
        for (size_t i = 0; i < reads.size(); ++i) {
            const Read& r = reads[i];
            const AccessContext context = r.Context();
            for (size_t d = 0; d < dlls.size(); ++d) {
                const KvzAccessFunction access = dlls[d].access[r.dataBase];
                uint32_t size = 0;
                access(r.key, &context, r.size, answer.data(), &size);
                char label[160];
                std::snprintf(label, sizeof label, "read %zu dll %zu path %d %s 0x%04X %s", i, d,
                              static_cast<int>(r.path), kvz::conformance::DataBaseName(r.dataBase),
                              r.key, r.where.c_str());
                CALLGRIND_ZERO_STATS;
                access(r.key, &context, r.size, answer.data(), &size);
                CALLGRIND_DUMP_STATS_AT(label);
            }
        }
        std::printf("%zu reads through %zu DLLs counted\n", reads.size(), dlls.size());
        for (Dll& dll : dlls) FreeLibrary(dll.module);
        return 0;
#else
        std::fprintf(stderr, "--instructions: built without callgrind.h\n");
        return 2;
#endif
    }

    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    // best[d][i]: the fastest round of read i through DLL d, in ns per call.
    std::vector<std::vector<double>> best(dlls.size(), std::vector<double>(reads.size(), 1e30));
    std::vector<uint8_t> buffer(4096);
    for (int round = 0; round < rounds; ++round) {
        for (size_t i = 0; i < reads.size(); ++i) {
            const Read& r = reads[i];
            const AccessContext context = r.Context();
            for (size_t k = 0; k < dlls.size(); ++k) {
                // The DLLs in turns, the first one first in even rounds.
                const size_t d = (round % 2 == 0) ? k : dlls.size() - 1 - k;
                const KvzAccessFunction access = dlls[d].access[r.dataBase];
                uint32_t size = 0;
                LARGE_INTEGER from, to;
                QueryPerformanceCounter(&from);
                for (int c = 0; c < calls; ++c) {
                    access(r.key, &context, r.size, buffer.data(), &size);
                }
                QueryPerformanceCounter(&to);
                const double ns = Seconds(from, to, frequency) * 1e9 / calls;
                best[d][i] = std::min(best[d][i], ns);
            }
        }
    }

    std::printf("%zu reads, %d rounds of %d calls each, fastest round\n", reads.size(), rounds,
                calls);
    for (size_t d = 0; d < dlls.size(); ++d) {
        std::printf("DLL %zu: %s\n", d, dlls[d].file.c_str());
    }
    std::printf("\n| path | reads |");
    for (size_t d = 0; d < dlls.size(); ++d) std::printf(" DLL %zu ns/read |", d);
    for (size_t d = 1; d < dlls.size(); ++d) {
        std::printf(" DLL %zu / DLL 0: path | median read | slowest read |", d);
    }
    std::printf("\n|---|---|");
    for (size_t d = 0; d < dlls.size(); ++d) std::printf("---|");
    for (size_t d = 1; d < dlls.size(); ++d) std::printf("---|---|---|");
    std::printf("\n");
    std::vector<std::string> slowest(dlls.size());
    for (int p = 0; p < kPathCount; ++p) {
        std::vector<size_t> members;
        for (size_t i = 0; i < reads.size(); ++i) {
            if (reads[i].path == p) members.push_back(i);
        }
        if (members.empty()) continue;
        std::printf("| %s | %zu |", kPathNames[p], members.size());
        std::vector<double> total(dlls.size(), 0.0);
        for (size_t d = 0; d < dlls.size(); ++d) {
            for (size_t i : members) total[d] += best[d][i];
            std::printf(" %.1f |", total[d] / static_cast<double>(members.size()));
        }
        for (size_t d = 1; d < dlls.size(); ++d) {
            std::vector<double> ratios;
            size_t worst = members.front();
            for (size_t i : members) {
                ratios.push_back(best[d][i] / best[0][i]);
                if (best[d][i] / best[0][i] > best[d][worst] / best[0][worst]) worst = i;
            }
            std::printf(" %.3f | %.3f | %.3f (%s 0x%04X, %s) |", total[d] / total[0],
                        Median(ratios), best[d][worst] / best[0][worst],
                        kvz::conformance::DataBaseName(reads[worst].dataBase), reads[worst].key,
                        reads[worst].where.c_str());
        }
        std::printf("\n");
    }
    for (Dll& dll : dlls) FreeLibrary(dll.module);
    return 0;
}
