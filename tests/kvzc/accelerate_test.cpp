// SPDX-License-Identifier: MIT
// The key index and the decision tables: what the compiler builds, that the
// engine gives with them exactly what it gives without them, and that a
// damaged accelerator is an error, never a read outside its arrays.
#include "accelerate.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/held_answers.h"
#include "kvzc_test_util.h"

namespace kvzc::test {
namespace {

// Filters, switches with every case kind, a key whose walk reads a setting
// on the way to its leaf without depending on it, and one that reads a
// string.
const char* const kDescription = R"(
database drv
keys 0x1001, 0x5001 = filter setting 28 {
    when 1 { 0x1001 = 21000, 29700 }
    when 2 {
        0x5001 = 5
        switch setting 52 {
            case 5: 0x1001 = 14800, 21000
            default: 0x1001 = 1, 2
        }
    }
    when 65535 { 0x1001 = 7 }
    when 3 { }
    when 2 { 0x1001 = 8 }
    0x1001 = 0, 0
}
key 0x1002 = switch setting 3 {
    case -2147483648..-5: 1
    case 2147483647: 2
    case 0: 3
    case 10..20: 4
    case 21, 15: 44
    default: 5
}
key 0x1003 = switch string 0 {
    case "a": 1
    default: 2
}
keys 0x1004, 0x5002 = group {
    switch setting 90 {
        case 1: 0x5002 = 1
    }
    0x1004 = 9
}
key 0x1005 = switch setting 7 {
    case 1: "one"
    case 2: bytes <01 02 03>
    case 3: "a text longer than sixteen characters"
}
)";

// The image with its accelerators and the same image without them.
struct Pair {
    // Members are destroyed in reverse order, so both views go before plain and compiled, the
    // images they were made from.
    std::unique_ptr<Compilation> compiled;
    Image plain;
    std::unique_ptr<ImageView> fast;
    std::unique_ptr<ImageView> slow;

