// SPDX-License-Identifier: MIT
// The print modes of the model agree with themselves: the quality and
// direction lists of the option trees, the print-mode records of key 0x101E,
// the resolutions of key 0x1008 and the mode run that the raster set (key
// 0x1019) sends describe the same combinations with the same values.
#include <algorithm>
#include <set>
#include <tuple>

#include "model_access.h"

namespace kvz::model_test {
namespace {

// Cross-checks the answers of several keys of the built-in data base against each other, so that
// most expectations come from another answer rather than from a stored listing. One sweep of key
// 0x101E finds the combinations that have a record. The fixture keeps that list and shares it
// between the tests, which compare it with the option lists, the resolutions and the bytes of the
// raster set. Fixed tables and small formulas in the tests pin down the values inside the records
// themselves.
constexpr uint32_t kRecordSize = 192;

// Every combination that has a print-mode record, found by asking key 0x101E
// over the whole range the selectors could hold.
std::vector<Mode> ModesWithRecords() {
    std::vector<Mode> out;
    // The sweep goes one step beyond the accepted values on both sides, qualities 0 to 6 and
    // directions 0 to 3. A stray record at quality 6 or direction 3 is therefore collected, and
    // the range checks on the collected modes then report it.
    for (int32_t s4 : InkSets())
        for (int32_t s9 : Colours())
            for (int32_t s5 : Media())
                for (int32_t s8 = 0; s8 <= 6; ++s8)
                    for (int32_t s6 = 0; s6 <= 3; ++s6) {
                        Mode m{s4, s9, s5, s8, s6};
                        Settings s = ModeSettings(m);
                        Answer a = Ask(0x101E, s);
                        if (a.ok()) {
                            out.push_back(m);
                        } else {
                            // A combination without a record must fail in exactly this way.
                            // Another error is reported here, but the combination is still left
                            // out of the list and the sweep goes on.
                            EXPECT_EQ(a.result, DB_NOT_FOUND) << Describe(m);
                        }
                    }
    return out;
}

// Word 0 of each item record is the quality value. Setting 8 is left at 0 because the list is what
// offers its values.
std::vector<int32_t> Qualities(int32_t s4, int32_t s9, int32_t s5) {
    Settings s{{4, s4}, {9, s9}, {5, s5}, {81, 0}};
    Answer a = Ask(0x1016, s);
    EXPECT_EQ(a.result, DB_OK) << s4 << "/" << s9 << "/" << s5;
    return RecordWords(a, 0);
}

std::string TableFileName() {
    Settings s;
    Answer a = Ask(0x1042, s);
    EXPECT_EQ(a.result, DB_OK);
    std::string name;
    // The answer holds two-byte characters, low byte first, of which only the low byte is kept.
    // The loop ends at the first unit with a zero low byte or when fewer than two bytes remain, so
    // an unterminated answer is not read past its end.
    for (size_t i = 0; i + 2 <= a.bytes.size() && a.bytes[i] != 0; i += 2)
        name += static_cast<char>(a.bytes[i]);
    return name;
}

// The resolutions of a print mode: by ink set and quality.
std::vector<uint16_t> Resolutions(int32_t s4, int32_t s8) {
    // The four values stand in the order of the record's half words at bytes 18, 20, 22 and 24.
    // This is the one case where they differ; elsewhere a single number fills all four, for
    // example 360 for ink set 6 at quality 2 and 180 for quality 5 of both sets.
    if (s4 == 4 && s8 == 1) return {720, 720, 1440, 720};
    // Stays 0 for an ink set other than 4 or 6, so a record of a further ink set matches only if
    // its resolutions are zero.
    uint16_t r = 0;
    if (s4 == 4) r = s8 == 2 ? 720 : (s8 == 5 ? 180 : 360);
    if (s4 == 6) r = s8 == 1 ? 720 : (s8 == 5 ? 180 : 360);
    return {r, r, r, r};
}

class PrintModes : public ::testing::Test {
  protected:
    void SetUp() override { KVZHost_ResetAll(); }
    static const std::vector<Mode>& Modes() {
        // Built once, on the first call, and reused by the later tests because the sweep asks for
        // several hundred combinations or more. A failed expectation inside the sweep is reported
        // under whichever test calls first.
        static const std::vector<Mode> modes = ModesWithRecords();
        return modes;
    }
};

// How many combinations the option trees offer: for every ink set, colour
// and medium, each quality its quality list names with each direction its
// direction list offers (the list's first entry, the usual direction 3,
// aside).
size_t OfferedModes() {
    size_t offered = 0;
    for (int32_t s4 : InkSets())
        for (int32_t s9 : Colours())
            for (int32_t s5 : Media())
                for (int32_t s8 : Qualities(s4, s9, s5)) {
                    // Direction is 0 here because the direction list is the thing being asked for.
                    Settings s = ModeSettings({s4, s9, s5, s8, 0});
                    const auto directions = RecordWords(Ask(0x1014, s), 0);
                    // The size is unsigned, so subtracting 1 from an empty list would wrap to a
                    // huge count; the test skips that case. A list of 3, 2, 1 adds two modes.
                    if (!directions.empty()) offered += directions.size() - 1;
                }
    return offered;
}

TEST_F(PrintModes, RowsCoverExactlyTheQualitiesOfEachMediumAndInkSet) {
    // An empty sweep has to stop the test here, since the loop over the modes would otherwise
    // check nothing.
    ASSERT_FALSE(Modes().empty());
    // Compares only the totals. Equal totals could still hide different members, so the qualities
    // are compared list by list below, and the directions in
    // DirectionsAndResolutionsMatchTheRecords.
    EXPECT_EQ(Modes().size(), OfferedModes());

    // (4, 9, 5) -> qualities with a record; (4, 5, 8) -> directions, per colour.
    std::map<std::tuple<int32_t, int32_t, int32_t>, std::set<int32_t>> qualities;
    std::map<std::tuple<int32_t, int32_t, int32_t>, std::map<int32_t, std::set<int32_t>>> dirs;
    for (const Mode& m : Modes()) {
        EXPECT_TRUE(m.s6 == 1 || m.s6 == 2) << Describe(m);
        EXPECT_TRUE(m.s8 >= 1 && m.s8 <= 5) << Describe(m);
        qualities[{m.s4, m.s9, m.s5}].insert(m.s8);
        dirs[{m.s4, m.s5, m.s8}][m.s9].insert(m.s6);
    }
    // Collects each distinct quality list once, however many combinations share it, for the count
    // at the end of the loop.
    std::set<std::vector<int32_t>> differentLists;
    for (int32_t s4 : InkSets())
        for (int32_t s9 : Colours())
            for (int32_t s5 : Media()) {
                const std::vector<int32_t> listed = Qualities(s4, s9, s5);
                differentLists.insert(listed);
                EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));
                EXPECT_GE(listed.size(), 1u);
                EXPECT_LE(listed.size(), 4u);
                // Indexing creates an empty set for a combination without records, so the
                // comparison below fails with a readable message. The set iterates in ascending
                // order without duplicates, so equality also requires the listed qualities to be
                // ascending and unique.
                const std::set<int32_t>& rows = qualities[{s4, s9, s5}];
                EXPECT_EQ(std::vector<int32_t>(rows.begin(), rows.end()), listed)
                    << "ink set " << s4 << ", colour " << s9 << ", medium " << s5;
            }
    EXPECT_EQ(differentLists.size(), 10u);

