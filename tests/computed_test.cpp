// SPDX-License-Identifier: MIT
// Computed values: page geometry, print areas, the flags command, and the
// set-time and silent-mode commands.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/byte_order.h"
#include "engine/computed_values.h"
#include "engine/engine.h"
#include "fixture_image.h"
#include "kvzmodel_host.h"
#include "platform/platform.h"

namespace kvz::test {
namespace {

// Checks the computed values by comparing their bytes with expected ones worked out by hand.
// Compute asks for the size, reads into a buffer with guard bytes behind it and returns the
// result, size and bytes for the tests to compare. The page, area and flags tests feed it arrays
// of settings, and the guard test calls ComputeValue directly to see each refusal. The command
// tests share a fixture that resets the emulated clock, spooler and heap around each test, since
// the time and the silent window come from there.
struct Computed {
    int32_t result;
    uint32_t size;
    std::vector<uint8_t> bytes;
};

// Size query, then the read with a buffer of exactly that size.
Computed Compute(uint32_t id, const AccessContext* context, const DataImage* image = nullptr) {
    // The preset is a value no test expects, so a size that was not stored shows up in the
    // comparison.
    uint32_t size = 0xFFFFFFFF;
    int32_t r = ComputeValue(image, id, context, 0, nullptr, &size);
    // A size query with room for nothing normally ends in DB_MORE_DATA; anything else is a refusal
    // and is handed back with no bytes.
    if (r != DB_MORE_DATA) return {r, size, {}};
    // Four extra bytes of 0xAA lie behind the size passed on, and any change to them means a write
    // past the value. They are cut off again before the bytes are returned.
    std::vector<uint8_t> buffer(size + 4, 0xAA);
    uint32_t got = 0xFFFFFFFF;
    r = ComputeValue(image, id, context, size, buffer.data(), &got);
    for (size_t i = size; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0xAA) << "past the value";
    buffer.resize(size);
    return {r, got, buffer};
}

// A Drv-shaped context of 106 settings, all 0 unless set.
struct DrvSettings : TestContext {
    // The whole array is zeroed first and then the listed settings are put in. An index at or
    // beyond count makes at() throw, so a test with a short array must keep its indexes below that
    // count.
    DrvSettings(std::initializer_list<std::pair<int, int32_t>> set, size_t count = 106) {
        settings.assign(count, 0);
        for (auto [index, value] : set) settings.at(static_cast<size_t>(index)) = value;
    }
};

TEST(PageCommand, SheetsGivenInBytes) {
    struct Case {
        const char* what;
        int32_t s52, s96, s97;
        std::vector<uint8_t> expected;
    };
    // Five head bytes are followed by the length at offset 5 and the width at offset 9, both
    // big-endian. The expected numbers fit (6 x width - 4080) / 254 and (6 x length - 4800) / 254,
    // rounded up; with setting 52 at 5 the 4800 is not taken off. For A4 with margins the width is
    // 121920 / 254 = 480 (0x01E0) and the length 173400 / 254, rounded up to 683 (0x02AB).
    const Case cases[] = {
        {"A4, margins", 0, 21000, 29700,
         Bytes({0x1B, 0x28, 0x70, 0x08, 0x00, 0x02, 0xAB, 0x00, 0x00, 0x01, 0xE0, 0x00, 0x00})},
        {"A4, no margins", 5, 21000, 29700,
         Bytes({0x1B, 0x28, 0x70, 0x08, 0x00, 0x02, 0xBE, 0x00, 0x00, 0x01, 0xE0, 0x00, 0x00})},
        {"A5, no margins", 5, 14800, 21000,
         Bytes({0x1B, 0x28, 0x70, 0x08, 0x00, 0x01, 0xF1, 0x00, 0x00, 0x01, 0x4E, 0x00, 0x00})},
    };
    for (const Case& c : cases) {
        DrvSettings ctx({{52, c.s52}, {96, c.s96}, {97, c.s97}});
        const Computed v = Compute(CV_PAGE_COMMAND, ctx.Get());
        EXPECT_EQ(v.result, DB_OK) << c.what;
        EXPECT_EQ(v.size, 13u) << c.what;
        EXPECT_EQ(v.bytes, c.expected) << c.what;
    }
}

TEST(PageCommand, WidthAndLengthBoundaries) {
    struct Case {
        int32_t s52, s96, s97;
        uint16_t width, length;
    };
    // Width 29636 gives exactly 684, the cap, and 29637 would give 685 without it. At 680 and 800
    // the subtraction leaves 0, and one unit more rounds up to 1. In the last row the length wraps
    // as well, but it has no cap: 0xFFFFED40 / 254 rounds up to 16909302, whose low 16 bits are
    // 1014.
    const Case cases[] = {
        {0, 29636, 29700, 684, 683},
        {0, 29637, 29700, 684, 683},
        {0, 29700, 29700, 684, 683},
        {0, 680, 800, 0, 0},
        {0, 681, 801, 1, 1},
        {5, 21000, 0, 480, 0},
        // Wrapping arithmetic: 6 x 0 - 4080 read as unsigned, then capped.
        {0, 0, 0, 684, static_cast<uint16_t>((0xFFFFED40u / 254 + 1) & 0xFFFF)},
    };
    for (const Case& c : cases) {
        DrvSettings ctx({{52, c.s52}, {96, c.s96}, {97, c.s97}});
        const Computed v = Compute(CV_PAGE_COMMAND, ctx.Get());
        ASSERT_EQ(v.result, DB_OK);
        EXPECT_EQ(GetBigEndian16(&v.bytes[5]), c.length) << c.s96 << "x" << c.s97;
        EXPECT_EQ(GetBigEndian16(&v.bytes[9]), c.width) << c.s96 << "x" << c.s97;
        const Computed length = Compute(CV_PAGE_LENGTH, ctx.Get());
        ASSERT_EQ(length.result, DB_OK);
        // The separate length value must agree with the one inside the command for every row,
        // including the wrapped one.
        EXPECT_EQ(Numbers(length.bytes), std::vector<int32_t>{c.length});
    }
    DrvSettings a4({{96, 21000}, {97, 29700}});
    // The same 683 is stored here as a little-endian 4-byte number, whereas the command holds it
    // big-endian in two bytes.
    EXPECT_EQ(Compute(CV_PAGE_LENGTH, a4.Get()).bytes, Bytes({0xAB, 0x02, 0x00, 0x00}));
}

TEST(PrintArea, CappedAndPlain) {
    struct Case {
        const char* what;
        uint32_t id;
        std::initializer_list<std::pair<int, int32_t>> set;
        std::vector<int32_t> expected;
    };
    // The four numbers are left, width, top and height. The width is the sheet less 680 and the
    // height less 800: 21000 x 29700 gives 20320 x 28900. The capped form reads settings 29 and 30
    // and limits the width to 28956, so 29700 - 680 = 29020 is cut. The plain form reads 25 and 26
    // without a limit, and with setting 52 at 5 it gives top 0 and the full height.
    const Case cases[] = {
        {"capped at 29636",
         CV_PRINT_AREA_CAPPED,
         {{29, 29636}, {30, 42000}},
         {340, 28956, 300, 41200}},
        {"capped above",
         CV_PRINT_AREA_CAPPED,
         {{29, 29700}, {30, 42000}},
         {340, 28956, 300, 41200}},
        {"capped ignores 52",
         CV_PRINT_AREA_CAPPED,
         {{29, 21000}, {30, 29700}, {52, 5}},
         {340, 20320, 300, 28900}},
        {"plain, no cap", CV_PRINT_AREA, {{25, 29700}, {26, 42000}}, {340, 29020, 300, 41200}},
        {"plain, no margins",
         CV_PRINT_AREA,
         {{25, 21000}, {26, 29700}, {52, 5}},
         {340, 20320, 0, 29700}},
        {"plain, margins", CV_PRINT_AREA, {{25, 21000}, {26, 29700}}, {340, 20320, 300, 28900}},
    };
    for (const Case& c : cases) {
        DrvSettings ctx(c.set);
        const Computed v = Compute(c.id, ctx.Get());
        EXPECT_EQ(v.result, DB_OK) << c.what;
        EXPECT_EQ(Numbers(v.bytes), c.expected) << c.what;
    }
}

TEST(FlagsCommand, BitsOfTheFlagsWord) {
    struct Case {
        uint32_t flags;
        uint8_t byte7, byte11;
    };
    // Bit 23 sets byte 7. In byte 11, bit 21 gives 0x40, bit 22 gives 0x10, and the lowest bit is
    // 1 when bits 20 and 22 are equal. So 0x500000 gives 0x11 and 0x600000 gives 0x50. The last
    // row sets every bit except 20 to 23 and matches the row for 0, so the others have no
    // influence.
    const Case cases[] = {
        {0, 0x00, 0x01},          {0x100000, 0x00, 0x00}, {0x400000, 0x00, 0x10},
        {0x500000, 0x00, 0x11},   {0x200000, 0x00, 0x41}, {0x300000, 0x00, 0x40},
        {0x600000, 0x00, 0x50},   {0x700000, 0x00, 0x51}, {0x800000, 0x01, 0x01},
        {0xFF0FFFFF, 0x00, 0x01},
    };
    for (const Case& c : cases) {
        // An array of 81 is the shortest that still holds setting 80. The low half of 0x10203
        // appears as 02 03 at offsets 8 and 9.
        DrvSettings ctx({{79, static_cast<int32_t>(c.flags)}, {80, 0x10203}}, 81);
        const Computed v = Compute(CV_FLAGS_COMMAND, ctx.Get());
        ASSERT_EQ(v.result, DB_OK);
        EXPECT_EQ(v.bytes, Bytes({0x1B, 0x28, 0x24, 0x07, 0x00, 0x01, 0x00, c.byte7, 0x02, 0x03,
                                  0x00, c.byte11}))
            << std::hex << c.flags;
    }
}

TEST(ComputedGuards, SettingsCountsContextAndBuffer) {
    struct Case {
        uint32_t id;
        size_t minimum;
        int32_t nullContext;
        uint32_t size;
    };
    // The minimum is the highest setting index used plus one, for example 98 where setting 97 is
    // read. The result for a null context differs between the ids, so it is listed per row.
    const Case cases[] = {{1, 98, DB_ERROR, 13},
                          {2, 31, DB_NO_SETTING, 16},
                          {3, 53, DB_NO_SETTING, 16},
                          {4, 98, DB_ERROR, 4},
                          {6, 81, DB_ERROR, 12}};
    for (const Case& c : cases) {
        uint32_t size = 7;
        EXPECT_EQ(ComputeValue(nullptr, c.id, nullptr, 0, nullptr, &size), c.nullContext) << c.id;
        // A count of 200 with no array behind it must still be refused, so the count alone is not
        // enough.
        AccessContext noArray{};
        noArray.settingCount = 200;
        EXPECT_EQ(ComputeValue(nullptr, c.id, &noArray, 0, nullptr, &size), DB_NO_SETTING);
        DrvSettings tooFew({}, c.minimum - 1);
        EXPECT_EQ(ComputeValue(nullptr, c.id, tooFew.Get(), 0, nullptr, &size), DB_NO_SETTING)
            << c.id;
        // One check covers the three refusals above, since size has not been set again since it
        // was given 7.
        EXPECT_EQ(size, 7u) << "size stored by a failed guard";
        DrvSettings enough({}, c.minimum);
        // With enough settings the guards pass, and now the missing size pointer is the error.
        EXPECT_EQ(ComputeValue(nullptr, c.id, enough.Get(), 0, nullptr, nullptr), DB_ERROR);
        // A null buffer makes the call a size query, even when the stated size of 1000 would be
        // large enough.
        EXPECT_EQ(ComputeValue(nullptr, c.id, enough.Get(), 1000, nullptr, &size), DB_MORE_DATA);
        EXPECT_EQ(size, c.size);
        std::vector<uint8_t> shortBuffer(c.size - 1, 0xAA);
        // Cleared so that the check below proves that the short read stored the needed size
        // itself.
        size = 0;
        EXPECT_EQ(ComputeValue(nullptr, c.id, enough.Get(), c.size - 1, shortBuffer.data(), &size),
                  DB_MORE_DATA);
        EXPECT_EQ(size, c.size);
        for (uint8_t b : shortBuffer) ASSERT_EQ(b, 0xAA) << "short buffer written, id " << c.id;
        // The upper half of the id is ignored.
        EXPECT_EQ(ComputeValue(nullptr, c.id | 0x50000, enough.Get(), 0, nullptr, &size),
                  DB_MORE_DATA);
    }
    // Ids just outside the known ones, at both ends, and the largest 16-bit id are refused without
    // storing a size.
    for (uint32_t id : {0u, 8u, 0xFFFFu}) {
        uint32_t size = 7;
        DrvSettings ctx({});
        EXPECT_EQ(ComputeValue(nullptr, id, ctx.Get(), 0, nullptr, &size), DB_NOT_FOUND);
        EXPECT_EQ(size, 7u);
    }
}

// ---- set-time and silent mode ------------------------------------------------

class ControlMode : public ::testing::Test {
  protected:
    void SetUp() override { KVZHost_ResetAll(); }
    void TearDown() override {
        // These checks precede the reset, which would wipe the counts they look at.
        EXPECT_EQ(KVZHost_GetHeapStats().liveBlocks, 0u);
        EXPECT_EQ(KVZHost_GetSpoolerStats().openHandles, 0u);
        KVZHost_ResetAll();
    }
    static void SetTime(uint16_t y, uint16_t mo, uint16_t d, uint16_t h, uint16_t mi, uint16_t s) {
        const KVZHostTime t{y, mo, d, h, mi, s};
        KVZHost_SetFixedTime(&t);
    }
};

// The length of 7 is given explicitly because the literal contains zero bytes; without it the
// string would end after the first four. With the two text lines the head is 35 bytes long.
const std::string kBlockHead =
    std::string("\x1B[K\x02\x00\x00\x1F", 7) + "XKWSTART\nControlMode=Common\n";
// Must stay below kBlockHead, because constants in one source file are initialized in order of
// definition.
const std::string kOff = kBlockHead + "SetSilent=OFF\nXKWEND\n";
// The additional newline makes up for ON being one letter shorter than OFF, so both commands are
// 35 + 21 = 56 bytes and the size does not depend on the window.
const std::string kOn = kBlockHead + "SetSilent=ON\n\nXKWEND\n";

std::string AsString(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

TEST_F(ControlMode, SetTimeCarriesTheLocalTime) {
    SetTime(2004, 3, 5, 7, 8, 9);
    const Computed v = Compute(CV_SET_TIME_COMMAND, nullptr);
    ASSERT_EQ(v.result, DB_OK);
    // The size is 35 for the head, 8 for "SetTime=", 14 digits and 8 for the two newlines and
    // XKWEND.
    EXPECT_EQ(v.size, 65u);
    EXPECT_EQ(AsString(v.bytes), kBlockHead + "SetTime=20040305070809\nXKWEND\n");
}

TEST_F(ControlMode, SetTimeSizeQueryNeverReadsTheClock) {
    uint32_t size = 0;
    const uint32_t before = KVZHost_GetClockReads();
    EXPECT_EQ(ComputeValue(nullptr, CV_SET_TIME_COMMAND, nullptr, 0, nullptr, &size), DB_MORE_DATA);
    // One byte less than the 65 needed, so the short read must also stop before it takes the time.
    uint8_t shortBuffer[64];
    EXPECT_EQ(ComputeValue(nullptr, CV_SET_TIME_COMMAND, nullptr, 64, shortBuffer, &size),
              DB_MORE_DATA);
    EXPECT_EQ(size, 65u);
    EXPECT_EQ(KVZHost_GetClockReads(), before);
}

TEST_F(ControlMode, SetTimeDigitsAtTheFieldLimits) {
    struct Case {
        KVZHostTime time;
        const char* digits;
    };
    // Each field is padded with zeros to its width, so year 7 becomes 0007. Month 0 and hour 99
    // pass, because the limit is the number of digits and not the calendar.
    const Case cases[] = {
        {{0, 0, 0, 0, 0, 0}, "00000000000000"},
        {{9999, 99, 99, 99, 99, 99}, "99999999999999"},
        {{7, 1, 2, 3, 4, 5}, "00070102030405"},
        {{1000, 10, 10, 10, 10, 10}, "10001010101010"},
        {{2026, 12, 31, 23, 59, 59}, "20261231235959"},
    };
    for (const Case& c : cases) {
        KVZHost_SetFixedTime(&c.time);
        const Computed v = Compute(CV_SET_TIME_COMMAND, nullptr);
        ASSERT_EQ(v.result, DB_OK) << c.digits;
        EXPECT_EQ(AsString(v.bytes), kBlockHead + "SetTime=" + c.digits + "\nXKWEND\n");
    }
}

TEST_F(ControlMode, ClockFieldsOutOfRangeAreAnErrorNotAnOverrun) {
    // Each of the first six rows puts a single field one past what its digits can hold: 10000 for
    // the four-digit year, 100 for the two-digit fields. The last row has them all at the 16-bit
    // maximum.
    const KVZHostTime cases[] = {{10000, 1, 1, 0, 0, 0},
                                 {2004, 100, 1, 0, 0, 0},
                                 {2004, 1, 100, 0, 0, 0},
                                 {2004, 1, 1, 100, 0, 0},
                                 {2004, 1, 1, 0, 100, 0},
                                 {2004, 1, 1, 0, 0, 100},
                                 {65535, 65535, 65535, 65535, 65535, 65535}};
    for (const KVZHostTime& t : cases) {
        KVZHost_SetFixedTime(&t);
        // The buffer is large enough, so the error can only come from the time. The size is still
        // stored, but no byte is written, not even the fixed head.
        std::vector<uint8_t> buffer(65, 0xAA);
        uint32_t size = 0;
        EXPECT_EQ(ComputeValue(nullptr, CV_SET_TIME_COMMAND, nullptr, 65, buffer.data(), &size),
                  DB_ERROR);
        EXPECT_EQ(size, 65u);
        for (uint8_t b : buffer) ASSERT_EQ(b, 0xAA) << "buffer written on failure";
    }
}

// Root key 8 with value-name number 154 -> "VtqUI_SilentModeTime".
struct SilentImage : FixtureImage {
    SilentImage() {
        const uint32_t c = Reserve(1);
        // The number 154 is the case value matched in the key 8 switch; the text must equal the
        // name under which StoreWindow keeps the data, or the window is not found.
        Set(c, MakeWholeNode(NK_CASE, TextLeaf(kValueNameKey, "VtqUI_SilentModeTime"), 154));
        Root(kValueNameKey, Add(MakeNode(NK_SWITCH_SETTING, c, 0, 1)));
    }
};

// Holds an open handle for the length of a test body. The destructor runs before TearDown, so the
// check there for open handles finds none.
struct Printer {
    PrinterHandle handle = nullptr;
    Printer() {
        KVZHost_AddPrinter(u"Desk");
        PlatformOpenPrinter(u"Desk", &handle);
    }
    ~Printer() { PlatformClosePrinter(handle); }
    void StoreWindow(uint16_t start, uint16_t end) {
        // Minutes after midnight, with the end in the high half and the start in the low half:
        // 22:00 to 07:00 is 1320 (0x0528) and 420 (0x01A4), stored as 0x01A40528.
        const uint32_t word = static_cast<uint32_t>(end) << 16 | start;
        KVZHost_SetPrinterData(u"Desk", u"VtqUI_SilentModeTime", &word, 4);
    }
};

TEST_F(ControlMode, SilentModeFollowsTheStoredWindow) {
    SilentImage fx;
    const DataImage image = fx.View();
    Printer printer;
    AccessContext ctx{};
    ctx.printer = printer.handle;
    struct Case {
        uint16_t start, end, hour, minute, second;
        bool on;
    };
    // Both ends belong to the window and seconds are ignored: with an end of 1020, 17:00:59 is on
    // and 17:01 is off. A start later than the end runs past midnight, so 1320 to 420 covers 23:59
    // and 0:00. The window 0 to 0 is off even at midnight, while 0 to 1439 covers the whole day.
    const Case cases[] = {
        {1320, 420, 22, 0, 0, true},  {1320, 420, 23, 59, 0, true}, {1320, 420, 0, 0, 0, true},
        {1320, 420, 7, 0, 0, true},   {1320, 420, 7, 1, 0, false},  {1320, 420, 21, 59, 0, false},
        {480, 1020, 8, 0, 0, true},   {480, 1020, 12, 0, 0, true},  {480, 1020, 17, 0, 0, true},
        {480, 1020, 17, 0, 59, true}, {480, 1020, 7, 59, 0, false}, {480, 1020, 17, 1, 0, false},
        {0, 0, 0, 0, 0, false},       {0, 0, 12, 0, 0, false},      {0, 1439, 0, 0, 0, true},
        {0, 1439, 23, 59, 59, true},
    };
    for (const Case& c : cases) {
        printer.StoreWindow(c.start, c.end);
        SetTime(2026, 12, 18, c.hour, c.minute, c.second);
        const Computed v = Compute(CV_SILENT_MODE_COMMAND, &ctx, &image);
        ASSERT_EQ(v.result, DB_OK);
        EXPECT_EQ(v.size, 56u);
        EXPECT_EQ(AsString(v.bytes), c.on ? kOn : kOff)
            << c.start << "-" << c.end << " at " << c.hour << ":" << c.minute;
    }
    // The example data word of a window past midnight.
    const uint32_t word = 0x01A40528;
    KVZHost_SetPrinterData(u"Desk", u"VtqUI_SilentModeTime", &word, 4);
    SetTime(2026, 12, 18, 23, 0, 0);
    EXPECT_EQ(AsString(Compute(CV_SILENT_MODE_COMMAND, &ctx, &image).bytes), kOn);
}

TEST_F(ControlMode, SilentModeIsOffWheneverTheWindowCannotBeLearned) {
    SilentImage fx;
    const DataImage image = fx.View();
    Printer printer;
    SetTime(2026, 12, 18, 12, 0, 0);
    AccessContext ctx{};
    ctx.printer = printer.handle;
    AccessContext noPrinter{};
    // No value of that name.
    EXPECT_EQ(AsString(Compute(CV_SILENT_MODE_COMMAND, &ctx, &image).bytes), kOff);
    // No handle.
    printer.StoreWindow(0, 1439);
    EXPECT_EQ(AsString(Compute(CV_SILENT_MODE_COMMAND, &noPrinter, &image).bytes), kOff);
    // A value longer than 4 bytes.
    const uint8_t longValue[6] = {0, 0, 0x9F, 0x05, 0, 0};
    // Its first four bytes alone would mean 0 to 1439 and thus on, so the off answer shows that a
    // value cut to fit is not used.
    KVZHost_SetPrinterData(u"Desk", u"VtqUI_SilentModeTime", longValue, 6);
    EXPECT_EQ(AsString(Compute(CV_SILENT_MODE_COMMAND, &ctx, &image).bytes), kOff);
    // A 2-byte value fills the low half: start 600, end 0, past midnight.
    const uint16_t start = 600;
    KVZHost_SetPrinterData(u"Desk", u"VtqUI_SilentModeTime", &start, 2);
    // 12:00 is minute 720, after the start at 600. The end is 0 only if the word was cleared
    // before the read, since the emulated spooler leaves bytes past a short value as they were.
    EXPECT_EQ(AsString(Compute(CV_SILENT_MODE_COMMAND, &ctx, &image).bytes), kOn);
    // 9:00 is minute 540, before the start and after the end at 0, so it lies outside the window.
    SetTime(2026, 12, 18, 9, 0, 0);
    EXPECT_EQ(AsString(Compute(CV_SILENT_MODE_COMMAND, &ctx, &image).bytes), kOff);
    // An image without key 8 at all, and one whose key 8 has no entry 154.
    FixtureImage empty;
    empty.Root(0x0002, empty.TextLeaf(0x0002, "x"));
    const DataImage emptyImage = empty.View();
    // The whole-day window is put back so that the missing name in the image is the only thing
    // that can turn the command off.
    printer.StoreWindow(0, 1439);
    EXPECT_EQ(AsString(Compute(CV_SILENT_MODE_COMMAND, &ctx, &emptyImage).bytes), kOff);
    // A null context is the exception: it is reported as an error and not answered with the off
    // command.
    EXPECT_EQ(Compute(CV_SILENT_MODE_COMMAND, nullptr, &image).result, DB_NO_SETTING);
}

TEST_F(ControlMode, SilentModeSizeQueryReadsNothing) {
    SilentImage fx;
    const DataImage image = fx.View();
    Printer printer;
    printer.StoreWindow(0, 1439);
    AccessContext ctx{};
    ctx.printer = printer.handle;
    // The counters are noted after the printer was opened and its window stored, so any difference
    // later comes from the two size queries.
    const uint32_t clock = KVZHost_GetClockReads();
    const uint32_t reads = KVZHost_GetSpoolerStats().dataReads;
    KVZHost_ResetHeapCounters();
    uint32_t size = 0;
    EXPECT_EQ(ComputeValue(&image, CV_SILENT_MODE_COMMAND, &ctx, 0, nullptr, &size), DB_MORE_DATA);
    EXPECT_EQ(size, 56u);
    // One byte short of the 56 needed; this too must end before the window or the time is looked
    // up.
    uint8_t shortBuffer[55];
    EXPECT_EQ(ComputeValue(&image, CV_SILENT_MODE_COMMAND, &ctx, 55, shortBuffer, &size),
              DB_MORE_DATA);
    EXPECT_EQ(KVZHost_GetClockReads(), clock);
    EXPECT_EQ(KVZHost_GetSpoolerStats().dataReads, reads);
    EXPECT_EQ(KVZHost_GetHeapStats().allocations, 0u);
}

TEST_F(ControlMode, SilentModeAllocationFailureGivesTheOffCommand) {
    SilentImage fx;
    const DataImage image = fx.View();
    Printer printer;
    printer.StoreWindow(0, 1439);
    SetTime(2026, 12, 18, 12, 0, 0);
    AccessContext ctx{};
    ctx.printer = printer.handle;
    for (int32_t mode : {KVZHOST_FAIL_ONCE, KVZHOST_FAIL_FROM_ON}) {
        // Compute makes two calls, but its size query allocates nothing, so the first allocation,
        // the one that fails, falls in the read.
        KVZHost_FailAllocation(1, mode);
        const Computed v = Compute(CV_SILENT_MODE_COMMAND, &ctx, &image);
        KVZHost_ClearAllocationFaults();
        EXPECT_EQ(v.result, DB_OK);
        // At noon in a whole-day window the right answer is on, so off shows that the failure was
        // met by the fallback.
        EXPECT_EQ(AsString(v.bytes), kOff);
        EXPECT_EQ(KVZHost_GetHeapStats().liveBlocks, 0u);
    }
    // With the fault lifted the same context answers on again, which rules out a wrong setup as
    // the cause of the off answers.
    EXPECT_EQ(AsString(Compute(CV_SILENT_MODE_COMMAND, &ctx, &image).bytes), kOn);
}

TEST_F(ControlMode, ComputedLeafThroughReadValue) {
    // The size query asks without a buffer; the read computes afresh.
    FixtureImage fx;
    const DataImage image = fx.View();
    const DbNode leaf = MakeNode(NK_COMPUTED, 0, 0x1018, CV_SET_TIME_COMMAND);
    const ValueRef ref{leaf.head, leaf.arg};
    SetTime(2004, 3, 5, 7, 8, 9);
    uint32_t size = 0;
    EXPECT_EQ(ReadValue(&image, nullptr, 0, nullptr, &size, &ref), DB_MORE_DATA);
    EXPECT_EQ(size, 65u);
    // The clock is moved between the query and the read; finding the later time in the text proves
    // that nothing was kept from the query.
    SetTime(2005, 1, 2, 3, 4, 5);
    std::vector<uint8_t> buffer(65);
    EXPECT_EQ(ReadValue(&image, nullptr, 65, buffer.data(), &size, &ref), DB_OK);
    // The digits start after the 35-byte head and the 8 letters of "SetTime=", at offset 43.
    EXPECT_EQ(AsString(buffer).substr(43, 14), "20050102030405");
    // A computation that lacks a setting fails already at the size query.
    const DbNode area = MakeNode(NK_COMPUTED, 0, 0x1032, CV_PRINT_AREA);
    const ValueRef areaRef{area.head, area.arg};
    // The print area reads setting 25 and beyond, so 10 settings are too few.
    DrvSettings few({}, 10);
    size = 7;
    EXPECT_EQ(ReadValue(&image, few.Get(), 0, nullptr, &size, &areaRef), DB_NO_SETTING);
    // The refusal passes through ReadValue without a size being stored.
    EXPECT_EQ(size, 7u);
}

}  // namespace
}  // namespace kvz::test