    explicit Pair(const std::string& text) : compiled(MustCompileTestImage(text)) {
        // The copy is taken before stripping, so compiled->image keeps its accelerators while
        // plain loses them. Both views are made last, when the contents of the two images are
        // final.
        plain = compiled->image;
        StripAccelerators(plain);
        fast = std::make_unique<ImageView>(compiled->image);
        slow = std::make_unique<ImageView>(plain);
    }
};

// The outcome of one read, compared as a whole. Equality covers the entire buffer and not just the
// first size bytes, so a stray write past the answer on one side counts as a difference too.
struct Answer {
    int32_t result;
    uint32_t size;
    std::vector<uint8_t> bytes;
    bool operator==(const Answer&) const = default;
};

// Reads key twice, once into a 256-byte buffer and once as a size query. Size and buffer start
// from marker values, so two reads also differ when just one of them touches its outputs on an
// error.
Answer Read(const kvz::DataImage* image, uint32_t key, const std::vector<int32_t>& settings,
            const char* text = "a") {
    const char* strings[] = {text};
    const AccessContext c{
        nullptr, 0, 1, strings, settings.size(), settings.empty() ? nullptr : settings.data(),
        nullptr};
    Answer a{0, 0xDEADu, std::vector<uint8_t>(256, 0xEE)};
    a.result = kvz::ReadKey(image, key, &c, 256, a.bytes.data(), &a.size);
    uint32_t sized = 0xBEEFu;
    const int32_t sizeQuery = kvz::ReadKey(image, key, &c, 0, nullptr, &sized);
    // Sizes are compared only when the size query reports DB_MORE_DATA; after another result sized
    // may still hold its marker. For the text "one" both calls must say 8, four UTF-16 units with
    // the terminator.
    if (sizeQuery == DB_MORE_DATA && sized != a.size) a.result = 1000;  // the two calls disagree
    return a;
}

// Every table of the image: its header and its dimensions, decoded.
struct Table {
    kvz::DecisionTable header;
    std::vector<kvz::DecisionDim> dims;
};
// Entries run parallel to rootKeys. A nonzero entry is the position of the table's header counted
// from one, and the dimension records follow it directly: for entry 1 the header is records[0] and
// the first dimension records[1].
std::vector<Table> TablesOf(const Image& im) {
    std::vector<Table> out;
    if (!im.decisions) return out;
    for (uint32_t e : im.decisions->entryTables) {
        if (e == 0) continue;
        Table t{kvz::TableOf(im.decisions->records[e - 1]), {}};
        for (uint32_t i = 0; i < t.header.dimCount; ++i)
            t.dims.push_back(kvz::DimOf(im.decisions->records[e + i]));
        out.push_back(std::move(t));
    }
    return out;
}

// Values worth trying for every setting: the breakpoints of every table and
// their neighbours, and the ends of the range.
std::vector<int32_t> InterestingValues(const Image& im) {
    // The values are gathered in 64 bits because the neighbours of INT32_MIN and INT32_MAX would
    // overflow an int32_t. The set drops duplicates, and the seven fixed values keep the result
    // from being empty.
    std::set<int64_t> values = {INT32_MIN, INT32_MIN + 1, -1, 0, 1, INT32_MAX - 1, INT32_MAX};
    if (im.decisions) {
        for (const Table& t : TablesOf(im)) {
            for (const kvz::DecisionDim& d : t.dims) {
                // For a searched dimension span is a marker and not a width, so low + span would
                // mean nothing. Its values come from the breakpoints below.
                if (d.span == kvz::kSearchedDimension) continue;
                // Takes both ends of the mapped range with their neighbours: low 1 and span 3 give
                // 0, 1, 2 and 3, 4, 5. The loop after it fills in the values between the ends.
                for (int64_t v : {int64_t{d.low}, int64_t{d.low} + d.span})
                    for (int64_t n = v - 1; n <= v + 1; ++n) values.insert(n);
                for (uint32_t o = 0; o <= d.span; ++o) values.insert(int64_t{d.low} + o);
            }
        }
        for (int32_t b : im.decisions->breakpoints)
            for (int64_t n = int64_t{b} - 1; n <= int64_t{b} + 1; ++n) values.insert(n);
    }
    std::vector<int32_t> out;
    // Neighbours that fell outside the 32-bit range, such as INT32_MIN - 1, are dropped here, so
    // the cast cannot change a value.
    for (int64_t v : values)
        if (v >= INT32_MIN && v <= INT32_MAX) out.push_back(static_cast<int32_t>(v));
    return out;
}

// Every key of the image under many contexts: the same answer, byte for
// byte, with and without the accelerators.
void ExpectSameAnswers(const Pair& p, uint32_t contexts, uint32_t settingCount) {
    const Image& im = p.compiled->image;
    const std::vector<int32_t> values = InterestingValues(im);
    // A fixed seed repeats the same contexts on each run, so the context number in a failure
    // message is enough to reproduce it.
    std::mt19937 random(20261218);
    std::uniform_int_distribution<size_t> pick(0, values.size() - 1);
    for (uint16_t key : im.rootKeys) {
        for (uint32_t n = 0; n < contexts; ++n) {
            std::vector<int32_t> settings(settingCount);
            // Every setting is drawn, including those the key never reads, so an answer that
            // wrongly depends on one of them shows up.
            for (int32_t& s : settings) s = values[pick(random)];
            // "a" matches the string case of key 0x1003 and "b" falls to its default.
            const char* text = n % 2 ? "a" : "b";
            ASSERT_EQ(Read(p.fast->get(), key, settings, text),
                      Read(p.slow->get(), key, settings, text))
                << "key 0x" << std::hex << key << " context " << std::dec << n;
        }
        // Too few settings for what the walk may read, and none at all.
        for (uint32_t count : {0u, 4u, 29u, 53u, 90u}) {
            // The counts sit at the edges of what the walks read: 29 settings just include setting
            // 28 and 53 just include setting 52, while 90 stop one short of setting 90. The value
            // 2 sends the filter into the branch that goes on to read setting 52.
            std::vector<int32_t> settings(count, 2);
            ASSERT_EQ(Read(p.fast->get(), key, settings), Read(p.slow->get(), key, settings))
                << "key 0x" << std::hex << key << " with " << std::dec << count << " settings";
        }
    }
}

TEST(KvzcAccelerate, TablesAnswerAsTheWalkDoes) {
    const Pair p(kDescription);
    // Without this check a compiler that built no tables would pass, since the comparison would
    // then run the plain walk on both sides.
    ASSERT_TRUE(p.compiled->image.decisions.has_value());
    ExpectSameAnswers(p, 3000, 100);
}

// The held table of key at its RootIndex position, or 0.
uint32_t HeldHeader(const Image& im, uint16_t key) {
    // 0 stands for three cases alike: no such key, no held answers in the image, or none for this
    // key. Other values count records from one, so the header itself is at records[value - 1].
    for (size_t i = 0; i < im.rootKeys.size(); ++i)
        if (im.rootKeys[i] == key && im.held) return im.held->entryHeld[i];
    return 0;
}

TEST(KvzcAccelerate, HeldCellsHoldTheShortAnswersAndLeaveTheRestToTheTable) {
    const Pair p(kDescription);
    const Image& im = p.compiled->image;
    ASSERT_TRUE(im.held.has_value());
    // The full range of setting 3 is searched, not mapped: no held cells.
    EXPECT_EQ(HeldHeader(im, 0x1002), 0u);
    // The held cells are read directly and not through ReadKey, which would fall back to the table
    // or the walk and hide a cell that declines to answer.
    const uint32_t header = HeldHeader(im, 0x1005);
    ASSERT_NE(header, 0u);
    struct Case {
        int32_t value;
        int32_t result;
        std::vector<uint8_t> bytes;
    };
    const std::vector<Case> cases = {
        {1, DB_OK, {'o', 0, 'n', 0, 'e', 0, 0, 0}},  // with its terminator
        {2, DB_OK, {1, 2, 3}},
        {3, kvz::kNoDecision, {}},  // 74 bytes: the table and the leaf answer
        {0, DB_NOT_FOUND, {}},
        {INT32_MIN, DB_NOT_FOUND, {}},
        {INT32_MAX, DB_NOT_FOUND, {}},
    };
    for (const Case& c : cases) {
        // Eight settings are the fewest that include setting 7, the one key 0x1005 switches on.
        std::vector<int32_t> settings(8, 0);
        settings[7] = c.value;
        const AccessContext context{nullptr, 0, 0, nullptr, 8, settings.data(), nullptr};
        std::vector<uint8_t> buffer(32, 0xEE);
        uint32_t size = 0xBEEF;
        const int32_t r =
            kvz::ReadHeldAnswer(p.fast->get(), header, &context,
                                static_cast<uint32_t>(buffer.size()), buffer.data(), &size);
        EXPECT_EQ(r, c.result) << c.value;
        // Only a stored answer has a size and bytes to check; the other results end here.
        if (r != DB_OK) continue;
        ASSERT_EQ(size, c.bytes.size()) << c.value;
        EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + size), c.bytes);
        // The longest stored answer here has 8 bytes and the buffer 32, so this index is always
        // inside it and must still hold the fill byte.
        EXPECT_EQ(buffer[size], 0xEE) << "nothing written past the answer";
        // The size protocol of a stored leaf: no buffer, or one byte short.
        uint32_t sized = 0;
        // The capacity of 100 would be ample, so it is the null buffer alone that turns this call
        // into a size query.
        EXPECT_EQ(kvz::ReadHeldAnswer(p.fast->get(), header, &context, 100, nullptr, &sized),
                  DB_MORE_DATA);
        EXPECT_EQ(sized, size);
        EXPECT_EQ(
            kvz::ReadHeldAnswer(p.fast->get(), header, &context, size - 1, buffer.data(), &sized),
            DB_MORE_DATA);
    }
    // A context too short for the walk's settings leaves it to the walk.
    std::vector<int32_t> seven(7, 1);
    const AccessContext shortContext{nullptr, 0, 0, nullptr, 7, seven.data(), nullptr};
    uint32_t size = 0;
    EXPECT_EQ(kvz::ReadHeldAnswer(p.fast->get(), header, &shortContext, 0, nullptr, &size),
              kvz::kNoDecision);
}

