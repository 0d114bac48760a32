// SPDX-License-Identifier: MIT
// The paper sizes of the model agree with themselves and with the page
// geometry the library computes: the size lists, the stored printable areas,
// page lengths and page commands.
#include <algorithm>
#include <set>

#include "model_access.h"

namespace kvz::model_test {
namespace {

constexpr int32_t kUserDefined = 256;
constexpr int32_t kBorderless = 5;

class PaperSizes : public ::testing::Test {
  protected:
    void SetUp() override { KVZHost_ResetAll(); }
};

std::vector<int32_t> AllSizes() {
    Settings s;
    return RecordWords(Ask(0x1011, s), 0);
}

// The sizes that have a printable area: the short list without the
// user-defined size.
std::vector<int32_t> StoredPrintableSizes() {
    Settings s;
    std::vector<int32_t> out;
    for (int32_t size : RecordWords(Ask(0x1010, s), 0))
        if (size != kUserDefined) out.push_back(size);
    return out;
}

std::vector<int32_t> Sheet(int32_t size) {
    Settings s{{28, size}};
    return Numbers(Ask(0x1003, s));
}

// The raster set with a print mode that has a record: its bytes 31 to 43 are
// the page command.
std::vector<uint8_t> PageCommand(Settings s) {
    s.Set(4, 4).Set(9, 0).Set(5, 1).Set(8, 2).Set(6, 1);
    Answer a = Ask(0x1019, s);
    EXPECT_EQ(a.result, DB_OK);
    EXPECT_EQ(a.bytes.size(), 51u);
    if (a.bytes.size() != 51) return {};
    return std::vector<uint8_t>(a.bytes.begin() + 31, a.bytes.begin() + 44);
}

// The page command that the library computes for a sheet of the settings.
std::vector<uint8_t> ComputedPageCommand(int32_t width, int32_t length, int32_t s52) {
    return PageCommand(Settings{{28, kUserDefined}, {52, s52}, {96, width}, {97, length}});
}

TEST_F(PaperSizes, ShortListIsTheFullListLessTheSizesMarkedOut) {
    Settings s;
    Answer all = Ask(0x1011, s);
    Answer printable = Ask(0x1010, s);
    ASSERT_EQ(all.result, DB_OK);
    ASSERT_EQ(printable.result, DB_OK);
    const auto items = RecordWords(all, 0), out = RecordWords(all, 3);
    std::vector<int32_t> kept;
    for (size_t i = 0; i < items.size(); ++i)
        if (out[i] == 0) kept.push_back(items[i]);
    EXPECT_EQ(kept, RecordWords(printable, 0));
    // The full list holds every paper size the model declares, each once.
    std::vector<int32_t> listed = items, declared = DeclaredValues("drv", 28);
    std::sort(listed.begin(), listed.end());
    std::sort(declared.begin(), declared.end());
    EXPECT_FALSE(declared.empty());
    EXPECT_EQ(listed, declared);
    EXPECT_EQ(items.back(), kUserDefined);
    // Every size answers its name number, the same through the list and alone.
    const auto names = RecordWords(all, 2);
    ASSERT_EQ(names.size(), items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        Settings p{{28, items[i]}};
        EXPECT_EQ(Numbers(AskInternal(0x500E, p)), std::vector<int32_t>{names[i]}) << items[i];
    }
}

// A size outside the short list has a sheet but nothing printable; a size in
// it has a printable area and a size number; the user-defined size computes.
TEST_F(PaperSizes, PrintableAnswersExistExactlyForTheShortList) {
    Settings s;
    const auto shortList = RecordWords(Ask(0x1010, s), 0);
    const std::set<int32_t> printable(shortList.begin(), shortList.end());
    for (int32_t size : AllSizes()) {
        SCOPED_TRACE("paper " + std::to_string(size));
        for (int32_t s52 : {kBorderless, 0}) {
            Settings p{{28, size}, {52, s52}, {29, 21000}, {30, 29700}, {97, 29700}};
            const bool stored = printable.count(size) && size != kUserDefined;
            EXPECT_EQ(Ask(0x1003, p).result, size == kUserDefined ? DB_NOT_FOUND : DB_OK);
            EXPECT_EQ(Ask(0x1001, p).result, stored ? DB_OK : DB_NOT_FOUND);
            EXPECT_EQ(Ask(0x1002, p).result, stored ? DB_OK : DB_NOT_FOUND);
            EXPECT_EQ(Ask(0x1059, p).result, printable.count(size) ? DB_OK : DB_NOT_FOUND);
            EXPECT_EQ(Ask(0x1004, p).result, size == kUserDefined ? DB_OK : DB_NOT_FOUND);
            const bool length = size == kUserDefined || (stored && s52 == kBorderless);
            EXPECT_EQ(Ask(0x1033, p).result, length ? DB_OK : DB_NOT_FOUND);
        }
    }
}

// The stored printable areas are the computed ones of the sheet: width as
// the capped print area gives it, top offset and length as the print area
// of setting 52 gives them; only the sizes listed here differ, and only with
// margins.
TEST_F(PaperSizes, PrintableAreasFollowTheSheet) {
    const std::set<std::pair<int32_t, int32_t>> ownAreas = {{1, 0},   {5, 0},   {270, 0}, {271, 0},
                                                            {272, 0}, {273, 0}, {275, 0}};
    std::set<std::pair<int32_t, int32_t>> differing;
    for (int32_t size : StoredPrintableSizes()) {
        const auto sheet = Sheet(size);
        ASSERT_EQ(sheet.size(), 2u);
        for (int32_t s52 : {kBorderless, 0}) {
            Settings p{{28, size}, {52, s52}};
            Settings area{{52, s52}, {25, sheet[0]}, {26, sheet[1]}};
            Settings capped{{28, kUserDefined}, {29, sheet[0]}, {30, sheet[1]}};
            const auto full = Numbers(Ask(0x1032, area));  // left, width, top, length
            const auto cap = Numbers(Ask(0x1004, capped));
            ASSERT_EQ(full.size(), 4u);
            ASSERT_EQ(cap.size(), 4u);
            const auto printable = Numbers(Ask(0x1001, p));
            const auto offsets = Numbers(Ask(0x1002, p));
            if (printable != std::vector<int32_t>{cap[1], full[3]} ||
                offsets != std::vector<int32_t>{full[2], full[0]})
                differing.insert({size, s52});
        }
    }
    EXPECT_EQ(differing, ownAreas);
}

// Every stored page command is the one the library computes for the stored
// printable area (the sheet is the area plus the margins the computation
// takes off), and so the sheet's own one wherever the area follows the sheet.
TEST_F(PaperSizes, PageCommandsAndLengthsFollowThePrintableArea) {
    for (int32_t size : StoredPrintableSizes()) {
        for (int32_t s52 : {kBorderless, 0}) {
            SCOPED_TRACE("paper " + std::to_string(size) + ", setting 52 = " + std::to_string(s52));
            Settings p{{28, size}, {52, s52}};
            const auto printable = Numbers(Ask(0x1001, p));
            ASSERT_EQ(printable.size(), 2u);
            const int32_t width = printable[0] + 680;
            const int32_t length = printable[1] + (s52 == kBorderless ? 0 : 800);
            EXPECT_EQ(PageCommand(p), ComputedPageCommand(width, length, s52));
            if (s52 == kBorderless) {
                const auto sheet = Sheet(size);
                Settings computed{{28, kUserDefined}, {52, kBorderless}, {97, sheet[1]}};
                EXPECT_EQ(Numbers(Ask(0x1033, p)), Numbers(Ask(0x1033, computed)));
                EXPECT_EQ(PageCommand(p), ComputedPageCommand(sheet[0], sheet[1], s52));
            }
        }
    }
}

// The margin command that closes the raster set is whole whatever the
// settings: 00 with margins, 01 borderless, 02 borderless on a postcard of a
// glossy medium.  A size that cannot be printed has no page command.
TEST_F(PaperSizes, MarginCommandFollowsBorderlessMediumAndSize) {
    const std::set<int32_t> glossy = {283, 262, 270, 259, 273, 263, 275};
    Settings s;
    const auto shortList = RecordWords(Ask(0x1010, s), 0);
    const std::set<int32_t> printable(shortList.begin(), shortList.end());
    std::vector<int32_t> media = Media();
    media.push_back(278);  // a medium that only the tone tables know
    for (int32_t size : AllSizes())
        for (int32_t s52 : {kBorderless, 0})
            for (int32_t s5 : media) {
                SCOPED_TRACE("paper " + std::to_string(size) + ", setting 52 = " +
                             std::to_string(s52) + ", medium " + std::to_string(s5));
                // Print-mode variant 1 leaves the mode run out.
                Settings p{{28, size}, {52, s52}, {5, s5}, {81, 1}, {96, 21000}, {97, 29700}};
                Answer a = Ask(0x1019, p);
                ASSERT_EQ(a.result, DB_OK);
                const size_t page = printable.count(size) ? 13 : 0;
                ASSERT_EQ(a.bytes.size(), 6 + page + 7);
                EXPECT_EQ(std::vector<uint8_t>(a.bytes.end() - 7, a.bytes.end() - 1),
                          (std::vector<uint8_t>{0x1B, 0x28, 0x6C, 0x02, 0x00, 0x34}));
                uint8_t expected = 0x00;
                if (s52 == kBorderless)
                    expected = glossy.count(s5) && (size == 43 || size == 81) ? 0x02 : 0x01;
                EXPECT_EQ(a.bytes.back(), expected);
            }
}

}  // namespace
}  // namespace kvz::model_test