    // A (4, 5, 8) combination offers the same directions in colour and in
    // greyscale wherever both list the quality.
    for (const auto& [combination, byColour] : dirs) {
        // A quality that only one colour mode has leaves a single entry and is not compared. With
        // two entries, the colour values have to be 0 and 1, because at() throws for a missing
        // key.
        if (byColour.size() == 2) {
            EXPECT_EQ(byColour.at(0), byColour.at(1))
                << std::get<0>(combination) << "/" << std::get<1>(combination) << "/"
                << std::get<2>(combination);
        }
    }
}

TEST_F(PrintModes, NoRecordOutsideTheListedCombinations) {
    struct Case {
        const char* what;
        Settings settings;
    };
    // Each case changes one setting of the combination 4=4, 9=0, 5=1, 8=2, 6=1, which has a record
    // when setting 81 is 0. The missing answer is thus due to that one setting. The cases that
    // don't name 81 get 0 from Settings.
    Case cases[] = {
        {"print-mode variant 1", Settings{{4, 4}, {9, 0}, {5, 1}, {8, 2}, {6, 1}, {81, 1}}},
        {"a medium outside the media list", Settings{{4, 4}, {9, 0}, {5, 278}, {8, 2}, {6, 1}}},
        {"an ink set of 5", Settings{{4, 5}, {9, 0}, {5, 1}, {8, 2}, {6, 1}}},
        {"colour 2", Settings{{4, 4}, {9, 2}, {5, 1}, {8, 2}, {6, 1}}},
    };
    for (Case& c : cases) {
        EXPECT_EQ(Ask(0x101E, c.settings).result, DB_NOT_FOUND) << c.what;
        EXPECT_EQ(Ask(0x1008, c.settings).result, DB_NOT_FOUND) << c.what;
    }
}