TEST(KvzcAccelerate, EveryCombinationOfClassesOfTheFilterKey) {
    const Pair p(kDescription);
    // The papers lie on and beside the filter's guards 1, 2, 3 and 65535, and the values of
    // setting 52 on and beside its case 5. All 55 pairs are read for both keys, where random
    // contexts might miss a rare one.
    for (int32_t paper : {INT32_MIN, -1, 0, 1, 2, 3, 4, 65534, 65535, 65536, INT32_MAX}) {
        for (int32_t v52 : {INT32_MIN, 4, 5, 6, INT32_MAX}) {
            std::vector<int32_t> settings(100, 0);
            settings[28] = paper;
            settings[52] = v52;
            for (uint32_t key : {0x1001u, 0x5001u})
                EXPECT_EQ(Read(p.fast->get(), key, settings), Read(p.slow->get(), key, settings))
                    << std::hex << key << std::dec << " paper " << paper << " 52 = " << v52;
        }
    }
}

TEST(KvzcAccelerate, WhichKeysGetATableAndWhy) {
    auto c = MustCompileTestImage(kDescription);
    const Image& im = c->image;
    ASSERT_TRUE(im.decisions.has_value());
    // Gives 0 for a key that is absent as well as for one without a table, so a nonzero result
    // proves both that the key exists and that it has a table.
    auto tableOf = [&](uint32_t key) {
        for (size_t i = 0; i < im.rootKeys.size(); ++i)
            if (im.rootKeys[i] == key) return im.decisions->entryTables[i];
        return 0u;
    };
    EXPECT_NE(tableOf(0x1001), 0u);
    EXPECT_NE(tableOf(0x1002), 0u);
    EXPECT_NE(tableOf(0x1005), 0u);
    EXPECT_EQ(tableOf(0x1003), 0u);  // a string switch
    // This must stop the test on failure, because the lookup below subtracts one from the entry
    // and would index far outside the records for 0.
    ASSERT_NE(tableOf(0x1004), 0u);
    // 0x1004's walk reads setting 90 but its answer does not depend on it:
    // no dimension, one cell, and the table needs 91 settings.
    const kvz::DecisionTable t = kvz::TableOf(im.decisions->records[tableOf(0x1004) - 1]);
    EXPECT_EQ(t.dimCount, 0u);
    // Settings count from zero, so reading setting 90 takes 91 of them. A shorter context has to
    // go to the walk, which reports the missing setting.
    EXPECT_EQ(t.settingsNeeded, 91u);
    // Checked fatally before the first element is used below.
    ASSERT_EQ(c->acceleration.untabled.size(), 1u);
    EXPECT_EQ(c->acceleration.untabled[0].first, 0x1003);
    EXPECT_NE(c->acceleration.untabled[0].second.find("string"), std::string::npos);
    EXPECT_NE(AccelerationText(c->acceleration).find("0x1003: "), std::string::npos);
}

