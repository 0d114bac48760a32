// SPDX-License-Identifier: MIT
// The library's plain read of every key against the reference evaluator,
// over boundary and random contexts: settings missing just below and at
// each index a selector reads, every case value, range bound, guard and mask
// (each also ±1), string settings that are the labels, their near misses and
// null entries, printers with and without stored numbers, several locales.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "compiler.h"
#include "engine/byte_order.h"
#include "engine/data_image.h"
#include "engine/engine.h"
#include "kvzmodel_host.h"
#include "lexer.h"
#include "parser.h"
#include "platform/platform.h"
#include "reference_evaluator.h"
#include "resolve.h"

namespace kvz::reliability {
namespace {

// diags holds the address of files, so an instance must stay where it was built. Moving it, or
// replacing it with a copy, would leave diags pointing at the old vector.
struct Description {
    std::vector<kvzc::SourceFile> files;
    std::unique_ptr<kvzc::Diagnostics> diags;
    kvzc::Ir ir;
};

// The model description, parsed and resolved the way the build compiles it.
const Description& Model() {
    // Built on the first call and never deleted, so references into ir, such as the one a
    // ReferenceEvaluator keeps, stay valid until the process ends.
    static const Description* d = [] {
        auto* out = new Description;
        std::stringstream list(KVZ_MODEL_FILES);
        std::vector<std::string> paths;
        for (std::string p; std::getline(list, p, '|');)
            if (!p.empty()) paths.push_back(p);
        for (const std::string& p : paths) {
            std::ifstream f(p, std::ios::binary);
            std::stringstream text;
            text << f.rdbuf();
            out->files.push_back({p, text.str()});
        }
        // Created after the last push_back but before parsing, because both later stages report
        // into it.
        out->diags = std::make_unique<kvzc::Diagnostics>(&out->files);
        kvzc::Description description = kvzc::ReadDescription(out->files, *out->diags);
        // After a parse error ir stays empty. The tests therefore assert HasErrors() first;
        // otherwise they would loop over no roots and pass without comparing anything.
        if (!out->diags->HasErrors()) out->ir = kvzc::Resolve(description, *out->diags);
        return out;
    }();
    return *d;
}

// What the description's selectors compare with.
struct Vocabulary {
    std::set<uint32_t> settingIndexes;
    // Filled from setting selectors only, so each index here is also in settingIndexes.
    // BoundaryContexts relies on that when it writes settings[index] into an array sized from the
    // highest such index.
    std::map<uint32_t, std::set<int32_t>> valuesByIndex;  // also ±1
    // One pool for all selectors, whatever they read, so that a setting can also be given a number
    // that matters only elsewhere.
    std::set<int32_t> values;
    std::map<uint32_t, std::set<std::string>> labelsByIndex;
    std::set<int32_t> countries;
    // Highest string index that a selector reads, plus one; 0 if there is no string selector.
    uint32_t stringCount = 0;
};

Vocabulary Collect(const kvzc::Ir& ir) {
    Vocabulary v;
    // Takes x as 64 bits so that x - 1 and x + 1 cannot overflow before the cast. A case value of
    // 5 adds 4, 5 and 6; INT32_MAX + 1 wraps to INT32_MIN.
    auto add = [&v](uint32_t index, int64_t x, bool indexed) {
        for (int64_t d = -1; d <= 1; ++d) {
            const int32_t value = static_cast<int32_t>(x + d);
            v.values.insert(value);
            if (indexed) v.valuesByIndex[index].insert(value);
        }
    };
    for (const kvzc::IrNode& n : ir.nodes) {
        // Only for these three kinds is selector an index into the settings array. Values of the
        // other kinds go into the common pool without an index.
        const bool onSetting = n.kind == NK_SETTING_FILTER || n.kind == NK_SWITCH_SETTING ||
                               n.kind == NK_SWITCH_MASKED;
        if (onSetting) v.settingIndexes.insert(n.selector);
        // The guard is stored on the child group, but the setting it is compared with is named by
        // the parent filter, so the two have to be joined here.
        if (n.kind == NK_SETTING_FILTER)
            for (int c : n.children)
                if (ir.nodes[static_cast<size_t>(c)].kind == NK_GUARDED_GROUP)
                    add(n.selector, ir.nodes[static_cast<size_t>(c)].guard, true);
        if (n.kind == NK_SWITCH_MASKED) add(n.selector, n.mask, true);
        if (n.kind == NK_SWITCH_STRING) {
            v.stringCount = std::max(v.stringCount, n.selector + 1);
            for (const kvzc::IrCase& c : n.cases) v.labelsByIndex[n.selector].insert(c.label);
        }
        for (const kvzc::IrCase& c : n.cases) {
            // A range keeps its low bound in value and its high bound in high. A range of 10 to 20
            // thus adds 9, 10, 11 and 19, 20, 21, which covers both sides of each edge.
            if (c.kind == NK_CASE || c.kind == NK_RANGE_CASE) add(n.selector, c.value, onSetting);
            if (c.kind == NK_RANGE_CASE) add(n.selector, c.high, onSetting);
            if (n.kind == NK_SWITCH_LOCALE && c.kind == NK_CASE) v.countries.insert(c.value);
        }
    }
    for (int32_t x : {0, 1, -1, INT32_MIN, INT32_MAX}) v.values.insert(x);
    // These also keep the set non-empty, which the modulo by countries.size() in RandomContexts
    // needs.
    v.countries.insert({1, 49, 81});
    return v;
}

// One request context with the arrays it points to.
struct Request {
    // After Finish, context points into settings and strings, and strings points into texts.
    // Change none of them afterwards without calling Finish again, and do not use a copy's context
    // in place of the original's.
    std::vector<int32_t> settings;
    // The text "\x01null" stands for a null entry, since a std::string cannot be null itself.
    // Finish turns it into a null pointer.
    std::vector<std::string> texts;
    std::vector<const char*> strings;
    AccessContext context{};
    std::string description;

