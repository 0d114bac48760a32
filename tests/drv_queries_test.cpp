// SPDX-License-Identifier: MIT
// The Drv router and its aggregate queries: item lists, paired-value
// lists, component sets and the print-mode record, on a fixture image
// written in the description language (fixtures/drv_queries.kvz).
#include <gtest/gtest.h>

#include <cstring>

#include "api/access.h"
#include "drv/item_records.h"
#include "fixture_image.h"
#include "kvzmodel_host.h"
#include "platform/platform.h"

namespace kvz::test {
// Declared outside the unnamed namespace on purpose: inside it, the name would mean a separate
// function with internal linkage, and the definition in another source file would not link to it.
const DataImage* DrvQueriesImage();

namespace {

// Four of the 0xAA bytes that Ask pre-fills its buffer with, read as one word. Change the two
// together.
constexpr uint32_t kUnfilled = 0xAAAAAAAA;

// A word that a key does not fill is not part of its answer: kUnfilled in
// an expected record matches anything.
struct Record {
    // The order matters: expected rows and Records both fill these five words by position.
    uint32_t item, value1, value2, value3, mark;
    bool operator==(const Record& o) const {
        // *this is the answer, o the expectation (EXPECT_EQ(actual, expected)).
        auto same = [](uint32_t actual, uint32_t expected) {
            // The wildcard works on the expected side alone. An actual 0xAAAAAAAA against an
            // expected 5 still fails, so a word the query forgot to write is caught.
            return expected == kUnfilled || actual == expected;
        };
        return same(item, o.item) && same(value1, o.value1) && same(value2, o.value2) &&
               same(value3, o.value3) && same(mark, o.mark);
    }
};
// value2 is printed signed because the paired lists hold negative numbers there: 0xFFFFFFFC shows
// as -4 and not as 4294967292.
std::ostream& operator<<(std::ostream& os, const Record& r) {
    return os << "{" << r.item << ", " << r.value1 << ", " << static_cast<int32_t>(r.value2) << ", "
              << r.value3 << ", " << r.mark << "}";
}

// A Drv context of `count` settings, all 0 unless set.
struct Settings : TestContext {
    // The index goes through at(), so a pair outside count throws instead of writing past the
    // settings. Tests that want a shorter context build a long one first and then resize it.
    Settings(std::initializer_list<std::pair<int, int32_t>> set, size_t count = 106) {
        settings.assign(count, 0);
        for (auto [index, value] : set) settings.at(static_cast<size_t>(index)) = value;
    }
};

// The outcome of Ask. When the size query does not return DB_MORE_DATA, bytes is empty and size is
// what that call left there, 0xFFFFFFFF if it wrote nothing.
struct Answer {
    int32_t result;
    uint32_t size;
    std::vector<uint8_t> bytes;
};

// Resets the host's state around each test. The live-block count is read before the second reset,
// so a block that a query leaves allocated fails the test that leaked it.
class DrvQueries : public ::testing::Test {
  protected:
    const DataImage* image = DrvQueriesImage();
    void SetUp() override { KVZHost_ResetAll(); }
    void TearDown() override {
        EXPECT_EQ(KVZHost_GetHeapStats().liveBlocks, 0u);
        KVZHost_ResetAll();
    }
    // The caller's two calls through the Drv export's steps; the buffer is
    // pre-filled so that words a key does not fill show as kUnfilled.
    Answer Ask(uint32_t key, const AccessContext* context, const DataImage* on = nullptr) {
        // A test passes its own image to query a damaged copy; without one the fixture image is
        // used.
        const DataImage* img = on ? on : image;
        uint32_t size = 0xFFFFFFFF;
        int32_t r = AccessDataBase(img, DB_ID_DRV, key, context, 0, nullptr, &size);
        // A failure of the size query ends here, so callers see the first call's code; otherwise
        // they get the second call's.
        if (r != DB_MORE_DATA) return {r, size, {}};
        // The 8 extra bytes are a guard behind the answer. They also keep data() from being null
        // when the answer is 0 bytes long, since a null buffer would make the second call another
        // size query.
        std::vector<uint8_t> buffer(size + 8, 0xAA);
        uint32_t got = 0xFFFFFFFF;
        r = AccessDataBase(img, DB_ID_DRV, key, context, size, buffer.data(), &got);
        for (size_t i = size; i < buffer.size(); ++i)
            EXPECT_EQ(buffer[i], 0xAA) << "past the answer";
        // Cuts the guard off. The length of bytes is therefore the size the first call asked for,
        // while the returned size is the one the second call reported.
        buffer.resize(size);
        return {r, got, buffer};
    }
    static std::vector<Record> Records(const Answer& a) {
        std::vector<Record> out;
        // The division drops an incomplete record at the end, and an answer of fewer than 20 bytes
        // gives no records.
        for (uint32_t r = 0; r + 1 <= a.bytes.size() / kItemRecordSize; ++r) {
            const uint8_t* b = a.bytes.data();
            out.push_back(
                {GetRecordWord(b, r, ItemWord::item), GetRecordWord(b, r, ItemWord::value1),
                 GetRecordWord(b, r, ItemWord::value2), GetRecordWord(b, r, ItemWord::value3),
                 GetRecordWord(b, r, ItemWord::mark)});
        }
        return out;
    }
};

const uint32_t U = kUnfilled;
// Wraps modulo 2^32, so -4 becomes 0xFFFFFFFC, the word a signed value has in a record.
uint32_t Neg(int32_t v) { return static_cast<uint32_t>(v); }

// ExpandItemList gets n item numbers packed at the front of the buffer and spreads them to the
// first word of each five-word record. For n = 3, words 0, 1, 2 move to words 0, 5, 10. The
// 17-item run makes packed slots and record starts overlap: word 5 holds item 5 before and item 1
// after.
TEST(ExpandItemList, InPlaceForEveryCount) {
    for (uint32_t n : {0u, 1u, 2u, 3u, 17u}) {
        // Room for at least one record plus 8 bytes, so that n = 0 still has words in which a
        // stray write would show.
        std::vector<uint8_t> buffer(5 * 4 * std::max(n, 1u) + 8, 0xEE);
        for (uint32_t k = 0; k < n; ++k) SetWord(buffer.data(), k, 100 + k);
        ExpandItemList(buffer.data(), n);
        for (uint32_t k = 0; k < n; ++k) {
            EXPECT_EQ(GetRecordWord(buffer.data(), k, ItemWord::item), 100 + k)
                << n << " items, item " << k;
        }
        // Every other word: the packed slots of moved items are cleared,
        // nothing else is written.
        for (uint32_t w = 0; w < buffer.size() / 4; ++w) {
            // Skips the words that now hold items, which the loop above has checked. With n = 0
            // nothing is skipped, so word 0 must be untouched too.
            if (w % 5 == 0 && w / 5 < n) continue;
            // Words 1 to n - 1 were packed slots and must be 0. For n = 3 these are words 1 and 2;
            // words 3, 4, 6 and so on keep 0xEEEEEEEE.
            const uint32_t expected = (w >= 1 && w < n) ? 0 : 0xEEEEEEEE;
            EXPECT_EQ(GetWord(buffer.data(), w), expected) << n << " items, word " << w;
        }
    }
}

TEST_F(DrvQueries, FamilyRows) {
    struct Case {
        const char* what;
        uint32_t key;
        // An initializer_list does not own its pairs. They live as long as the cases array because
        // the array is brace-initialised in place; a Case assembled elsewhere and returned would
        // refer to pairs that are gone.
        std::initializer_list<std::pair<int, int32_t>> set;
        std::vector<Record> expected;
    };
    // Each row gives the settings that differ from 0 and the records they must produce. U stands
    // where the key leaves a word unfilled, so 0x1014 is checked on item and mark alone. Setting
    // 105, used in the last row, is the highest index of a 106-setting context.
    const Case cases[] = {
        {"0x100C: list values, per-item values, mark",
         0x100C,
         {},
         {{4, 15004, 20004, 1, 1}, {6, 15006, 20006, 1, 0}}},
        {"0x100D: from list 4 alone",
         0x100D,
         {},
         {{4, 15004, 20004, 1, 1}, {6, 15006, 20006, 1, 0}}},
        {"0x100E: list values and mark",
         0x100E,
         {},
         {{1, 15101, U, U, 0}, {277, 15123, U, U, 1}, {271, 15117, U, U, 0}}},
        {"0x100F: from list 5, mark from 0x5004",
         0x100F,
         {},
         {{1, 15101, U, U, 0}, {277, 15123, U, U, 1}, {271, 15117, U, U, 0}, {2, 15102, U, U, 0}}},
        {"0x1010: per-item paper numbers, no mark",
         0x1010,
         {},
         {{11, 15762, 15712, U, U}, {9, 15760, 15710, U, U}, {256, 15744, 15744, U, U}}},
        {"0x1011: membership of the short list",
         0x1011,
         {},
         {{11, 15762, 15712, 0, U},
          {9, 15760, 15710, 0, U},
          {66, 15757, 15707, 1, U},
          {256, 15744, 15744, 0, U}}},
        {"0x1012: list 7 and mark", 0x1012, {}, {{7, 15302, U, U, 1}}},
        {"0x1013: from list 7", 0x1013, {}, {{7, 15302, U, U, 1}}},
        {"0x1014: item and mark only",
         0x1014,
         {},
         {{3, U, U, U, 1}, {2, U, U, U, 0}, {1, U, U, U, 0}}},
        {"0x104D", 0x104D, {}, {{0, U, U, U, 0}}},
        {"0x104E", 0x104E, {}, {{0, U, U, U, 0}, {1, U, U, U, 1}}},
        {"0x100E without a mark pair: marks 0",
         0x100E,
         {{99, 4}},
         {{1, 15101, U, U, 0}, {2, 15102, U, U, 0}}},
        {"mark pair under the last setting",
         0x100E,
         {{99, 6}, {105, 1}},
         {{1, 15101, U, U, 1}, {2, 15102, U, U, 0}}},
    };
    for (const Case& c : cases) {
        Settings ctx(c.set);
        const Answer a = Ask(c.key, ctx.Get());
        EXPECT_EQ(a.result, DB_OK) << c.what;
        EXPECT_EQ(a.size, c.expected.size() * kItemRecordSize) << c.what << ": size on success";
        // The answer must stay the left operand: Record's comparison honours the wildcard on the
        // right side only.
        EXPECT_EQ(Records(a), c.expected) << c.what;
    }
}

// Separates the failure codes: an item or list that is not there gives DB_NOT_FOUND, data of the
// wrong shape DB_ERROR, a setting index beyond the context DB_NO_SETTING, and a key the image does
// not hold DB_UNDEFINED_KEY.
TEST_F(DrvQueries, ItemListFailures) {
    struct Case {
        const char* what;
        uint32_t key;
        std::initializer_list<std::pair<int, int32_t>> set;
        size_t settingCount;
        int32_t expected;
    };
    // Setting counts sit at the edge of an index: 4 settings have indexes 0 to 3, so setting 4 is
    // out of reach, and 5 settings are enough for 0x100C. In the same way 28 settings end at index
    // 27.
    const Case cases[] = {
        {"item missing from its list", 0x100E, {{99, 1}}, 106, DB_NOT_FOUND},
        {"more items than the list holds", 0x100E, {{99, 2}}, 106, DB_ERROR},
        {"mark of three numbers", 0x100E, {{99, 5}}, 106, DB_ERROR},
        {"mark needs a setting beyond the context", 0x100E, {{99, 7}}, 106, DB_NO_SETTING},
        {"list that is no numbers", 0x100E, {{99, 8}}, 106, DB_ERROR},
        {"per-item value of two numbers", 0x100C, {{99, 9}}, 106, DB_ERROR},
        {"short list used up", 0x1011, {{99, 1}}, 106, DB_ERROR},
        {"short list of the wrong size", 0x1011, {{99, 2}}, 106, DB_ERROR},
        {"no short list", 0x1011, {{99, 3}}, 106, DB_NOT_FOUND},
        {"5 to 28 settings: 0x100C answers", 0x100C, {}, 5, DB_OK},
        {"4 settings: too few for setting 4", 0x100C, {}, 4, DB_NO_SETTING},
        {"28 settings: too few for setting 28", 0x1010, {}, 28, DB_NO_SETTING},
        {"not in the image", 0x1051, {}, 106, DB_UNDEFINED_KEY},
        {"not in the image", 0x1054, {}, 106, DB_UNDEFINED_KEY},
        {"not in the image", 0x105A, {}, 106, DB_UNDEFINED_KEY},
    };
    for (const Case& c : cases) {
        // Built with at least 100 settings so that index 99 can be set, then cut to the wanted
        // count on the next line.
        Settings ctx(c.set, std::max<size_t>(c.settingCount, 100));
        ctx.settings.resize(c.settingCount);
        EXPECT_EQ(Ask(c.key, ctx.Get()).result, c.expected) << c.what;
    }
}

TEST_F(DrvQueries, EmptyListNeedsNoBytes) {
    Settings ctx({{99, 3}});
    // Starts at 7 so that the 0 checked below must have been written by the call.
    uint32_t size = 7;
    EXPECT_EQ(AccessDataBase(image, DB_ID_DRV, 0x100E, ctx.Get(), 0, nullptr, &size), DB_MORE_DATA);
    EXPECT_EQ(size, 0u);
    uint8_t byte = 0xAA;
    // The capacity is 0 again; what turns the size query into a read is the non-null pointer.
    EXPECT_EQ(AccessDataBase(image, DB_ID_DRV, 0x100E, ctx.Get(), 0, &byte, &size), DB_OK);
    EXPECT_EQ(byte, 0xAA);
}

TEST_F(DrvQueries, ShortBufferIsNeverWritten) {
    Settings ctx({});
    // These keys need answers that are not empty here: with a size of 0, size - 1 below would wrap
    // to 0xFFFFFFFF and announce a huge buffer.
    for (uint32_t key : {0x100Cu, 0x100Du, 0x1011u, 0x1016u, 0x101Cu, 0x101Eu}) {
        uint32_t size = 0;
        ASSERT_EQ(AccessDataBase(image, DB_ID_DRV, key, ctx.Get(), 0, nullptr, &size), DB_MORE_DATA)
            << std::hex << key;
        // The buffer really holds size bytes although one less is announced, so a wrong write
        // lands inside it and the loop below sees it.
        std::vector<uint8_t> buffer(size, 0xAA);
        uint32_t again = 0;
        EXPECT_EQ(AccessDataBase(image, DB_ID_DRV, key, ctx.Get(), size - 1, buffer.data(), &again),
                  DB_MORE_DATA);
        EXPECT_EQ(again, size);
        for (uint8_t b : buffer) ASSERT_EQ(b, 0xAA) << std::hex << key;
    }
}

TEST_F(DrvQueries, ListTableAbsentOrDamaged) {
    Settings ctx({});
    // Copies the view's fields, so the shared fixture image keeps its table for the other tests.
    DataImage noTable = *image;
    noTable.itemLists.itemValues = nullptr;
    EXPECT_EQ(Ask(0x100D, ctx.Get(), &noTable).result, DB_NOT_FOUND) << "items from the table";
    EXPECT_EQ(Ask(0x100E, ctx.Get(), &noTable).result, DB_NOT_FOUND) << "list values";
    EXPECT_EQ(Ask(0x1014, ctx.Get(), &noTable).result, DB_OK) << "a row without list values";
    DataImage cut = *image;
    cut.itemLists.itemCount = 1;  // every list but the first reaches past the table
    // A table that is cut short counts as damage and gives DB_ERROR, whereas an absent one gave
    // DB_NOT_FOUND above.
    EXPECT_EQ(Ask(0x100D, ctx.Get(), &cut).result, DB_ERROR);
    EXPECT_EQ(Ask(0x100E, ctx.Get(), &cut).result, DB_ERROR);
}

TEST_F(DrvQueries, PairedLists) {
    Settings ctx({{4, 4}, {5, 1}});
    const Answer allowed = Ask(0x1016, ctx.Get());
    EXPECT_EQ(allowed.result, DB_OK);
    EXPECT_EQ(allowed.size, 80u);
    // Four records of 20 bytes make the 80 above. Item 1 is not among them, though 0x1017 lists it
    // below under the same settings.
    const std::vector<Record> expected = {
        {2, 1, Neg(-4), U, 0}, {3, 0, Neg(-4), U, 0}, {4, 2, Neg(-3), U, 1}, {5, 3, Neg(-2), U, 0}};
    EXPECT_EQ(Records(allowed), expected);
    const Answer all = Ask(0x1017, ctx.Get());
    EXPECT_EQ(all.result, DB_OK);
    EXPECT_EQ(
        Records(all),
        (std::vector<Record>{
            {1, U, U, U, 0}, {2, U, U, U, 0}, {3, U, U, U, 0}, {4, U, U, U, 1}, {5, U, U, U, 0}}));
    // With setting 70 at 1 the mark pair matches no listed item, so the records carry mark 0 and
    // the query does not fail.
    Settings elsewhere({{70, 1}});
    for (const Record& r : Records(Ask(0x1016, elsewhere.Get()))) EXPECT_EQ(r.mark, 0u);
}

TEST_F(DrvQueries, PairedListFailures) {
    struct Case {
        const char* what;
        uint32_t key;
        std::initializer_list<std::pair<int, int32_t>> set;
        size_t settingCount;
        int32_t expected;
    };
    const Case cases[] = {
        {"0x1016 where nothing answers", 0x1016, {{81, 1}}, 106, DB_NOT_FOUND},
        {"0x1017's mark pair missing", 0x1017, {{81, 1}}, 106, DB_NOT_FOUND},
        {"mark of one number", 0x1016, {{70, 2}}, 106, DB_ERROR},
        {"per-item value of two numbers", 0x1016, {{70, 3}}, 106, DB_ERROR},
        {"0x1016 with 8 settings", 0x1016, {}, 8, DB_NO_SETTING},
        {"0x1017's pair reads setting 81", 0x1017, {}, 81, DB_NO_SETTING},
        {"0x1017 with 82 settings", 0x1017, {}, 82, DB_OK},
    };
    for (const Case& c : cases) {
        Settings ctx(c.set);
        // Cut after construction, because the settings given in the case may lie beyond the
        // shorter length. With 81 settings index 81 is missing; with 82 it is the last one.
        ctx.settings.resize(c.settingCount);
        EXPECT_EQ(Ask(c.key, ctx.Get()).result, c.expected) << c.what;
    }
    // A failure after the items were read leaves them in the buffer.
    Settings noPair({{81, 1}});
    // 100 bytes hold the five 20-byte records of 0x1017 exactly.
    std::vector<uint8_t> buffer(100, 0xAA);
    uint32_t size = 0;
    EXPECT_EQ(AccessDataBase(image, DB_ID_DRV, 0x1017, noPair.Get(), 100, buffer.data(), &size),
              DB_NOT_FOUND);
    // Record 4 is the fifth, so the whole list was expanded before the mark pair was looked up. A
    // caller must go by the result code, not by what the buffer holds.
    EXPECT_EQ(GetRecordWord(buffer.data(), 4, ItemWord::item), 5u);
}

// Adds a printer, an open handle to it and a stopped clock, which the set under key 0x1018 depends
// on. Tests put the handle into the context themselves, so leaving it out tests the query without
// a printer.
class ComponentSets : public DrvQueries {
  protected:
    PrinterHandle printer = nullptr;
    void SetUp() override {
        // Must come first: it resets the host, and the printer and the clock are set up on that
        // clean state.
        DrvQueries::SetUp();
        KVZHost_AddPrinter(u"Desk");
        PlatformOpenPrinter(u"Desk", &printer);
        // Single-digit fields show the zero padding: this time must come out as 20040305070809.
        const KVZHostTime t{2004, 3, 5, 7, 8, 9};
        KVZHost_SetFixedTime(&t);
    }
    void TearDown() override {
        // The handle is closed before the base class counts live blocks and resets the host.
        PlatformClosePrinter(printer);
        DrvQueries::TearDown();
    }
    void StorePortMode(uint32_t value) {
        KVZHost_SetPrinterData(u"Desk", u"VtqUI_CustomECPMode", &value, 4);
    }
};

TEST_F(ComponentSets, JoinsThePresentComponents) {
    struct Case {
        const char* what;
        uint32_t stored;
        int32_t flags;
        uint32_t size;
        const char* portLine;
    };
    // Sizes are sums of components: 65 + 71 = 136 with Nibble, and 65 + 68 = 133 with ECP, which
    // is three letters shorter. The flags 0x7FFFFF set the 23 bits below bit 23 and add nothing,
    // while 0x800000 sets bit 23 alone and adds 12 bytes.
    const Case cases[] = {
        {"stored 0, no flags", 0, 0, 65 + 71, "SelectParallel=Nibble"},
        {"stored 1, no flags", 1, 0x7FFFFF, 65 + 68, "SelectParallel=ECP"},
        {"stored 0, flags", 0, 0x800000, 65 + 71 + 12, "SelectParallel=Nibble"},
    };
    for (const Case& c : cases) {
        StorePortMode(c.stored);
        Settings ctx({{79, c.flags}});
        ctx.context.printer = printer;
        const Answer a = Ask(0x1018, ctx.Get());
        ASSERT_EQ(a.result, DB_OK) << c.what;
        EXPECT_EQ(a.size, c.size) << c.what;
        const std::string text(a.bytes.begin(), a.bytes.end());
        // The 22 characters are the 8 of "SetTime=" and 14 digits.
        EXPECT_EQ(text.substr(35, 22), "SetTime=20040305070809") << c.what;
        EXPECT_NE(text.find(c.portLine), std::string::npos) << c.what;
        if (c.size > 65 + 71) {
            // In the 148-byte answer the last component starts at 136, right behind the other two.
            EXPECT_EQ(text.substr(c.size - 12, 3), "\x1B($") << c.what;
        }
    }
}

// Components are joined without padding: for 0x101C, 2 bytes, then "ab" as UTF-16 with its
// terminator in 6, then -2 as a little-endian number in 4, which makes 12 bytes with the number at
// offset 8.
TEST_F(ComponentSets, SetsOfEveryShape) {
    Settings ctx({});
    const Answer reset = Ask(0x101B, ctx.Get());
    EXPECT_EQ(reset.result, DB_OK);
    EXPECT_EQ(reset.bytes, Bytes({0x1B, 0x40}));
    EXPECT_EQ(reset.size, 2u);
    // Bytes, UTF-16 text and a 32-bit number, in their read-out forms.
    EXPECT_EQ(Ask(0x101C, ctx.Get()).bytes,
              Bytes({0x1B, 0x40, 'a', 0, 'b', 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF}));
    // Every component absent: 0 bytes.
    uint32_t size = 7;
    EXPECT_EQ(AccessDataBase(image, DB_ID_DRV, 0x101A, ctx.Get(), 0, nullptr, &size), DB_MORE_DATA);
    EXPECT_EQ(size, 0u);
    uint8_t byte = 0xAA;
    // An empty set reads successfully into a 1-byte buffer and must leave that byte alone.
    EXPECT_EQ(AccessDataBase(image, DB_ID_DRV, 0x101A, ctx.Get(), 1, &byte, &size), DB_OK);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(byte, 0xAA);
    // A component that lacks a setting fails the whole query.
    EXPECT_EQ(Ask(0x101D, ctx.Get()).result, DB_NO_SETTING);
    // No printer handle for the port-mode component.
    EXPECT_EQ(Ask(0x1018, ctx.Get()).result, DB_BAD_CONTEXT);
    // Keys of no set.
    EXPECT_EQ(Ask(0x1019, ctx.Get()).result, DB_NOT_FOUND);
}

TEST_F(ComponentSets, ExactAndOneShortBuffers) {
    StorePortMode(0);
    Settings ctx({});
    ctx.context.printer = printer;
    std::vector<uint8_t> buffer(136, 0xAA);
    uint32_t size = 0;
    EXPECT_EQ(AccessDataBase(image, DB_ID_DRV, 0x1018, ctx.Get(), 135, buffer.data(), &size),
              DB_MORE_DATA);
    EXPECT_EQ(size, 136u);
    EXPECT_EQ(buffer[0], 0xAA);
    // Taken after the short call, so the difference below counts the clock reads of the successful
    // call alone.
    const uint32_t clockReads = KVZHost_GetClockReads();
    EXPECT_EQ(AccessDataBase(image, DB_ID_DRV, 0x1018, ctx.Get(), 136, buffer.data(), &size),
              DB_OK);
    EXPECT_EQ(size, 136u);
    EXPECT_EQ(KVZHost_GetClockReads(), clockReads + 1) << "the set-time command is produced once";
}

TEST_F(ComponentSets, DamagedTable) {
    Settings ctx({});
    DataImage cut = *image;
    cut.components.componentNodeCount = 1;  // positions past the first are gone
    EXPECT_EQ(Ask(0x101C, ctx.Get(), &cut).result, DB_ERROR);
    DataImage noNodes = *image;
    noNodes.nodeCount = 1;  // every component node out of range
    EXPECT_EQ(Ask(0x101B, ctx.Get(), &noNodes).result, DB_ERROR);
    DataImage noTable = *image;
    // Without the table of set keys the key is simply not a set, hence DB_NOT_FOUND; the two cuts
    // above damage a set that was found, hence DB_ERROR.
    noTable.components.setKeys = nullptr;
    EXPECT_EQ(Ask(0x101B, ctx.Get(), &noTable).result, DB_NOT_FOUND);
}

TEST_F(DrvQueries, PrintModeRecord) {
    Settings ctx({{4, 4}, {9, 0}, {5, 1}, {8, 2}, {6, 1}, {81, 0}});
    const Answer a = Ask(0x101E, ctx.Get());
    ASSERT_EQ(a.result, DB_OK);
    EXPECT_EQ(a.size, 192u);
    std::vector<uint8_t> expected(192, 0);
    // The first 28 bytes of the record as 14 words, stored low byte first below: 720 is 0x02D0 and
    // becomes D0 02.
    const uint16_t words[] = {82, 0, 22, 23, 9, 0, 2, 1, 0, 720, 720, 720, 720, 2};
    for (size_t i = 0; i < 14; ++i) {
        expected[2 * i] = static_cast<uint8_t>(words[i]);
        expected[2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
    }
    // Twelve characters without their terminator; the byte after them is already 0 in the
    // zero-filled record.
    std::memcpy(&expected[28], "PRTABLE1.TBL", 12);
    const uint8_t blockC[] = {3, 0, 7,    0,    3, 0, 5, 0, 0x08, 0x52,
                              0, 0, 0x04, 0x74, 0, 0, 4, 0, 0,    0};
    std::memcpy(&expected[88], blockC, sizeof blockC);
    EXPECT_EQ(a.bytes, expected);

    // The first matching row wins (the third row repeats the second).
    Settings second({{4, 4}, {9, 0}, {5, 1}, {8, 3}, {6, 1}, {81, 0}});
    const Answer b = Ask(0x101E, second.Get());
    EXPECT_EQ(b.bytes[88 + 6], 10) << "block C 1";
    // Bytes 18 and 19 are word 9, which was 720 in the first answer. Now it is 360, or 0x0168,
    // whose low byte is 0x68.
    EXPECT_EQ(b.bytes[18], 0x68) << "block A 1: resolution 360";
}

// Each block lands at its own place in the record and the tail stays zero,
// whatever the blocks hold: blocks filled with bytes of their own.
TEST_F(DrvQueries, PrintModeBlocksLandInTheirPlaces) {
    PrintModeBlockA a;
    PrintModeBlockB b;
    PrintModeBlockC c;
    PrintModeBlockD d;
    std::memset(a.bytes, 0xA1, sizeof a.bytes);
    std::memset(b.bytes, 0xB2, sizeof b.bytes);
    std::memset(c.bytes, 0xC3, sizeof c.bytes);
    std::memset(d.bytes, 0xD4, sizeof d.bytes);
    // The row has to agree with the settings below or the query finds no row. The table holds one
    // block of each kind, so 0 is the sole block index in range.
    const PrintModeSelector row = {4, 0, 1, 2, 1, 0, 0, 0, 0, 0};
    DataImage filled = *image;
    // The copy points at the local row and blocks, which have to outlive the Ask call below.
    filled.printModes = {&row, 1, &a, 1, &b, 1, &c, 1, &d, 1};
    Settings ctx({{4, 4}, {9, 0}, {5, 1}, {8, 2}, {6, 1}, {81, 0}});
    const Answer answer = Ask(0x101E, ctx.Get(), &filled);
    ASSERT_EQ(answer.result, DB_OK);
    ASSERT_EQ(answer.bytes.size(), 192u);
    // The parts join without a gap and cover the record: 48 + 40 + 36 + 48 + 20 = 192 bytes.
    const struct {
        size_t from, to;
        uint8_t byte;
    } parts[] = {{0, 48, 0xA1}, {48, 88, 0xB2}, {88, 124, 0xC3}, {124, 172, 0xD4}, {172, 192, 0}};
    for (const auto& part : parts)
        for (size_t i = part.from; i < part.to; ++i)
            ASSERT_EQ(answer.bytes[i], part.byte) << "record byte " << i;
}

TEST_F(DrvQueries, PrintModeMisses) {
    struct Case {
        const char* what;
        std::initializer_list<std::pair<int, int32_t>> set;
        size_t settingCount;
        int32_t expected;
    };
    // The value 4 + 65536 has 4 in its low 16 bits, so a comparison that first narrowed the
    // setting would wrongly match. It must miss.
    const Case cases[] = {
        {"setting 81 = 1", {{4, 4}, {5, 1}, {8, 2}, {6, 1}, {81, 1}}, 106, DB_NOT_FOUND},
        {"setting 8 = 0", {{4, 4}, {5, 1}, {8, 0}, {6, 1}}, 106, DB_NOT_FOUND},
        {"setting 8 = 6", {{4, 4}, {5, 1}, {8, 6}, {6, 1}}, 106, DB_NOT_FOUND},
        {"beyond 16 bits", {{4, 4 + 65536}, {5, 1}, {8, 2}, {6, 1}}, 106, DB_NOT_FOUND},
        {"81 settings", {{4, 4}, {5, 1}, {8, 2}, {6, 1}}, 81, DB_NO_SETTING},
        {"82 settings", {{4, 4}, {5, 1}, {8, 2}, {6, 1}}, 82, DB_OK},
    };
    for (const Case& c : cases) {
        Settings ctx(c.set);
        ctx.settings.resize(c.settingCount);
        std::vector<uint8_t> buffer(192, 0xAA);
        uint32_t size = 7;
        EXPECT_EQ(AccessDataBase(image, DB_ID_DRV, 0x101E, ctx.Get(), 192, buffer.data(), &size),
                  c.expected)
            << c.what;
        // A miss leaves the caller's size at 7 but clears the buffer, so the 0xAA fill must be
        // gone.
        if (c.expected == DB_NOT_FOUND) {
            EXPECT_EQ(size, 7u) << c.what;
            for (uint8_t byte : buffer) ASSERT_EQ(byte, 0) << c.what << ": buffer not cleared";
        }
    }
    Settings exact({{4, 4}, {5, 1}, {8, 2}, {6, 1}});
    exact.settings.resize(81);
    uint32_t size = 0;
    std::vector<uint8_t> large(400);
    EXPECT_EQ(AccessDataBase(image, DB_ID_DRV, 0x101E, exact.Get(), 400, large.data(), &size),
              DB_NO_SETTING);
    // The added setting 81 is 0, the value the matching rows need; a 1 there misses in the cases
    // above. One byte too few is now the sole obstacle.
    exact.settings.resize(82);
    EXPECT_EQ(AccessDataBase(image, DB_ID_DRV, 0x101E, exact.Get(), 191, large.data(), &size),
              DB_MORE_DATA);
    EXPECT_EQ(size, 192u);
}

TEST_F(DrvQueries, PrintModeDamagedTable) {
    Settings ctx({{4, 6}, {9, 1}, {5, 2}, {8, 4}, {6, 2}});
    DataImage fewBlocks = *image;
    // Leaves index 0 as the one valid block C.
    fewBlocks.printModes.blockCountC = 1;  // the row names block C 1
    EXPECT_EQ(Ask(0x101E, ctx.Get(), &fewBlocks).result, DB_ERROR);
    DataImage noTable = *image;
    // An absent block table is DB_ERROR here, unlike an absent item-list or component table, which
    // gives DB_NOT_FOUND.
    noTable.printModes.blocksD = nullptr;
    EXPECT_EQ(Ask(0x101E, ctx.Get(), &noTable).result, DB_ERROR);
    // The undamaged image answers the same settings, so the two errors above come from the damage
    // and not from a row that fails to match.
    EXPECT_EQ(Ask(0x101E, ctx.Get()).result, DB_OK);
}

// First counts the allocations of a successful call, then makes each of them fail in turn. A
// change that adds or removes an allocation in one of these queries needs its count in the table
// adjusted.
TEST_F(DrvQueries, AllocationFailureAtEverySiteReleasesEverything) {
    KVZHost_AddPrinter(u"Desk");
    const uint32_t zero = 0;
    KVZHost_SetPrinterData(u"Desk", u"VtqUI_CustomECPMode", &zero, 4);
    struct Case {
        uint32_t key;
        uint32_t sites;  // allocations of one successful call
    };
    const Case cases[] = {{0x100C, 1}, {0x1011, 2}, {0x1016, 1}, {0x1018, 3}};
    for (const Case& c : cases) {
        Settings ctx({{4, 4}, {5, 1}});
        // The printer is given by name and not by handle, so the query has to open it itself and
        // must close it again on each failure path.
        ctx.context.printerName = u"Desk";
        // Clears the counters so that the count below covers the next call alone.
        KVZHost_ResetHeapCounters();
        uint8_t buffer[400];
        uint32_t size = 0;
        ASSERT_EQ(AccessDataBase(image, DB_ID_DRV, c.key, ctx.Get(), sizeof buffer, buffer, &size),
                  DB_OK)
            << std::hex << c.key;
        EXPECT_EQ(KVZHost_GetHeapStats().allocations, c.sites) << std::hex << c.key;
        // One mode fails a single allocation and the other fails that one and those after it, so
        // cleanup is tried with and without memory coming back. Key 0x1018 gets 3 x 2 = 6 failing
        // calls.
        for (int32_t mode : {KVZHOST_FAIL_ONCE, KVZHOST_FAIL_FROM_ON}) {
            for (uint32_t n = 1; n <= c.sites; ++n) {
                KVZHost_FailAllocation(n, mode);
                EXPECT_EQ(AccessDataBase(image, DB_ID_DRV, c.key, ctx.Get(), sizeof buffer, buffer,
                                         &size),
                          DB_ERROR)
                    << std::hex << c.key << " allocation " << n;
                // Disarmed before the checks, so a fault that was not used up cannot reach the
                // next round.
                KVZHost_ClearAllocationFaults();
                EXPECT_EQ(KVZHost_GetHeapStats().liveBlocks, 0u);
                EXPECT_EQ(KVZHost_GetSpoolerStats().openHandles, 0u);
            }
        }
    }
}

TEST_F(DrvQueries, OtherKeysTakeThePlainRead) {
    Settings ctx({{28, 9}});
    const Answer a = Ask(0x500E, ctx.Get());  // internal: not through the export
    // 0x500E lies outside the key range of this data base and is turned away with DB_NOT_FOUND,
    // while 0x1015 below is in range, reaches the plain read and is reported as undefined there.
    EXPECT_EQ(a.result, DB_NOT_FOUND);
    // Key 0x1015 is no query; the fixture has no key for it.
    EXPECT_EQ(Ask(0x1015, ctx.Get()).result, DB_UNDEFINED_KEY);
}

}  // namespace
}  // namespace kvz::test