TEST(KvzcAccelerate, LimitsLeaveKeysToTheWalk) {
    auto c = MustCompileTestImage(kDescription);
    Image im = c->image;
    AccelerationLimits tight;
    // Key 0x1001 needs more than this: setting 28 separates at least 1, 2, 65535 and the rest, and
    // setting 52 separates 5 from the rest, which makes 8 combinations.
    tight.maxCellsPerKey = 4;
    const AccelerationReport r = Accelerate(im, tight);
    bool found = false;
    // The reason text is checked as well as the key, so a key left out for some other cause does
    // not satisfy the test.
    for (const auto& [key, why] : r.untabled)
        if (key == 0x1001) found = why.find("more than 4 cells") != std::string::npos;
    EXPECT_TRUE(found) << AccelerationText(r);
    // The image stays correct.
    Image plain = im;
    StripAccelerators(plain);
    const ImageView fast(im), slow(plain);
    // With every setting at 1 the filter takes its first guard, so the read reaches a stored
    // answer and not an error on both sides.
    std::vector<int32_t> settings(100, 1);
    EXPECT_EQ(Read(fast.get(), 0x1001, settings), Read(slow.get(), 0x1001, settings));
}

TEST(KvzcAccelerate, TheModelsKeysAreFoundWithOneProbe) {
    std::vector<SourceFile> files;
    for (const char* f : {"data/root.kvz", "data/drv.kvz", "data/drv_tables.kvz", "data/lm.kvz",
                          "data/mnt.kvz", "data/pa.kvz", "data/sm.kvz"})
        files.push_back(SourceFile{f, ReadSource(f)});
    auto c = Compile(std::move(files));
    ASSERT_TRUE(c->ok()) << c->diags.FormatAll();
    ASSERT_TRUE(c->image.keyIndex.has_value());
    EXPECT_EQ(c->image.keyIndex->probeLimit, 1u);
    // In the fewest slots an index may have: the least power of two that is
    // at least twice the keys.
    size_t fewest = 1;
    while (fewest < 2 * c->image.rootKeys.size()) fewest *= 2;
    // For 300 keys, for example, the loop above would stop at 1024, the first power of two not
    // below 600.
    EXPECT_EQ(c->image.keyIndex->slots.size(), fewest);
    // Every key is in its slot, and the slots hold nothing else.
    uint32_t used = 0;
    // 0 marks an empty slot, and other values number the root entries from one.
    for (uint16_t s : c->image.keyIndex->slots) used += s != 0;
    EXPECT_EQ(used, c->image.rootKeys.size());
}