TEST_F(PrintModes, RecordsFollowTheirSettings) {
    // A table is used because no fixed offset fits: 279 gives 24, a difference of 255, while 283
    // gives 27, a difference of 256. A new medium with records needs an entry here, or at()
    // throws.
    const std::map<int32_t, uint16_t> mediumCodes = {
        {1, 0},    {2, 1},    {258, 3},  {259, 4},  {262, 7},  {263, 8},  {270, 15},
        {271, 16}, {273, 18}, {275, 20}, {276, 21}, {277, 22}, {279, 24}, {283, 27}};
    const std::string tableFile = TableFileName();
    // Twelve characters and the eight zero bytes appended below make up the 20-byte name field, so
    // a name of another length would spoil the comparison in every record.
    ASSERT_EQ(tableFile.size(), 12u);

    // Words 8 and 10 of the first record seen for each ink set, medium and quality. A later
    // emplace with the same key leaves the entry alone and returns it, so records differing only
    // in colour or direction are held against the first.
    std::map<std::tuple<int32_t, int32_t, int32_t>, std::pair<uint16_t, uint16_t>> dots;
    for (const Mode& m : Modes()) {
        SCOPED_TRACE(Describe(m));
        Settings s = ModeSettings(m);
        Answer a = Ask(0x101E, s);
        // Half and Word read without a bounds check, so the full size must be certain before any
        // field is read.
        ASSERT_EQ(a.bytes.size(), kRecordSize);
        const auto& b = a.bytes;
        // Block a.
        EXPECT_EQ(Half(b, 0), 82);
        EXPECT_EQ(Half(b, 2), mediumCodes.at(m.s5));
        EXPECT_EQ(Half(b, 4), m.s4 == 4 ? 22 : 23);
        EXPECT_EQ(Half(b, 6), m.s4 == 4 ? 23 : 24);
        const uint16_t pattern = Half(b, 8), flags = Half(b, 10);
        EXPECT_TRUE(pattern == 1 || pattern == 9 || pattern == 12) << pattern;
        EXPECT_TRUE(flags == 0 || flags == 4 || flags == 128 || flags == 144) << flags;
        auto [it, fresh] =
            dots.emplace(std::make_tuple(m.s4, m.s5, m.s8), std::pair{pattern, flags});
        EXPECT_EQ(it->second, (std::pair{pattern, flags}))
            << "words 8 and 10 depend on 4, 5, 8 only";
        // Qualities 1 to 3 share the value 2, quality 4 has 1 and quality 5 has 0.
        EXPECT_EQ(Half(b, 12), m.s8 <= 3 ? 2 : (m.s8 == 4 ? 1 : 0));
        EXPECT_EQ(Half(b, 14), m.s6 == 1 ? 1 : 0);
        EXPECT_EQ(Half(b, 16), m.s9);
        EXPECT_EQ((std::vector<uint16_t>{Half(b, 18), Half(b, 20), Half(b, 22), Half(b, 24)}),
                  Resolutions(m.s4, m.s8));
        EXPECT_EQ(Half(b, 26), 2);
        // The explicit length keeps the zero bytes in the string, so the padding after the name is
        // compared too.
        std::string name(reinterpret_cast<const char*>(&b[28]), 20);
        EXPECT_EQ(name, tableFile + std::string(8, '\0'));
        // Blocks b, c, d and the tail.
        for (size_t i = 48; i < 88; ++i) EXPECT_EQ(b[i], 0) << "block b byte " << i;
        EXPECT_EQ(Half(b, 88), 3);
        EXPECT_EQ(Half(b, 90), 7);
        EXPECT_EQ(Half(b, 92), 3);
        // Steps of five from the lowest quality number: quality 1 gives 0, quality 3 gives 10 and
        // quality 5 gives 20.
        EXPECT_EQ(Half(b, 94), 5 * (m.s8 - 1));
        EXPECT_EQ(Word(b, 96), 21000u);
        EXPECT_EQ(Word(b, 100), 29700u);
        EXPECT_EQ(Word(b, 104), static_cast<uint32_t>(m.s4));
        for (size_t i = 108; i < kRecordSize; ++i) EXPECT_EQ(b[i], 0) << "byte " << i;
    }
}