    // The counts are set even when an array is left out, which gives the case of a null pointer
    // with a non-zero count. The printer field is not touched, so it may be set before or after.
    void Finish(bool settingsArray, bool stringsArray) {
        context.settingCount = settings.size();
        context.settings = settingsArray ? settings.data() : nullptr;
        strings.clear();
        for (const std::string& t : texts) strings.push_back(t == "\x01null" ? nullptr : t.c_str());
        context.stringCount = strings.size();
        context.strings = stringsArray ? strings.data() : nullptr;
    }
};

// The library's answer through the plain read, the way a caller asks.
ReferenceAnswer LibraryRead(uint32_t key, const AccessContext& context) {
    // Asks twice: with no buffer to learn the size, then with a buffer of that size. Any first
    // result but DB_MORE_DATA is final and is returned without bytes.
    uint32_t size = 0;
    ReferenceAnswer a;
    a.result = ReadKey(BuiltinImage(), key, &context, 0, nullptr, &size);
    if (a.result != DB_MORE_DATA) return a;
    // At least one byte, so that data() is not null even if the reported size is 0.
    std::vector<uint8_t> buffer(std::max<uint32_t>(size, 1));
    a.result = ReadKey(BuiltinImage(), key, &context, size, buffer.data(), &size);
    if (a.result == DB_OK) a.bytes.assign(buffer.begin(), buffer.begin() + size);
    return a;
}

// GoogleTest builds a new fixture for each test, so the counters start at 0 and no printer data or
// locale carries over from the test before.
class ReferenceComparison : public ::testing::Test {
  protected:
    void SetUp() override {
        KVZHost_ResetAll();
        // With a fixed clock, the reference and the library see the same time although they are
        // asked one after the other.
        const KVZHostTime t{2026, 1, 31, 22, 5, 9};
        KVZHost_SetFixedTime(&t);
        KVZHost_AddPrinter(reinterpret_cast<const KvzChar16*>(kPrinter));
        ASSERT_NE(PlatformOpenPrinter(reinterpret_cast<const KvzChar16*>(kPrinter), &printer_), 0);
        // The value names that key 8 lists, for storing numbers under them.
        for (int32_t n = 0; n < 1024; ++n) {
            // A context with a single setting, settings[0] = n. It points at the loop variable and
            // is used only within this pass. Values of n without a name are skipped.
            AccessContext c{};
            c.settingCount = 1;
            c.settings = &n;
            const ReferenceAnswer name = LibraryRead(8, c);
            if (name.result != DB_OK) continue;
            std::u16string wide;
            // The name arrives as little-endian 16-bit units: bytes 41 00 42 00 become u"AB".
            // Testing i + 1 against the size drops an odd last byte and also holds for an empty
            // value.
            for (size_t i = 0; i + 1 < name.bytes.size(); i += 2)
                wide.push_back(static_cast<char16_t>(GetLittleEndian16(&name.bytes[i])));
            names_.push_back(wide);
        }
    }
    void TearDown() override {
        // Closed before the reset, while the host still has the printer that the handle was opened
        // on.
        PlatformClosePrinter(printer_);
        KVZHost_ResetAll();
    }