TEST(KvzcAccelerate, CrowdedKeysProbeFurtherAndStillFindEveryKey) {
    // 300 keys in one data base, spaced so that a multiplicative hash
    // crowds them; whatever probe limit the compiler settles for, every key
    // and every absent key between them answers as the scan does.
    std::string text = "database lm\n";
    // The keys run from 0x2001 to 0x2F30 in steps of 13, and each answers its own number i, so a
    // lookup that lands on a neighbouring key gives a visibly wrong value.
    for (uint32_t i = 0; i < 300; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "key 0x%04X = %u\n", 0x2001 + i * 13, i);
        text += line;
    }
    const Pair p(text);
    ASSERT_TRUE(p.compiled->image.keyIndex.has_value());
    // The range goes past the last key to 0x2FFF, so it covers the absent keys in the gaps and
    // those after the end. The answers are constants, so no settings are needed.
    for (uint32_t key = 0x2001; key <= 0x2FFF; ++key)
        ASSERT_EQ(Read(p.fast->get(), key, {}), Read(p.slow->get(), key, {})) << std::hex << key;
}

TEST(KvzcAccelerate, DimensionsTooWideForAMapAreSearched) {
    // Key 0x1002's breakpoints run from INT32_MIN to INT32_MAX; with a
    // narrow span limit the filter's setting 28 is searched as well.
    uint32_t searchedBefore = 0;
    // The order matters: the wide limit comes first, so that the second pass can show that more
    // dimensions are searched than before.
    for (uint32_t maxSpan : {4096u, 0u}) {
        auto c = MustCompileTestImage(kDescription);
        AccelerationLimits limits;
        limits.maxSpan = maxSpan;
        // The image was already accelerated when it was compiled; this call builds the
        // accelerators again under the narrower or wider limit.
        Accelerate(c->image, limits);
        uint32_t searched = 0, dims = 0;
        for (const Table& t : TablesOf(c->image)) {
            for (const kvz::DecisionDim& dim : t.dims) {
                searched += dim.span == kvz::kSearchedDimension;
                ++dims;
            }
        }
        // 0x1002's setting and the guards 1 to 65535 are searched at once;
        // with no map allowed every dimension is searched.
        EXPECT_GT(searched, searchedBefore) << maxSpan;
        if (maxSpan == 0) {
            EXPECT_EQ(searched, dims);
        }
        searchedBefore = searched;
        Image plain = c->image;
        StripAccelerators(plain);
        const ImageView fast(c->image), slow(plain);
        for (int32_t v : InterestingValues(c->image)) {
            // One value can drive settings 3 and 28 together because none of these keys reads
            // both. The 5 left in setting 52 selects its case when the paper is 2.
            std::vector<int32_t> settings(100, 5);
            settings[3] = v;
            settings[28] = v;
            for (uint32_t key : {0x1001u, 0x1002u, 0x5001u})
                ASSERT_EQ(Read(fast.get(), key, settings), Read(slow.get(), key, settings))
                    << std::hex << key << std::dec << " " << v;
        }
    }
}

TEST(KvzcAccelerate, SameDescriptionSameAccelerators) {
    // Two separate compilations are compared whole, so an order that varied from one build to the
    // next would fail here.
    EXPECT_TRUE(MustCompileTestImage(kDescription)->image ==
                MustCompileTestImage(kDescription)->image);
}

// ---- damaged accelerators -----------------------------------------------------