// 0x1014 lists 3 (the medium's usual direction) and the directions that have
// records, highest first, with 3 marked; 0x1008 answers the record's first
// two resolutions wherever a record exists, and for direction 3 those of the
// usual direction (1 where it is offered).
TEST_F(PrintModes, DirectionsAndResolutionsMatchTheRecords) {
    // Grouped from the records, so each key has at least one direction and a combination without
    // records is not visited.
    std::map<std::tuple<int32_t, int32_t, int32_t, int32_t>, std::set<int32_t>> dirs;
    for (const Mode& m : Modes()) dirs[{m.s4, m.s9, m.s5, m.s8}].insert(m.s6);

    for (const auto& [k, offered] : dirs) {
        const auto [s4, s9, s5, s8] = k;
        const Mode base{s4, s9, s5, s8, 0};
        SCOPED_TRACE(Describe(base));
        Settings s = ModeSettings(base);
        Answer list = Ask(0x1014, s);
        ASSERT_EQ(list.result, DB_OK);
        std::vector<int32_t> expected{3};
        // The set is ascending, so walking it backwards gives the highest first. Directions 1 and
        // 2 make the list 3, 2, 1 with the marks 1, 0, 0.
        expected.insert(expected.end(), offered.rbegin(), offered.rend());
        EXPECT_EQ(RecordWords(list, 0), expected);
        std::vector<int32_t> marks(expected.size(), 0);
        marks[0] = 1;
        EXPECT_EQ(RecordWords(list, 4), marks);

        for (int32_t s6 = 1; s6 <= 3; ++s6) {
            // Direction 3 has no record of its own and is resolved first. Where only direction 2
            // is offered, 3 and 2 both expect the resolutions of record 2, and direction 1 expects
            // DB_NOT_FOUND.
            const int32_t recordDir = s6 == 3 ? (offered.count(1) ? 1 : 2) : s6;
            Settings d = ModeSettings({s4, s9, s5, s8, s6});
            Answer res = Ask(0x1008, d);
            if (!offered.count(recordDir)) {
                EXPECT_EQ(res.result, DB_NOT_FOUND) << "direction " << s6;
                continue;
            }
            ASSERT_EQ(res.result, DB_OK) << "direction " << s6;
            Settings r = ModeSettings({s4, s9, s5, s8, recordDir});
            Answer rec = Ask(0x101E, r);
            EXPECT_EQ(Numbers(res),
                      (std::vector<int32_t>{Half(rec.bytes, 18), Half(rec.bytes, 20)}));
        }
    }
}

// The quality lists' values, marks and the per-quality answers take only the
// values the model knows.
TEST_F(PrintModes, QualityAnswersTakeOnlyTheirValues) {
    // Checked both ways: each answer must be one of these patterns, and the comparison at the end
    // requires each pattern to occur at least once. A pattern that falls out of use therefore
    // fails the test as well.
    const std::set<std::vector<int32_t>> flagPatterns = {{0, 1, 0, 0}, {0, 2, 0, 0}, {0, 3, 0, 0},
                                                         {0, 4, 0, 0}, {4, 4, 0, 0}, {5, 0, 0, 0}};
    std::set<std::vector<int32_t>> seenFlags;
    for (int32_t s4 : InkSets())
        for (int32_t s9 : Colours())
            for (int32_t s5 : Media()) {
                SCOPED_TRACE(Describe({s4, s9, s5, 0, 0}));
                Settings s{{4, s4}, {9, s9}, {5, s5}, {81, 0}};
                Answer q = Ask(0x1016, s);
                ASSERT_EQ(q.result, DB_OK);
                const auto items = RecordWords(q, 0), marks = RecordWords(q, 4);
                // Exactly one mark also guarantees that the find below succeeds, so its position
                // is a valid index into the items, which come from the same records.
                ASSERT_EQ(std::count(marks.begin(), marks.end(), 1), 1) << "one quality marked";
                const auto marked = items[static_cast<size_t>(
                    std::find(marks.begin(), marks.end(), 1) - marks.begin())];
                EXPECT_TRUE(marked >= 1 && marked <= 4) << marked;
                for (int32_t v : RecordWords(q, 1)) EXPECT_TRUE(v >= 0 && v <= 3) << v;
                for (int32_t v : RecordWords(q, 2)) EXPECT_TRUE(v >= -4 && v <= -2) << v;

                Answer zero = Ask(0x104D, s);
                ASSERT_EQ(zero.result, DB_OK);
                EXPECT_EQ(RecordWords(zero, 0), std::vector<int32_t>{0});
                EXPECT_EQ(RecordWords(zero, 4), std::vector<int32_t>{1});

                for (int32_t s8 : items) {
                    // Direction is fixed at 1 for every listed quality, without consulting the
                    // direction list.
                    Settings p = ModeSettings({s4, s9, s5, s8, 1});
                    Answer flags = Ask(0x1015, p);
                    ASSERT_EQ(flags.result, DB_OK) << "quality " << s8;
                    EXPECT_TRUE(flagPatterns.count(Numbers(flags))) << "quality " << s8;
                    seenFlags.insert(Numbers(flags));
                    Answer marksOf = Ask(0x1038, p);
                    EXPECT_EQ(Numbers(marksOf), (std::vector<int32_t>{33, 161}));
                    for (uint32_t key : {0x5006u, 0x5007u}) {
                        EXPECT_EQ(AskInternal(key, p).result, DB_OK) << std::hex << key;
                    }
                }
            }
    EXPECT_EQ(seenFlags, flagPatterns);
}

