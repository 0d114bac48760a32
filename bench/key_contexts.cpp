// SPDX-License-Identifier: MIT
// key_contexts.cpp - see key_contexts.h.
#include "key_contexts.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <set>

#include "api/export_table.h"
#include "drv/dispatch.h"
#include "engine/data_bases.h"
#include "engine/engine.h"
#include "image.h"
#include "kvzmodel_host.h"
#include "platform/platform.h"
#include "reports.h"

namespace kvzbench {

// Finds, for the keys in an image's root index, a context in which each one answers, and records
// how its lookup runs. FindContexts drives the work: CollectValues gathers the values that the
// image's switches and filters compare settings and strings with, and SetUpPrinter stores printer
// data that the cases name. Search then varies only the settings and strings that the needs
// analysis lists for the key, and Describe traces the context found. The printer must be set up
// before the first search, because every case carries its handle. A second pass tries two keys
// with each paper size below, changing nothing else.
const int32_t kPaperSizes[24] = {11, 78,  9,   77,  8,   13,  80, 12,  1, 75, 5,   43,
                                 81, 270, 271, 272, 273, 275, 66, 257, 3, 24, 274, 256};

namespace {

// Length of every case's settings array, so setting indexes 0 to 127 exist in a context.
constexpr uint32_t kSettingCount = 128;
// Bounds both ways of searching: the largest number of combinations tried exhaustively, and the
// number of random draws made when there are more.
constexpr uint32_t kSearchLimit = 20000;
const KvzChar16 kPrinterName[] = u"kvz bench printer";

// A null result, as for -1, is what sends ReadAnswer to the engine instead of an export.
KvzAccessFunction ExportOf(int32_t dataBase) {
    return dataBase >= 0 && dataBase < kvz::kDataBaseCount ? kvz::kExportFunctions[dataBase]
                                                           : nullptr;
}

// The values each numeric setting and each string setting is compared with
// somewhere in the image.
struct Distinguished {
    std::map<uint32_t, std::set<int32_t>> settings;
    std::map<uint32_t, std::set<std::string>> strings;
    // One value per number is enough, since a printer holds a single value under each value name.
    std::map<uint32_t, int32_t> printerValues;  // value-name number -> a case value
};

Distinguished CollectValues(const kvz::DataImage* image) {
    Distinguished d;
    auto node = [&](uint32_t i) { return image->nodes[i]; };
    for (uint32_t i = 0; i < image->nodeCount; ++i) {
        const kvz::DbNode n = node(i);
        const uint32_t kind = kvz::NodeKindOf(n);
        const uint32_t index = kvz::SelectorIndex(n);
        if (kind == kvz::NK_SETTING_FILTER) {
            for (uint32_t c = 0; c < kvz::ChildCount(n); ++c) {
                const uint32_t ci = kvz::FirstNode(n) + c;
                if (ci < image->nodeCount && kvz::NodeKindOf(node(ci)) == kvz::NK_GUARDED_GROUP)
                    d.settings[index].insert(static_cast<int32_t>(kvz::GuardValue(node(ci))));
            }
            continue;
        }
        if (kind != kvz::NK_SWITCH_SETTING && kind != kvz::NK_SWITCH_MASKED &&
            kind != kvz::NK_SWITCH_STRING && kind != kvz::NK_SWITCH_PRINTER_DATA)
            continue;
        uint32_t first = kvz::FirstNode(n);
        if (kind == kvz::NK_SWITCH_MASKED) {
            if (first >= image->nodeCount) continue;
            first = kvz::FirstNode(node(first));
        }
        for (uint32_t c = 0; c < kvz::CaseCount(n); ++c) {
            if (first + c >= image->nodeCount) break;
            const kvz::DbNode cs = node(first + c);
            const uint32_t ck = kvz::NodeKindOf(cs);
            int32_t value = 0;
            if (ck == kvz::NK_CASE) {
                value = kvz::ArgWhole(cs);
            } else if (ck == kvz::NK_RANGE_CASE) {
                const uint32_t at = cs.arg;
                if (image->int32Pool == nullptr || at + 2 > image->int32Count) continue;
                value = image->int32Pool[at];
            } else if (ck == kvz::NK_STRING_CASE) {
                if (cs.arg >= image->nodeCount) continue;
                const kvz::DbNode s = node(cs.arg);
                const uint32_t off = kvz::PoolOffset(s), len = kvz::ElementCount(s);
                if (image->stringPool == nullptr || off + len > image->stringPoolSize) continue;
                d.strings[index].insert(
                    std::string(reinterpret_cast<const char*>(image->stringPool.get()) + off, len));
                continue;
            } else {
                continue;
            }
            if (kind == kvz::NK_SWITCH_PRINTER_DATA) {
                d.printerValues.emplace(index, value);
            } else {
                d.settings[index].insert(value);
            }
        }
    }
    return d;
}

// Stores a configuration value for every printer-data switch, under the
// value name that key 8 gives its number, so that such switches read a
// number that one of their cases names.
void* SetUpPrinter(const kvz::DataImage* image, const Distinguished& d) {
    KVZHost_AddPrinter(kPrinterName);  // may exist from an earlier search
    for (const auto& [number, value] : d.printerValues) {
        int32_t setting = static_cast<int32_t>(number);
        // The value-name key is read with a single setting, index 0, holding the number whose name
        // is wanted.
        const AccessContext c{nullptr, 0, 0, nullptr, 1, &setting, nullptr};
        uint8_t name[512];
        uint32_t size = 0;
        // Two bytes are held back so that the terminator written below fits even after an answer
        // of 510 bytes.
        if (kvz::ReadKey(image, kvz::kValueNameKey, &c, sizeof name - 2, name, &size) != DB_OK)
            continue;
        name[size] = name[size + 1] = 0;
        KvzChar16 wide[257];
        // Joins byte pairs, low byte first: 0x41 0x00 becomes 0x0041. An odd last byte is ignored,
        // and at most 256 units are taken, leaving the last element for the terminator.
        for (uint32_t i = 0; i + 1 < size && i / 2 < 256; i += 2)
            wide[i / 2] = static_cast<KvzChar16>(name[i] | name[i + 1] << 8);
        wide[std::min<uint32_t>(size / 2, 256)] = 0;
        KVZHost_SetPrinterData(kPrinterName, wide, &value, sizeof value);
    }
    void* handle = nullptr;
    // If opening fails, the cases run with a null printer; the search still goes on.
    if (kvz::PlatformOpenPrinter(kPrinterName, &handle) == 0) handle = nullptr;
    return handle;
}

// Whether the case's context makes its key answer; fills answerSize.
bool Answers(const kvz::DataImage* image, bool builtin, KeyCase& kc) {
    // Reads twice, first with no buffer to learn the size, then with exactly that size. Any result
    // but DB_MORE_DATA from the first read, DB_OK included, counts as no answer.
    const AccessContext c = kc.Context();
    uint32_t size = 0;
    // -1 makes ReadAnswer read the image passed in; an export would answer from the built-in one.
    const int32_t dataBase = builtin ? kc.dataBase : -1;
    if (ReadAnswer(image, dataBase, kc.key, &c, 0, nullptr, &size) != DB_MORE_DATA) return false;
    std::vector<uint8_t> buffer(size + 1);
    uint32_t got = 0;
    if (ReadAnswer(image, dataBase, kc.key, &c, size, buffer.data(), &got) != DB_OK) return false;
    kc.answerSize = size;
    return true;
}

// Runs the lookup alone, without copying the value out, and takes its figures from the trace.
// Query keys are left undescribed, since a single lookup is not how the Drv router answers them.
void Describe(const kvz::DataImage* image, KeyCase& kc) {
    if (kc.query) return;
    std::vector<kvz::TraceEvent> events(4096);
    kvz::EvaluationTrace trace{events.data(), static_cast<uint32_t>(events.size()), 0, 0};
    const AccessContext c = kc.Context();
    kvz::ValueRef ref{};
    kvz::LookupKeyTraced(image, kc.key, &c, &ref, &trace);
    kc.walkSteps = trace.count;
    for (uint32_t i = 0; i < trace.count; ++i) {
        const kvz::TraceEvent& e = events[i];
        kc.depth = std::max(kc.depth, e.depth);
        if (e.step == kvz::TRACE_VALUE_READ || e.step == kvz::TRACE_GUARD_TAKEN ||
            e.step == kvz::TRACE_GUARD_SKIPPED || e.step == kvz::TRACE_VALUE_NAME)
            ++kc.selectors;
    }
}

// The dimensions of one key's search: a setting or string index and the
// values to try for it.
struct Dimension {
    bool isString;
    uint32_t index;
    std::vector<int32_t> values;
    std::vector<std::string> texts;
    size_t Size() const { return isString ? texts.size() : values.size(); }
};

// Puts one choice into the case. The pointer array is rebuilt in full after each string change,
// because growing the vector or assigning a text can move the characters. Setting string 2 in an
// empty case also creates empty strings 0 and 1.
void Apply(KeyCase& kc, const Dimension& d, size_t choice) {
    if (d.isString) {
        if (kc.strings.size() <= d.index) kc.strings.resize(d.index + 1);
        kc.strings[d.index] = d.texts[choice];
        kc.stringPointers.resize(kc.strings.size());
        for (size_t i = 0; i < kc.strings.size(); ++i) kc.stringPointers[i] = kc.strings[i].c_str();
    } else if (d.index < kc.settings.size()) {
        kc.settings[d.index] = d.values[choice];
    }
}

// Tries the case as it stands, then combinations of the values its key depends on. On success kc
// holds the answering context. Without needs there is nothing to vary, so the first try decides.
bool Search(const kvz::DataImage* image, bool builtin, KeyCase& kc, const kvzc::KeyNeeds* needs,
            const Distinguished& d) {
    if (Answers(image, builtin, kc)) return true;
    if (needs == nullptr) return false;
    std::vector<Dimension> dims;
    for (uint32_t s : needs->settings) {
        // The starting value comes first and is not repeated: a setting at 4 with image values 1,
        // 4 and 9 gets the choices 4, 1, 9. A setting left with one choice adds no dimension.
        Dimension dim{false, s, {kc.settings.at(s)}, {}};
        if (auto it = d.settings.find(s); it != d.settings.end())
            for (int32_t v : it->second)
                if (v != dim.values[0]) dim.values.push_back(v);
        if (dim.Size() > 1) dims.push_back(std::move(dim));
    }
    for (uint32_t s : needs->strings) {
        Dimension dim{true, s, {}, {""}};
        if (auto it = d.strings.find(s); it != d.strings.end())
            for (const std::string& t : it->second)
                if (!t.empty()) dim.texts.push_back(t);
        // A needed string is made present, though empty, even when there is no text to vary. This
        // can change the answer, hence the further try when no dimensions remain.
        if (kc.strings.size() <= s) Apply(kc, dim, 0);
        if (dim.Size() > 1) dims.push_back(std::move(dim));
    }
    if (dims.empty()) return Answers(image, builtin, kc);
    // A double, because the product of many dimensions could overflow an integer before it is
    // compared with the limit.
    double product = 1;
    for (const Dimension& dim : dims) product *= static_cast<double>(dim.Size());
    const KeyCase start = kc;
    if (product <= kSearchLimit) {
        std::vector<size_t> at(dims.size(), 0);
        for (;;) {
            for (size_t i = 0; i < dims.size(); ++i) Apply(kc, dims[i], at[i]);
            if (Answers(image, builtin, kc)) return true;
            // Counts like an odometer with the first dimension fastest. Sizes 2 and 3 give (0,0),
            // (1,0), (0,1), (1,1), (0,2), (1,2); the next carry runs past the last dimension and
            // ends the search.
            size_t i = 0;
            while (i < dims.size() && ++at[i] == dims[i].Size()) at[i++] = 0;
            if (i == dims.size()) break;
        }
    } else {
        // Seeding with the key makes the draws repeatable from run to run. Draws may repeat a
        // combination, so failure here does not prove that no context answers.
        std::mt19937 draw(kc.key);
        for (uint32_t n = 0; n < kSearchLimit; ++n) {
            for (const Dimension& dim : dims) Apply(kc, dim, draw() % dim.Size());
            if (Answers(image, builtin, kc)) return true;
        }
    }
    kc = start;
    return false;
}

}  // namespace

// Only the low 16 bits count, and both ends of a range belong to it. A key outside all ranges
// gives -1, which DataBaseName shows as "internal" and ReadAnswer reads through the engine.
int32_t DataBaseOfKey(uint32_t key) {
    key &= 0xFFFF;
    for (const kvz::DataBaseInfo& db : kvz::kDataBases)
        if (key >= db.keys.first && key <= db.keys.last) return db.id;
    return -1;
}

const char* DataBaseName(int32_t dataBase) {
    const kvz::DataBaseInfo* db = kvz::DataBaseInfoOf(dataBase);
    return db ? db->keyword : "internal";
}

bool IsDrvQueryKey(uint32_t key) { return kvz::DrvQueryOf(key) != kvz::DRV_PLAIN_READ; }

// With a valid data base number the image argument is ignored, so pass one only when image is the
// built-in image.
int32_t ReadAnswer(const kvz::DataImage* image, int32_t dataBase, uint32_t key,
                   const AccessContext* context, uint32_t bufferSize, uint8_t* buffer,
                   uint32_t* outSize) {
    if (KvzAccessFunction f = ExportOf(dataBase))
        return f(key, context, bufferSize, buffer, outSize);
    return kvz::ReadKey(image, key, context, bufferSize, buffer, outSize);
}

// The context borrows the case's arrays: it is valid only while the case lives and its strings and
// settings are not resized. The printer name stays null, so no call opens a printer by name.
AccessContext KeyCase::Context() const {
    return AccessContext{printer,
                         0,
                         stringPointers.size(),
                         stringPointers.empty() ? nullptr : stringPointers.data(),
                         settings.size(),
                         settings.data(),
                         nullptr};
}

std::string KeyCase::Label() const {
    char text[64];
    if (paperSize >= 0)
        std::snprintf(text, sizeof text, "%s 0x%04X size %d", DataBaseName(dataBase), key,
                      paperSize);
    else
        std::snprintf(text, sizeof text, "%s 0x%04X", DataBaseName(dataBase), key);
    return text;
}

// The common starting point of the searches: the listed settings get these values and all others
// are 0.
KeyCase BaseCase() {
    KeyCase kc;
    kc.settings.assign(kSettingCount, 0);
    const std::pair<uint32_t, int32_t> known[] = {{4, 4}, {9, 0},  {5, 1},  {81, 0},
                                                  {8, 2}, {6, 1},  {28, 9}, {52, 0},
                                                  {7, 7}, {20, 1}, {19, 1}, {18, 3}};
    for (const auto& [i, v] : known) kc.settings[i] = v;
    return kc;
}

KeyContexts FindContexts(const kvz::DataImage* image, bool builtin) {
    KeyContexts out;
    const Distinguished d = CollectValues(image);
    void* printer = SetUpPrinter(image, d);
    const kvzc::NeedsAnalysis analysis = kvzc::AnalyseNeeds(kvzc::ImageFromDataImage(*image));
    std::map<uint32_t, const kvzc::KeyNeeds*> needsOf;
    // These pointers lead into analysis.keys, so analysis must stay alive and unchanged while the
    // keys are searched.
    for (const kvzc::KeyNeeds& k : analysis.keys) needsOf[k.key] = &k;

    for (uint32_t i = 0; i < image->rootCount; ++i) {
        const uint32_t key = image->rootKeys[i];
        const uint32_t entry = image->rootNodes[i];
        // A root entry that points outside the node array is passed over and appears in neither
        // result list.
        if (entry >= image->nodeCount) continue;
        KeyCase kc = BaseCase();
        kc.printer = printer;
        kc.key = key;
        kc.dataBase = DataBaseOfKey(key);
        kc.query = kc.dataBase == 1 && IsDrvQueryKey(key);
        kc.entryKind = kvz::NodeKindOf(image->nodes[entry]);
        kc.leafRooted = kvz::IsLeafKind(kc.entryKind);
        kc.paper =
            kc.entryKind == kvz::NK_SETTING_FILTER && kvz::SelectorIndex(image->nodes[entry]) == 28;
        auto it = needsOf.find(key);
        if (Search(image, builtin, kc, it == needsOf.end() ? nullptr : it->second, d)) {
            Describe(image, kc);
            out.cases.push_back(std::move(kc));
        } else {
            out.unanswered.push_back(key);
        }
    }
    // Here setting 28 is fixed to the size and nothing is searched: a size that does not answer
    // from the base case is reported as missing, as is every size of a key absent from the root
    // index.
    for (uint32_t key : {0x1001u, 0x1002u}) {
        for (int32_t size : kPaperSizes) {
            KeyCase kc = BaseCase();
            kc.printer = printer;
            kc.key = key;
            kc.dataBase = 1;
            kc.paperSize = size;
            kc.paper = true;
            kc.settings[28] = size;
            bool inIndex = false;
            for (uint32_t i = 0; i < image->rootCount; ++i) inIndex |= image->rootKeys[i] == key;
            if (inIndex && Answers(image, builtin, kc)) {
                Describe(image, kc);
                out.paperCases.push_back(std::move(kc));
            } else {
                char text[32];
                std::snprintf(text, sizeof text, "0x%04X size %d", key, size);
                out.paperMissing.push_back(text);
            }
        }
    }
    return out;
}

}  // namespace kvzbench