class DamagedAccelerators : public ::testing::Test {
  protected:
    void SetUp() override {
        compiled_ = MustCompileTestImage(kDescription);
        view_ = std::make_unique<ImageView>(compiled_->image);
        // This copies only the view structure, whose pointers still lead to arrays kept alive by
        // compiled_ and view_. A test therefore damages its own copy by changing counts, or by
        // pointing it at altered copies of the arrays.
        image_ = *view_->get();
        settings_.assign(100, 0);
        // Paper 2 with setting 52 at 5 leads key 0x1001 through both of its settings to a stored
        // answer, so damage in either dimension lies on the path of the read.
        settings_[28] = 2;
        settings_[52] = 5;
    }
    int32_t ReadWith(const kvz::DataImage& image, uint32_t key) {
        return Read(&image, key, settings_).result;
    }
    std::unique_ptr<Compilation> compiled_;
    std::unique_ptr<ImageView> view_;
    kvz::DataImage image_{};
    std::vector<int32_t> settings_;
};

TEST_F(DamagedAccelerators, KeyIndexFieldsOutOfTheirBoundsAreErrors) {
    // The undamaged image must answer first; otherwise the errors below could have another cause.
    EXPECT_EQ(ReadWith(image_, 0x1001), DB_OK);
    kvz::DataImage notPowerOfTwo = image_;
    notPowerOfTwo.keyIndex.slotCount = 3;
    EXPECT_EQ(ReadWith(notPowerOfTwo, 0x1001), DB_ERROR);
    kvz::DataImage none = image_;
    none.keyIndex.slotCount = 0;
    EXPECT_EQ(ReadWith(none, 0x1001), DB_ERROR);
    // A shift out of range and a huge probe limit stay inside the slots.
    kvz::DataImage wild = image_;
    wild.keyIndex.slotBits = 200;
    wild.keyIndex.probeLimit = 0xFFFFFFFFu;
    const int32_t r = ReadWith(wild, 0x1001);
    // The changed shift may start the probe at another slot, so finding the key and missing it are
    // both acceptable. What matters is that the read ends with one of these two results.
    EXPECT_TRUE(r == DB_OK || r == DB_UNDEFINED_KEY) << r;
}

TEST_F(DamagedAccelerators, ASlotNamingAnEntryBeyondTheIndexIsAnError) {
    std::vector<uint16_t> slots(image_.keyIndex.slots.get(),
                                image_.keyIndex.slots + image_.keyIndex.slotCount);
    for (uint16_t& s : slots)
        if (s != 0) s = static_cast<uint16_t>(image_.rootCount + 1);
    kvz::DataImage damaged = image_;
    // The slots are changed in place further down, so this pointer stays good for the second kind
    // of damage as well.
    damaged.keyIndex.slots = slots.data();
    EXPECT_EQ(ReadWith(damaged, 0x1001), DB_ERROR);
    // A slot naming another key's entry finds nothing: the index never
    // answers with an entry whose key differs.
    for (uint16_t& s : slots)
        if (s != 0) s = 1;
    const uint16_t first = image_.rootKeys[0];
    for (uint16_t key : {uint16_t{0x1001}, uint16_t{0x1002}, uint16_t{0x1005}}) {
        // Slot value 1 is correct for the first key itself, so that key would be found and is left
        // out.
        if (key != first) {
            EXPECT_EQ(ReadWith(damaged, key), DB_UNDEFINED_KEY) << std::hex << key;
        }
    }
}