    // Stores numbers under every value name (some left out), from rng.
    void StorePrinterData(std::mt19937& rng, const Vocabulary& v) {
        // Copied into a vector because a set cannot be indexed. Collect adds fixed extremes, so
        // the modulo below never divides by 0.
        std::vector<int32_t> values(v.values.begin(), v.values.end());
        for (const std::u16string& name : names_) {
            const auto* n = reinterpret_cast<const KvzChar16*>(name.c_str());
            // About one name in five is left without a number. It has to be deleted, not just
            // skipped, because a number stored by an earlier call would otherwise remain.
            if (rng() % 5 == 0) {
                KVZHost_DeletePrinterData(reinterpret_cast<const KvzChar16*>(kPrinter), n);
                continue;
            }
            // Half the numbers are 0 to 3, the other half come from the pool of compared values
            // and their neighbours.
            const int32_t x =
                rng() % 2 ? static_cast<int32_t>(rng() % 4) : values[rng() % values.size()];
            KVZHost_SetPrinterData(reinterpret_cast<const KvzChar16*>(kPrinter), n, &x, 4);
        }
    }

    // Every key of the description under one context; returns the number of
    // differences (reported, up to a limit).
    int CompareAll(const ReferenceEvaluator& reference, const Request& r) {
        int differences = 0;
        for (const kvzc::IrRoot& root : Model().ir.roots) {
            // Each key is asked a second time with bit 16 set, for example 8 and 0x10008. The test
            // does not fix what the answer must be, only that both sides give the same one.
            for (uint32_t key : {root.key, root.key | 0x10000u}) {
                const ReferenceAnswer want = reference.Read(key, r.context);
                const ReferenceAnswer got = LibraryRead(key, r.context);
                // Bytes are filled in only on DB_OK, so two equal error codes compare as equal
                // here.
                if (want.result == got.result && want.bytes == got.bytes) continue;
                ++differences;
                // reported_ belongs to the fixture, so the limit of 20 messages holds for the
                // whole test, not for one context. The returned count still includes the
                // differences that are not printed.
                if (++reported_ <= 20)
                    ADD_FAILURE() << "key 0x" << std::hex << key << std::dec << " under "
                                  << r.description << ": reference " << want.result << " ("
                                  << want.bytes.size() << " bytes), library " << got.result << " ("
                                  << got.bytes.size() << " bytes)";
            }
        }
        ++contexts_;
        return differences;
    }

