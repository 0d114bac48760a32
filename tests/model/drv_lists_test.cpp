// SPDX-License-Identifier: MIT
// The media, paper-source and output-option answers of the model agree with
// the lists they draw from, and the tone tables have their one layout.
#include <algorithm>
#include <set>

#include "engine/byte_order.h"
#include "model_access.h"

namespace kvz::model_test {
namespace {

class Lists : public ::testing::Test {
  protected:
    void SetUp() override { KVZHost_ResetAll(); }
};

std::set<int32_t> AsSet(const std::vector<int32_t>& v) { return {v.begin(), v.end()}; }

// The media list is the same for every ink set and colour, in the order of
// the fixed media list, which names each medium once; plain paper marked.
TEST_F(Lists, MediaListMatchesTheFixedListEverywhere) {
    Settings none;
    Answer fixed = Ask(0x100F, none);
    ASSERT_EQ(fixed.result, DB_OK);
    ASSERT_FALSE(Media().empty());
    EXPECT_EQ(AsSet(Media()).size(), Media().size()) << "a medium listed twice";
    for (int32_t s4 : InkSets())
        for (int32_t s9 : Colours()) {
            Settings s{{4, s4}, {9, s9}};
            Answer media = Ask(0x100E, s);
            ASSERT_EQ(media.result, DB_OK);
            EXPECT_EQ(RecordWords(media, 0), Media()) << s4 << "/" << s9;
            EXPECT_EQ(RecordWords(media, 1), RecordWords(fixed, 1)) << s4 << "/" << s9;
            std::vector<int32_t> marks(Media().size(), 0);
            marks[0] = 1;
            EXPECT_EQ(RecordWords(media, 4), marks) << s4 << "/" << s9;
        }
    // Each item's 0x100C/0x100D values follow the ink set itself.
    Answer inks = Ask(0x100C, none), fixedInks = Ask(0x100D, none);
    EXPECT_EQ(inks.bytes, fixedInks.bytes);
    EXPECT_EQ(RecordWords(inks, 2), (std::vector<int32_t>{20004, 20006}));
}

// The paper source answers for every medium and for borderless printing, and
// its item is the one of the fixed source list.
TEST_F(Lists, PaperSourceAnswersForEveryMedium) {
    Settings none;
    const auto sources = RecordWords(Ask(0x1013, none), 0);
    for (int32_t s52 : {5, 0})
        for (int32_t s5 : Media()) {
            Settings s{{52, s52}, {5, s5}};
            Answer a = Ask(0x1012, s);
            ASSERT_EQ(a.result, DB_OK) << s52 << "/" << s5;
            EXPECT_EQ(RecordWords(a, 0), sources);
            EXPECT_EQ(RecordWords(a, 4), std::vector<int32_t>{1});
        }
}

// The output options name members of the option lists 0x102B and 0x102C.
TEST_F(Lists, OutputOptionsAreMembersOfTheirLists) {
    Settings none;
    const auto firstList = Numbers(Ask(0x102B, none)), secondList = Numbers(Ask(0x102C, none));
    const auto first = AsSet(firstList), second = AsSet(secondList);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(first.size(), firstList.size()) << "an option listed twice";
    EXPECT_EQ(second.size(), secondList.size()) << "an option listed twice";
    for (int32_t s52 : {5, 0}) {
        for (int32_t s5 : Media()) {
            Settings s{{52, s52}, {5, s5}, {7, 7}};
            for (uint32_t key : {0x1026u, 0x1027u}) {
                Answer a = Ask(key, s);
                ASSERT_EQ(a.result, DB_OK)
                    << std::hex << key << std::dec << " " << s52 << "/" << s5;
                for (int32_t v : Numbers(a)) EXPECT_TRUE(first.count(v)) << v;
            }
        }
        Settings s{{52, s52}};
        for (int32_t v : Numbers(Ask(0x102D, s))) EXPECT_TRUE(first.count(v)) << v;
        for (int32_t v : Numbers(Ask(0x102E, s))) EXPECT_TRUE(second.count(v)) << v;
    }
    for (int32_t s20 : {1, 2}) {
        Settings s{{20, s20}};
        for (int32_t v : Numbers(Ask(0x102F, s))) EXPECT_TRUE(second.count(v)) << v;
    }
}

// Tone tables: an id, the count of 16-bit levels (high byte first), the
// levels rising, two zero bytes, and as many levels in every table; one table
// for media 1, 262, 263, 275, 278 and 383, the other for every other medium.
TEST_F(Lists, ToneTablesHaveOneLayoutAndTwoContents) {
    const std::set<int32_t> firstTable = {1, 262, 263, 275, 278, 383};
    std::vector<int32_t> media = Media();
    media.insert(media.end(), {278, 383, 9999});
    std::map<bool, std::vector<uint8_t>> tables;
    size_t layout = 0;  // the size of the first table asked
    for (int32_t s5 : media) {
        SCOPED_TRACE("medium " + std::to_string(s5));
        Settings s{{5, s5}};
        Answer a = Ask(0x1046, s);
        ASSERT_EQ(a.result, DB_OK);
        ASSERT_GE(a.bytes.size(), 5u);
        if (layout == 0) layout = a.bytes.size();
        ASSERT_EQ(a.bytes.size(), layout);
        const auto& b = a.bytes;
        const size_t levels = GetBigEndian16(&b[1]);
        ASSERT_EQ(3 + 2 * levels + 2, b.size());
        for (size_t i = 1; i < levels; ++i) {
            const int previous = GetBigEndian16(&b[1 + 2 * i]);
            const int next = GetBigEndian16(&b[3 + 2 * i]);
            EXPECT_LE(previous, next) << "level " << i;
        }
        EXPECT_EQ(b[b.size() - 2], 0);
        EXPECT_EQ(b.back(), 0);
        const bool first = firstTable.count(s5) > 0;
        EXPECT_EQ(b[0], first ? 1 : 2);
        auto [it, fresh] = tables.emplace(first, b);
        EXPECT_EQ(it->second, b);
    }
    EXPECT_NE(tables[true], tables[false]);
}

// The cross lists run both ways: a medium's sizes name the medium back,
// except where the list of one medium depends on the size itself.
TEST_F(Lists, CrossListsAgreeBothWays) {
    Settings none;
    const auto sizes = RecordWords(Ask(0x1011, none), 0);
    std::set<std::pair<int32_t, int32_t>> byMedium, bySize;
    for (int32_t s5 : Media()) {
        if (s5 == 277) continue;  // chosen by the size: checked by its own answers
        Settings s{{0, 1}, {5, s5}};
        for (int32_t size : Numbers(Ask(0x1022, s))) byMedium.insert({s5, size});
    }
    for (int32_t size : sizes) {
        Settings s{{0, 0}, {28, size}};
        for (int32_t s5 : Numbers(Ask(0x1022, s))) bySize.insert({s5, size});
    }
    EXPECT_EQ(byMedium, bySize);
    EXPECT_FALSE(byMedium.empty());
}

}  // namespace
}  // namespace kvz::model_test