TEST_F(DamagedAccelerators, TableReferencesOutsideTheirArraysAreErrors) {
    const Image::Decisions& d = *compiled_->image.decisions;
    // Headers and dimension records of every table, by position.
    std::vector<bool> isHeader(d.records.size(), false);
    // Headers and dimension records share one array and one record type. Marking the headers is
    // the only way to tell them apart, and every unmarked record is treated as a dimension.
    for (uint32_t e : d.entryTables)
        if (e != 0) isHeader[e - 1] = true;
    using Records = std::vector<kvz::DecisionRecord>;
    // Decodes each header, lets change alter it and encodes it again, so a case can name the field
    // it damages without knowing the record layout.
    auto eachHeader = [&isHeader](Records& r, auto change) {
        for (size_t i = 0; i < r.size(); ++i) {
            if (!isHeader[i]) continue;
            kvz::DecisionTable t = kvz::TableOf(r[i]);
            change(t);
            r[i] = kvz::MakeTableRecord(t);
        }
    };
    auto eachDim = [&isHeader](Records& r, auto change) {
        for (size_t i = 0; i < r.size(); ++i) {
            if (isHeader[i]) continue;
            kvz::DecisionDim m = kvz::DimOf(r[i]);
            change(m);
            r[i] = kvz::MakeDimRecord(m);
        }
    };
    struct Case {
        const char* what;
        std::function<void(kvz::DecisionTables&, Records&, std::vector<uint16_t>&,
                           std::vector<kvz::DbNode>&)>
            damage;
    };
    const std::vector<Case> cases = {
        {"a header beyond the records",
         [](kvz::DecisionTables& t, Records&, auto&, auto&) { t.recordCount = 0; }},
        {"dimensions beyond the records",
         [&](kvz::DecisionTables&, Records& r, auto&, auto&) {
             // The count lies near the top of the 32-bit range on purpose: a bound check that
             // added a position to it in 32 bits could wrap round to a small number and pass.
             eachHeader(r, [](kvz::DecisionTable& t) { t.dimCount = 0xFFFFFFF0u; });
         }},
        {"class map or breakpoint slice beyond its array",
         [&](kvz::DecisionTables&, Records& r, auto&, auto&) {
             // Adding 256 to this offset in 32 bits gives 0, so the check must hold for sums that
             // wrap as well.
             eachDim(r, [](kvz::DecisionDim& m) { m.mapOffset = 0xFFFFFF00u; });
         }},
        {"a dimension on a setting the table does not cover",
         [&](kvz::DecisionTables&, Records& r, auto&, auto&) {
             eachDim(r, [](kvz::DecisionDim& m) { m.setting = 0xFFFF; });
         }},
        {"a class beyond its class count",
         [&](kvz::DecisionTables&, Records& r, auto&, auto&) {
             // With a single class only class 0 is valid, so a setting value that falls in any
             // other class must be refused.
             eachDim(r, [](kvz::DecisionDim& m) { m.classCount = 1; });
         }},
        {"cells beyond the cell array",
         [&](kvz::DecisionTables&, Records& r, auto&, auto&) {
             eachHeader(r, [](kvz::DecisionTable& t) { t.firstCell = 0xFFFFFFF0u; });
         }},
        {"a cell count smaller than the classes reach",
         [&](kvz::DecisionTables&, Records& r, auto&, auto&) {
             eachHeader(r, [](kvz::DecisionTable& t) { t.cellCount = 1; });
         }},
        {"no cells at all for a table without dimensions",
         [&](kvz::DecisionTables& t, Records& r, auto&, auto&) {
             // The header agrees with itself here: no dimensions and one cell at position 0. The
             // fault lies in the array's own count, set to 0 below, which leaves even that single
             // cell outside.
             eachHeader(r, [](kvz::DecisionTable& h) {
                 h.dimCount = 0;
                 h.firstCell = 0;
                 h.cellCount = 1;
             });
             t.cellCount = 0;
         }},
        {"a cell naming an answer beyond the answers",
         [](kvz::DecisionTables&, Records&, std::vector<uint16_t>& cells, auto&) {
             for (auto& x : cells) x = 0xFFFF;
         }},
        {"an answer that is no leaf of the key",
         [](kvz::DecisionTables&, Records&, auto&, std::vector<kvz::DbNode>& answers) {
             for (auto& x : answers) x = kvz::MakeNode(kvz::NK_GROUP, 0, 0, 0);
         }},
    };
    for (const Case& c : cases) {
        // Each case starts from fresh copies, so damage does not carry over from one case to the
        // next.
        Records records = d.records;
        std::vector<uint16_t> cells = d.cells;
        std::vector<kvz::DbNode> answers = d.answers;
        kvz::DataImage damaged = image_;
        c.damage(damaged.decisions, records, cells, answers);
        // The pointers are set after the damage is done, so they stay right even if a case makes a
        // vector move its storage.
        damaged.decisions.records = records.data();
        damaged.decisions.cells = cells.data();
        damaged.decisions.answers = answers.data();
        EXPECT_EQ(ReadWith(damaged, 0x1001), DB_ERROR) << c.what;
    }
}