    static constexpr char16_t kPrinter[] = u"Reference Printer";
    PrinterHandle printer_ = nullptr;
    std::vector<std::u16string> names_;
    int reported_ = 0;
    int contexts_ = 0;
};

TEST_F(ReferenceComparison, DescriptionCompiles) {
    ASSERT_FALSE(Model().diags->HasErrors()) << Model().diags->FormatAll();
    EXPECT_FALSE(Model().ir.roots.empty());
    // Equal counts are a quick check for an image built from another description; the comparisons
    // in the other tests look at the content.
    EXPECT_EQ(Model().ir.roots.size(), BuiltinImage()->rootCount)
        << "the built-in image is not compiled from the description under data/";
}

TEST_F(ReferenceComparison, BoundaryContexts) {
    ASSERT_FALSE(Model().diags->HasErrors()) << Model().diags->FormatAll();
    const ReferenceEvaluator reference(Model().ir);
    const Vocabulary v = Collect(Model().ir);
    // Number of settings needed to reach every index a selector reads: indexes {2, 7} give 8. The
    // set is ordered, so rbegin() is the highest.
    const uint32_t top = v.settingIndexes.empty() ? 0 : *v.settingIndexes.rbegin() + 1;
    int differences = 0;
    // No context arrays at all, and counts without arrays.
    for (bool arrays : {false, true}) {
        Request r;
        r.settings.assign(top, 0);
        r.texts.assign(v.stringCount, "");
        r.Finish(arrays, arrays);
        r.description = arrays ? "all zero" : "counts without arrays";
        differences += CompareAll(reference, r);
    }
    // Settings that end just below and just at each index a selector reads.
    for (uint32_t index : v.settingIndexes) {
        // For index 7 this gives 7 settings, where settings[7] is missing, and then 8, where it is
        // the last one. No strings are passed, so string selectors meet a count of 0.
        for (uint32_t count : {index, index + 1}) {
            Request r;
            r.settings.assign(count, 1);
            r.Finish(true, true);
            r.description = std::to_string(count) + " settings of 1";
            differences += CompareAll(reference, r);
        }
    }
    // Every value any selector compares with, in every setting; and in
    // its own index with the others 0.
    for (int32_t x : v.values) {
        Request r;
        r.settings.assign(top, x);
        r.texts.assign(v.stringCount, "");
        r.Finish(true, true);
        r.description = "every setting " + std::to_string(x);
        differences += CompareAll(reference, r);
    }
    for (const auto& [index, values] : v.valuesByIndex) {
        for (int32_t x : values) {
            Request r;
            r.settings.assign(top, 0);
            // In range because each index in valuesByIndex is also in settingIndexes and therefore
            // below top.
            r.settings[index] = x;
            r.Finish(true, true);
            r.description = "setting " + std::to_string(index) + " = " + std::to_string(x);
            differences += CompareAll(reference, r);
        }
    }
    // Each label in its string index, its near misses, a null entry.
    for (const auto& [index, labels] : v.labelsByIndex) {
        for (const std::string& label : labels) {
            // Despite its name this swaps the case of each letter: "Ab1" becomes "aB1". A label
            // without letters comes out unchanged and is simply tried again.
            std::string upper = label;
            for (char& c : upper)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)) == c
                                          ? std::tolower(static_cast<unsigned char>(c))
                                          : std::toupper(static_cast<unsigned char>(c)));
            // For the label "A4" this tries "A4", "A4x", "A", "a4" and a null entry. The size test
            // keeps an empty label from wrapping size() - 1 around.
            for (const std::string& s :
                 {label, label + "x", label.substr(0, label.size() ? label.size() - 1 : 0), upper,
                  std::string("\x01null")}) {
                Request r;
                r.settings.assign(top, 0);
                r.texts.assign(v.stringCount, "");
                r.texts[index] = s;
                r.Finish(true, true);
                r.description = "string " + std::to_string(index) + " = \"" + s + "\"";
                differences += CompareAll(reference, r);
            }
        }
    }
    EXPECT_EQ(differences, 0);
    std::printf("%d contexts x %zu keys (each also with high bits set): %d differences\n",
                contexts_, Model().ir.roots.size(), differences);
}