// The raster set's mode run (three commands, 25 bytes) carries the record's
// medium code, dot pattern and flags, resolutions, direction and colour; it
// is left out where the combination has no record.
TEST_F(PrintModes, ModeRunOfTheRasterSetCarriesTheRecord) {
    std::set<std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t>> withRecord;
    for (const Mode& m : Modes()) withRecord.insert({m.s4, m.s9, m.s5, m.s8, m.s6});
    for (int32_t s4 : InkSets())
        for (int32_t s9 : Colours())
            for (int32_t s5 : Media())
                for (int32_t s8 = 1; s8 <= 5; ++s8)
                    for (int32_t s6 = 1; s6 <= 2; ++s6) {
                        const Mode m{s4, s9, s5, s8, s6};
                        SCOPED_TRACE(Describe(m));
                        Settings s = ModeSettings(m);
                        // Paper 9 with setting 52 at 0 keeps the rest of the raster set at a
                        // constant size, so only the mode run changes its length.
                        s.Set(28, 9).Set(52, 0);
                        Answer set = Ask(0x1019, s);
                        ASSERT_EQ(set.result, DB_OK);
                        if (!withRecord.count({s4, s9, s5, s8, s6})) {
                            // Six leading bytes, a 13-byte page command and a 7-byte margin
                            // command make 26. The 25 bytes of the mode run bring it to 51.
                            EXPECT_EQ(set.bytes.size(), 26u) << "no mode run";
                            continue;
                        }
                        ASSERT_EQ(set.bytes.size(), 51u);
                        Answer rec = Ask(0x101E, s);
                        const auto& r = rec.bytes;
                        // The record stores its half words low byte first, but the commands carry
                        // them high byte first: 720 goes out as 02 D0.
                        auto be = [&](uint16_t v) {
                            return std::vector<uint8_t>{uint8_t(v >> 8), uint8_t(v)};
                        };
                        // The last two bytes of each five-byte head count the data that follows,
                        // low byte first. Here that is four: two for the medium code and one each
                        // for words 8 and 10.
                        std::vector<uint8_t> run = {0x1B, 0x28, 0x63, 0x04, 0x00};
                        for (uint8_t x : be(Half(r, 2))) run.push_back(x);
                        run.push_back(static_cast<uint8_t>(Half(r, 8)));
                        run.push_back(static_cast<uint8_t>(Half(r, 10)));
                        for (uint8_t x :
                             std::initializer_list<uint8_t>{0x1B, 0x28, 0x64, 0x04, 0x00})
                            run.push_back(x);
                        // Only the first and third resolutions are sent. For ink set 4 at quality
                        // 1 these are 720 and 1440, so the data is 02 D0 05 A0.
                        for (uint8_t x : be(Half(r, 18))) run.push_back(x);
                        for (uint8_t x : be(Half(r, 22))) run.push_back(x);
                        for (uint8_t x :
                             std::initializer_list<uint8_t>{0x1B, 0x28, 0x74, 0x02, 0x00})
                            run.push_back(x);
                        // This is the record's form of the direction, not setting 6 itself, so
                        // direction 2 is sent as 0.
                        run.push_back(static_cast<uint8_t>(Half(r, 14)));
                        run.push_back(static_cast<uint8_t>(Half(r, 16)));
                        // The run sits between the six leading bytes and the page command, at
                        // bytes 6 to 30.
                        EXPECT_EQ(
                            std::vector<uint8_t>(set.bytes.begin() + 6, set.bytes.begin() + 31),
                            run);
                    }
}

}  // namespace
}  // namespace kvz::model_test