TEST_F(DamagedAccelerators, HeldReferencesOutsideTheirArraysAreErrors) {
    const Image::Held& h = *compiled_->image.held;
    const uint32_t header = HeldHeader(compiled_->image, 0x1005);
    ASSERT_NE(header, 0u);
    // Setting 7 at 1 selects the held text "one". At 0 the key would answer DB_NOT_FOUND and the
    // sound image could not give DB_OK below.
    settings_[7] = 1;
    // Checks the held arrays as a whole, without a key or settings. Each case must fail this check
    // and the read alike, so the two stay in agreement about what counts as damage.
    auto sound = [](const kvz::DataImage& im) {
        const kvz::HeldAnswers& t = im.held;
        return kvz::HeldAnswersSound(t.entryHeld, im.rootCount, t.records, t.recordCount, t.steps,
                                     t.stepCount, t.answers, t.answerCount);
    };
    EXPECT_TRUE(sound(image_));
    EXPECT_EQ(ReadWith(image_, 0x1005), DB_OK);
    using Records = std::vector<kvz::DecisionRecord>;
    struct Case {
        const char* what;
        std::function<void(kvz::HeldAnswers&, Records&, std::vector<kvz::HeldAnswer>&)> damage;
    };
    const std::vector<Case> cases = {
        {"a header beyond the records",
         [&](kvz::HeldAnswers& t, Records&, auto&) { t.recordCount = header - 1; }},
        {"dimensions beyond the records",
         [&](kvz::HeldAnswers&, Records& r, auto&) { r[header - 1].words[1] = 0xFFFFFFF0u; }},
        {"a dimension on a setting the table does not cover",
         [&](kvz::HeldAnswers&, Records& r, auto&) { r[header].words[0] = 0xFFFF; }},
        {"steps beyond the step array",
         [&](kvz::HeldAnswers&, Records& r, auto&) { r[header].words[3] = 0xFFFFFFF0u; }},
        {"a last step beyond the step array",
         [&](kvz::HeldAnswers&, Records& r, auto&) { r[header].words[2] = 0xFFFFFFF0u; }},
        {"a cell count smaller than the steps reach",
         [&](kvz::HeldAnswers&, Records& r, auto&) { r[header - 1].words[3] = 1; }},
        {"cells beyond the answers",
         [&](kvz::HeldAnswers&, Records& r, auto&) { r[header - 1].words[2] = 0xFFFFFFF0u; }},
        {"a size longer than a cell holds",
         [](kvz::HeldAnswers&, Records&, std::vector<kvz::HeldAnswer>& a) {
             // Cells whose size is already above kHeldBytes are left alone. The others get the
             // smallest size that no longer fits, which tests the exact limit.
             for (auto& x : a)
                 if (x.size <= kvz::kHeldBytes) x.size = kvz::kHeldBytes + 1;
         }},
    };
    for (const Case& c : cases) {
        Records records = h.records;
        std::vector<kvz::HeldAnswer> answers = h.answers;
        kvz::DataImage damaged = image_;
        c.damage(damaged.held, records, answers);
        damaged.held.records = records.data();
        damaged.held.answers = answers.data();
        EXPECT_EQ(ReadWith(damaged, 0x1005), DB_ERROR) << c.what;
        EXPECT_FALSE(sound(damaged)) << c.what;
    }
}

TEST_F(DamagedAccelerators, AContextTooShortForTheTableTakesTheWalk) {
    // The walk of 0x1004 reads setting 90: with 90 settings it reports the
    // missing setting, although the table would have an answer.
    std::vector<int32_t> short90(90, 0);
    // 90 settings are numbers 0 to 89, so setting 90 is the first one missing.
    EXPECT_EQ(Read(&image_, 0x1004, short90).result, DB_NO_SETTING);
    std::vector<int32_t> full(91, 0);
    EXPECT_EQ(Read(&image_, 0x1004, full).result, DB_OK);
    // With no settings at all the filter cannot read setting 28, so the missing setting is
    // reported before any guard is compared.
    EXPECT_EQ(Read(&image_, 0x1001, {}).result, DB_NO_SETTING);
}

}  // namespace
}  // namespace kvzc::test