TEST_F(ReferenceComparison, RandomContexts) {
    ASSERT_FALSE(Model().diags->HasErrors()) << Model().diags->FormatAll();
    const ReferenceEvaluator reference(Model().ir);
    const Vocabulary v = Collect(Model().ir);
    const uint32_t top = v.settingIndexes.empty() ? 0 : *v.settingIndexes.rbegin() + 1;
    const std::vector<int32_t> values(v.values.begin(), v.values.end());
    const std::vector<int32_t> countries(v.countries.begin(), v.countries.end());
    // The fixed seed makes a failing round repeatable. Every choice draws from this one generator,
    // so adding, removing or moving a draw changes all contexts after it.
    std::mt19937 rng(20260131);
    int differences = 0;
    for (int round = 0; round < 1500; ++round) {
        // Host state outlasts a round: stored numbers stay for 50 rounds. Round 0 qualifies too,
        // so numbers are stored before the first comparison.
        if (round % 50 == 0) StorePrinterData(rng, v);
        if (round % 7 == 0) {
            KVZHost_SetLocaleCountry(std::to_string(countries[rng() % countries.size()]).c_str());
        }
        // Comes after the country step, so in a round where both apply, such as round 0, the
        // failure is what is set last.
        if (round % 97 == 0) KVZHost_FailLocale();
        Request r;
        const uint32_t counts[] = {0, top / 2, top, top + 1, 106, 120};
        // Three draws in four take one of the last four counts; the rest take 0 or top / 2, so
        // that some selectors find their setting missing.
        const uint32_t count = rng() % 4 ? counts[2 + rng() % 4] : counts[rng() % 2];
        r.settings.resize(count);
        for (uint32_t i = 0; i < count; ++i) {
            // An index that a selector reads gets one of its own compared values three times in
            // four; purely random numbers would hardly ever reach a case. Otherwise two thirds
            // come from the common pool and one third are arbitrary 32-bit patterns.
            const auto it = v.valuesByIndex.find(i);
            if (it != v.valuesByIndex.end() && rng() % 4) {
                auto at = it->second.begin();
                std::advance(at, rng() % it->second.size());
                r.settings[i] = *at;
            } else {
                r.settings[i] =
                    rng() % 3 ? values[rng() % values.size()] : static_cast<int32_t>(rng());
            }
        }
        // One time in three the string array may be shorter than the selectors need. The + 1
        // allows the full length and avoids a modulo by 0 when there are no string selectors.
        r.texts.resize(rng() % 3 ? v.stringCount : rng() % (v.stringCount + 1));
        for (uint32_t i = 0; i < r.texts.size(); ++i) {
            const auto it = v.labelsByIndex.find(i);
            if (it != v.labelsByIndex.end() && rng() % 4) {
                auto at = it->second.begin();
                std::advance(at, rng() % it->second.size());
                r.texts[i] = *at;
            } else {
                // Half of these are null entries, the others "", "A" or "AA".
                r.texts[i] = rng() % 2 ? std::string("\x01null") : std::string(rng() % 3, 'A');
            }
        }
        r.Finish(rng() % 16 != 0, rng() % 16 != 0);
        // Without a handle in about a third of the rounds, so that printer selectors are also
        // compared when there is no printer to ask.
        r.context.printer = rng() % 3 ? printer_ : nullptr;
        r.description = "random context " + std::to_string(round);
        differences += CompareAll(reference, r);
    }
    EXPECT_EQ(differences, 0);
    std::printf("%d contexts x %zu keys (each also with high bits set): %d differences\n",
                contexts_, Model().ir.roots.size(), differences);
}

}  // namespace
}  // namespace kvz::reliability
