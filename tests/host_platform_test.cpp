// SPDX-License-Identifier: MIT
// Tests of the host platform emulation: the spooler, the local clock, the
// user's locale and the heap, reached through the platform operations that
// the library calls and the host controls that tests and tools use.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kvzmodel_host.h"
#include "platform/platform.h"

namespace {

using kvz::PrinterHandle;

// Host controls put the emulation into a known state, platform calls then act on it as the library
// would, and the counters show what those calls did. All of that state is shared by the process,
// which is why the common fixture resets it on both sides of a test and why expected counts can
// start from zero. Most tests walk a table of cases on one thread. The last two run many threads
// at once and check only totals and distinct handles, which hold for any interleaving.
constexpr uint32_t kInvalidHandle = 6;
// Like the values 6 and 234 beside it, this is a Win32 error code. PlatformGetPrinterData returns
// such a code, with 0 for success, whereas the open and close calls return nonzero for success.
constexpr uint32_t kFileNotFound = 2;
constexpr uint32_t kMoreData = 234;
constexpr uint32_t kFilled = 0xA5A5A5A5;  // what a data slot holds before a read

// Every test starts and ends with the emulation in its starting state.
class HostPlatformTest : public ::testing::Test {
  protected:
    void SetUp() override { KVZHost_ResetAll(); }
    void TearDown() override { KVZHost_ResetAll(); }

    // A failed open is recorded but does not stop the test, so the result can be null. The caller
    // owns the handle and has to close it, or openHandles stays above zero.
    static PrinterHandle Open(const KvzChar16* name) {
        PrinterHandle handle = nullptr;
        EXPECT_NE(kvz::PlatformOpenPrinter(name, &handle), 0);
        return handle;
    }

    // Reads valueName into a 4-byte slot that holds kFilled beforehand.
    struct Read {
        uint32_t result;
        uint32_t slot;
        uint32_t type;
        uint32_t needed;
    };
    static Read ReadNumber(PrinterHandle handle, const KvzChar16* valueName) {
        // The outputs start with values that no case expects, so a field the call should have
        // written but did not will fail the comparison.
        Read read{0, kFilled, 0xFFFFFFFF, 0xFFFFFFFF};
        read.result = kvz::PlatformGetPrinterData(handle, valueName, &read.type, &read.slot,
                                                  sizeof read.slot, &read.needed);
        return read;
    }
};

// ---- spooler ---------------------------------------------------------------

using SpoolerTest = HostPlatformTest;

TEST_F(SpoolerTest, OpensOnlyPrintersThatExistWhateverTheCaseOfTheirName) {
    ASSERT_EQ(KVZHost_AddPrinter(u"Office Inkjet"), 0);
    struct Case {
        const KvzChar16* name;
        bool opens;
    };
    const Case cases[] = {
        {nullptr, false},         {u"", false},
        {u"Office", false},       {u"Office Inkjet 2", false},
        {u"Office Inkjet", true}, {u"OFFICE INKJET", true},
        {u"office inkjet", true}, {u"oFfIcE iNkJeT", true},
    };
    // Each case adds to exactly one of the two counts, giving 4 opens and 4 failures here. A
    // prefix such as "Office" and a longer name both fail, so the whole name has to match.
    uint32_t expectedOpens = 0, expectedFailed = 0;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        PrinterHandle handle = nullptr;
        const int32_t opened = kvz::PlatformOpenPrinter(c.name, &handle);
        EXPECT_EQ(opened != 0, c.opens);
        if (opened != 0) {
            EXPECT_NE(handle, nullptr);
            EXPECT_NE(kvz::PlatformClosePrinter(handle), 0);
        }
        (c.opens ? expectedOpens : expectedFailed)++;
    }
    const KVZHostSpoolerStats stats = KVZHost_GetSpoolerStats();
    EXPECT_EQ(stats.opens, expectedOpens);
    EXPECT_EQ(stats.failedOpens, expectedFailed);
    EXPECT_EQ(stats.closes, expectedOpens);
    EXPECT_EQ(stats.openHandles, 0u);
}

TEST_F(SpoolerTest, ReadsAValueAsGetPrinterDataDoesIntoAFourByteSlot) {
    ASSERT_EQ(KVZHost_AddPrinter(u"P"), 0);
    struct Case {
        const char* what;
        std::optional<std::vector<uint8_t>> stored;  // nullopt: no such value
        uint32_t result;
        // The whole slot is compared, untouched bytes included. Storing 0x34, 0x12 over 0xA5A5A5A5
        // gives 0xA5A51234 on a little-endian machine, because only the two lowest bytes are
        // written.
        uint32_t slot;
        uint32_t needed;  // checked when the value exists
        uint32_t type;    // checked when the value fits
    };
    // The stored length decides the reported type in these cases: 4 (REG_DWORD in Win32) for
    // exactly 4 bytes, 3 (REG_BINARY) for 0 to 2 bytes.
    const Case cases[] = {
        {"missing value", std::nullopt, kFileNotFound, kFilled, 0, 0},
        {"0 bytes", std::vector<uint8_t>{}, 0, kFilled, 0, 3},
        {"1 byte fills the lowest", std::vector<uint8_t>{0x07}, 0, 0xA5A5A507, 1, 3},
        {"2 bytes fill the low half", std::vector<uint8_t>{0x34, 0x12}, 0, 0xA5A51234, 2, 3},
        {"exactly 4 bytes", std::vector<uint8_t>{0x78, 0x56, 0x34, 0x12}, 0, 0x12345678, 4, 4},
        {"5 bytes are too long", std::vector<uint8_t>{1, 2, 3, 4, 5}, kMoreData, kFilled, 5, 0},
        {"64 bytes are too long", std::vector<uint8_t>(64, 0xEE), kMoreData, kFilled, 64, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes what the previous case stored, so that a case without a value really finds none.
        // The result is ignored because the first pass has nothing to delete.
        KVZHost_DeletePrinterData(u"P", u"Value");
        if (c.stored) {
            ASSERT_EQ(KVZHost_SetPrinterData(u"P", u"Value", c.stored->data(),
                                             static_cast<uint32_t>(c.stored->size())),
                      0);
        }
        PrinterHandle handle = Open(u"P");
        const Read read = ReadNumber(handle, u"Value");
        EXPECT_EQ(read.result, c.result);
        EXPECT_EQ(read.slot, c.slot);
        // The needed length is checked even when the value does not fit: 5 stored bytes give
        // kMoreData together with needed 5, which is how a caller learns what size to allocate.
        if (c.stored) {
            EXPECT_EQ(read.needed, c.needed);
        }
        if (c.stored && c.result == 0) {
            EXPECT_EQ(read.type, c.type);
        }
        kvz::PlatformClosePrinter(handle);
    }
}

TEST_F(SpoolerTest, ValueOfAnyLengthFitsALargerAreaAndLeavesTheRestAsItWas) {
    ASSERT_EQ(KVZHost_AddPrinter(u"P"), 0);
    const uint8_t stored[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_EQ(KVZHost_SetPrinterData(u"P", u"Long", stored, sizeof stored), 0);
    PrinterHandle handle = Open(u"P");
    // The area is 4 bytes longer than the value, so those last 4 bytes must keep their 0xCC fill,
    // and needed must report the value's 6 bytes rather than the area's 10.
    uint8_t area[10];
    std::memset(area, 0xCC, sizeof area);
    uint32_t type = 0, needed = 0;
    EXPECT_EQ(kvz::PlatformGetPrinterData(handle, u"Long", &type, area, sizeof area, &needed), 0u);
    EXPECT_EQ(needed, 6u);
    EXPECT_EQ(std::memcmp(area, stored, sizeof stored), 0);
    for (size_t i = sizeof stored; i < sizeof area; ++i) EXPECT_EQ(area[i], 0xCC) << i;
    // An area of exactly the value's length is enough; one byte less is not.
    EXPECT_EQ(kvz::PlatformGetPrinterData(handle, u"Long", &type, area, 6, &needed), 0u);
    EXPECT_EQ(kvz::PlatformGetPrinterData(handle, u"Long", &type, area, 5, &needed), kMoreData);
    kvz::PlatformClosePrinter(handle);
}

TEST_F(SpoolerTest, ValueNamesIgnoreCaseAndALaterStoreReplacesTheValue) {
    ASSERT_EQ(KVZHost_AddPrinter(u"P"), 0);
    const uint32_t first = 1, second = 2;
    ASSERT_EQ(KVZHost_SetPrinterData(u"P", u"PortMode", &first, 4), 0);
    // Both the printer name and the value name are spelled differently from the first store.
    // Reading 2 under every spelling below shows that the two stores reached one entry.
    ASSERT_EQ(KVZHost_SetPrinterData(u"p", u"PORTMODE", &second, 4), 0);
    PrinterHandle handle = Open(u"P");
    for (const KvzChar16* name : {u"PortMode", u"portmode", u"PORTMODE"}) {
        const Read read = ReadNumber(handle, name);
        EXPECT_EQ(read.result, 0u);
        EXPECT_EQ(read.slot, second);
    }
    // A name that is one letter short must not match, so names are compared over their full
    // length.
    EXPECT_EQ(ReadNumber(handle, u"PortMod").result, kFileNotFound);
    ASSERT_EQ(KVZHost_DeletePrinterData(u"P", u"portMODE"), 0);
    EXPECT_EQ(ReadNumber(handle, u"PortMode").result, kFileNotFound);
    kvz::PlatformClosePrinter(handle);
}

TEST_F(SpoolerTest, OnlyAnOpenHandleOnAnExistingPrinterReads) {
    ASSERT_EQ(KVZHost_AddPrinter(u"P"), 0);
    const uint32_t number = 42;
    ASSERT_EQ(KVZHost_SetPrinterData(u"P", u"N", &number, 4), 0);

    EXPECT_EQ(ReadNumber(nullptr, u"N").result, kInvalidHandle);
    // No handle has been opened yet, so this pointer is only a made-up number. The read must
    // reject it instead of following it.
    EXPECT_EQ(ReadNumber(reinterpret_cast<PrinterHandle>(uintptr_t{0x1234}), u"N").result,
              kInvalidHandle);

    PrinterHandle closed = Open(u"P");
    EXPECT_EQ(ReadNumber(closed, u"N").slot, number);
    EXPECT_NE(kvz::PlatformClosePrinter(closed), 0);
    const Read afterClose = ReadNumber(closed, u"N");
    EXPECT_EQ(afterClose.result, kInvalidHandle);
    // A rejected read must leave the caller's slot alone, not just return an error.
    EXPECT_EQ(afterClose.slot, kFilled);
    EXPECT_EQ(kvz::PlatformClosePrinter(closed), 0) << "a handle closes once";

    // A handle on a removed printer stops reading, also when a printer of the
    // same name comes back; it still closes.
    PrinterHandle orphan = Open(u"P");
    ASSERT_EQ(KVZHost_RemovePrinter(u"p"), 0);
    EXPECT_EQ(ReadNumber(orphan, u"N").result, kInvalidHandle);
    ASSERT_EQ(KVZHost_AddPrinter(u"P"), 0);
    ASSERT_EQ(KVZHost_SetPrinterData(u"P", u"N", &number, 4), 0);
    // The handle belongs to the printer that was removed, not to its name. Adding "P" again with
    // the same value must therefore not revive it.
    EXPECT_EQ(ReadNumber(orphan, u"N").result, kInvalidHandle);
    EXPECT_EQ(KVZHost_GetSpoolerStats().openHandles, 1u);
    EXPECT_NE(kvz::PlatformClosePrinter(orphan), 0);

    const KVZHostSpoolerStats stats = KVZHost_GetSpoolerStats();
    EXPECT_EQ(stats.openHandles, 0u);
    // The two opens are closed and orphan. The repeated close of closed failed and is not counted
    // in closes, whereas all six reads count although only one of them succeeded.
    EXPECT_EQ(stats.opens, 2u);
    EXPECT_EQ(stats.closes, 2u);
    EXPECT_EQ(stats.dataReads, 6u) << "failed reads count too";
}

TEST_F(SpoolerTest, HandlesAreDistinctAndNeverReused) {
    ASSERT_EQ(KVZHost_AddPrinter(u"A"), 0);
    ASSERT_EQ(KVZHost_AddPrinter(u"B"), 0);
    // The set lives across all rounds, so the 9 handles opened in 3 rounds must all differ,
    // although each one is closed before the next round opens more.
    std::set<PrinterHandle> seen;
    for (int round = 0; round < 3; ++round) {
        PrinterHandle a1 = Open(u"A"), a2 = Open(u"A"), b = Open(u"B");
        EXPECT_EQ(KVZHost_GetSpoolerStats().openHandles, 3u);
        for (PrinterHandle handle : {a1, a2, b}) {
            EXPECT_NE(handle, nullptr);
            EXPECT_TRUE(seen.insert(handle).second) << "handle given twice: " << handle;
            kvz::PlatformClosePrinter(handle);
        }
        // Not even a reset of the spooler brings an old handle back.
        KVZHost_ResetSpooler();
        ASSERT_EQ(KVZHost_AddPrinter(u"A"), 0);
        ASSERT_EQ(KVZHost_AddPrinter(u"B"), 0);
    }
}

TEST_F(SpoolerTest, ControlsRejectWhatTheyCannotDo) {
    const uint32_t number = 1;
    EXPECT_EQ(KVZHost_AddPrinter(nullptr), -1);
    EXPECT_EQ(KVZHost_AddPrinter(u""), -1);
    EXPECT_EQ(KVZHost_AddPrinter(u"Desk"), 0);
    EXPECT_EQ(KVZHost_AddPrinter(u"DESK"), -1) << "names ignore case";
    EXPECT_EQ(KVZHost_RemovePrinter(u"Hall"), -1);
    EXPECT_EQ(KVZHost_RemovePrinter(nullptr), -1);
    EXPECT_EQ(KVZHost_SetPrinterData(u"Hall", u"N", &number, 4), -1);
    EXPECT_EQ(KVZHost_SetPrinterData(nullptr, u"N", &number, 4), -1);
    EXPECT_EQ(KVZHost_SetPrinterData(u"Desk", nullptr, &number, 4), -1);
    // Null data is rejected when the length is 4 but accepted with length 0 on the next line,
    // which stores an empty value.
    EXPECT_EQ(KVZHost_SetPrinterData(u"Desk", u"N", nullptr, 4), -1);
    EXPECT_EQ(KVZHost_SetPrinterData(u"Desk", u"Empty", nullptr, 0), 0);
    // Every attempt to store "N" was rejected, so there is nothing to delete. Deleting "Empty"
    // succeeds below, which confirms that a value of zero bytes does exist as an entry.
    EXPECT_EQ(KVZHost_DeletePrinterData(u"Desk", u"N"), -1);
    EXPECT_EQ(KVZHost_DeletePrinterData(u"Hall", u"N"), -1);
    EXPECT_EQ(KVZHost_DeletePrinterData(u"Desk", u"Empty"), 0);
}

TEST_F(SpoolerTest, ResetRemovesPrintersInvalidatesHandlesAndZeroesCounters) {
    ASSERT_EQ(KVZHost_AddPrinter(u"P"), 0);
    const uint32_t number = 7;
    ASSERT_EQ(KVZHost_SetPrinterData(u"P", u"N", &number, 4), 0);
    PrinterHandle handle = Open(u"P");
    ReadNumber(handle, u"N");
    KVZHost_ResetSpooler();

    // The counters are read before the calls below, since the rejected read and the failed open
    // would raise them again. No handle counts as open although this one was never closed.
    const KVZHostSpoolerStats stats = KVZHost_GetSpoolerStats();
    EXPECT_EQ(stats.openHandles, 0u);
    EXPECT_EQ(stats.opens + stats.failedOpens + stats.closes + stats.dataReads, 0u);
    EXPECT_EQ(ReadNumber(handle, u"N").result, kInvalidHandle);
    // After the reset the handle is unknown, so closing it fails just as a second close would.
    EXPECT_EQ(kvz::PlatformClosePrinter(handle), 0);
    PrinterHandle again = nullptr;
    EXPECT_EQ(kvz::PlatformOpenPrinter(u"P", &again), 0);
}

// ---- clock -------------------------------------------------------------------

using ClockTest = HostPlatformTest;

bool SameTime(const kvz::LocalTime& a, const std::tm& b) {
    // std::tm counts years from 1900 and months from 0, while LocalTime holds plain numbers:
    // February 2024 is tm_year 124 and tm_mon 1.
    return a.year == b.tm_year + 1900 && a.month == b.tm_mon + 1 && a.day == b.tm_mday &&
           a.hour == b.tm_hour && a.minute == b.tm_min && a.second == b.tm_sec;
}

std::tm LocalNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills the caller's own struct, so the before and after readings cannot overwrite
    // each other as they could in the static buffer of localtime.
    localtime_r(&now, &local);
    return local;
}

// Reads the emulated clock between two readings of the real one: it follows
// the real clock when it matches one of them.
testing::AssertionResult ReadsTheRealTime() {
    const std::tm before = LocalNow();
    kvz::LocalTime time{};
    kvz::PlatformGetLocalTime(&time);
    const std::tm after = LocalNow();
    // The second may turn over between the calls. With 10:59:59 before and 11:00:00 after, either
    // one is a correct reading in between.
    if (SameTime(time, before) || SameTime(time, after)) return testing::AssertionSuccess();
    return testing::AssertionFailure() << time.year << "-" << time.month << "-" << time.day << " "
                                       << time.hour << ":" << time.minute << ":" << time.second;
}

TEST_F(ClockTest, FollowsTheRealLocalTimeByDefault) {
    EXPECT_TRUE(ReadsTheRealTime());
    EXPECT_EQ(KVZHost_GetClockReads(), 1u);
}

TEST_F(ClockTest, ReportsAFixedTimeExactlyUntilTheRealOneIsAskedFor) {
    const KVZHostTime fixedTimes[] = {
        {2024, 2, 29, 23, 59, 59},
        {1999, 12, 31, 0, 0, 0},
        {10000, 13, 32, 24, 60, 61},  // out of the usual ranges: taken as given
    };
    for (const KVZHostTime& fixed : fixedTimes) {
        KVZHost_SetFixedTime(&fixed);
        kvz::LocalTime time{};
        kvz::PlatformGetLocalTime(&time);
        EXPECT_EQ(time.year, fixed.year);
        EXPECT_EQ(time.month, fixed.month);
        EXPECT_EQ(time.day, fixed.day);
        EXPECT_EQ(time.hour, fixed.hour);
        EXPECT_EQ(time.minute, fixed.minute);
        EXPECT_EQ(time.second, fixed.second);
    }
    KVZHost_UseRealTime();
    EXPECT_TRUE(ReadsTheRealTime());
    // Three fixed times were read once each and ReadsTheRealTime read the emulated clock once
    // more. Its two LocalNow calls use the system clock directly and do not count.
    EXPECT_EQ(KVZHost_GetClockReads(), 4u);

    // A fixed time is set again so that the reset has something to undo. The counter is checked
    // before ReadsTheRealTime, which would raise it to 1.
    KVZHost_SetFixedTime(&fixedTimes[0]);
    KVZHost_ResetAll();
    EXPECT_EQ(KVZHost_GetClockReads(), 0u);
    EXPECT_TRUE(ReadsTheRealTime()) << "a reset follows the real clock again";
}

// ---- locale ------------------------------------------------------------------

// Saves and restores the locale variables around each test.
class LocaleTest : public HostPlatformTest {
  protected:
    // The order matters: TearDown pairs these names with saved_ by index, and the territory test
    // lists its values in the same order.
    static constexpr const char* kVariables[] = {"LC_ALL", "LC_CTYPE", "LANG"};

    void SetUp() override {
        HostPlatformTest::SetUp();
        for (const char* variable : kVariables) {
            const char* value = std::getenv(variable);
            // The text is copied because later setenv calls may invalidate the pointer from
            // getenv. An unset variable is kept as nullopt, apart from one set to an empty string,
            // so that TearDown restores the same state.
            saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    void TearDown() override {
        for (size_t i = 0; i < saved_.size(); ++i) SetVariable(kVariables[i], saved_[i]);
        HostPlatformTest::TearDown();
    }
    static void SetVariable(const char* variable, const std::optional<std::string>& value) {
        if (value) {
            setenv(variable, value->c_str(), 1);
        } else {
            unsetenv(variable);
        }
    }

    // The country code text through the two-call protocol, or nullopt when
    // the locale fails.
    static std::optional<std::string> Country() {
        // The length includes the NUL, so "358" gives 4 and an empty text gives 1. That leaves 0
        // free to mean failure, and Country can tell an empty text from none.
        const int32_t length = kvz::PlatformGetLocaleCountry(nullptr, 0);
        if (length == 0) return std::nullopt;
        // Filling with 'X' makes the check on the last character meaningful: it is a NUL only if
        // the call wrote one there.
        std::vector<char> buffer(static_cast<size_t>(length), 'X');
        if (kvz::PlatformGetLocaleCountry(buffer.data(), length) == 0) return std::nullopt;
        EXPECT_EQ(buffer.back(), '\0');
        return std::string(buffer.data());
    }

  private:
    std::vector<std::optional<std::string>> saved_;
};

TEST_F(LocaleTest, CountryFollowsTheTerritoryOfTheEnvironment) {
    struct Case {
        const char* lcAll;  // null: unset
        const char* lcCtype;
        const char* lang;
        const char* country;
    };
    // The first variable that is not empty decides alone: "C" in LC_ALL yields "1" even though
    // LANG names Japan. The territory is what follows the underscore, up to a dot or an at sign,
    // in either case. Names with no territory, or one that is not recognised, also give "1".
    const Case cases[] = {
        {"ja_JP.UTF-8", nullptr, nullptr, "81"},
        {nullptr, nullptr, "en_US", "1"},
        {nullptr, nullptr, "de_DE", "49"},
        {nullptr, nullptr, "en_GB.ISO-8859-1", "44"},
        {nullptr, nullptr, "fr_FR@euro", "33"},
        {nullptr, nullptr, "fi_FI.UTF-8@euro", "358"},
        {nullptr, nullptr, "ja_jp", "81"},
        {"en_GB", "ja_JP", "de_DE", "44"},        // LC_ALL first
        {nullptr, "de_DE.UTF-8", "fr_FR", "49"},  // then LC_CTYPE
        {"", "", "fr_FR", "33"},                  // empty counts as unset
        {nullptr, nullptr, nullptr, "1"},
        {"C", nullptr, "ja_JP", "1"},
        {"POSIX", nullptr, nullptr, "1"},
        {"C.UTF-8", nullptr, nullptr, "1"},
        {"xx_ZZ.UTF-8", nullptr, nullptr, "1"},  // unknown territory
        {"es_419", nullptr, nullptr, "1"},
        {"en", nullptr, nullptr, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lcAll ? c.lcAll : "-") + " " + (c.lcCtype ? c.lcCtype : "-") +
                     " " + (c.lang ? c.lang : "-"));
        const char* values[] = {c.lcAll, c.lcCtype, c.lang};
        // All three variables are written for each case, and a null unsets its variable. Otherwise
        // a value from the previous case, or from the user's environment, could decide the result.
        for (size_t i = 0; i < 3; ++i) {
            SetVariable(kVariables[i],
                        values[i] ? std::optional<std::string>(values[i]) : std::nullopt);
        }
        EXPECT_EQ(Country(), std::optional<std::string>(c.country));
    }
}

TEST_F(LocaleTest, ReportsASetTextAsGivenUntilTheEnvironmentIsAskedFor) {
    // With this environment the answer would be "81", so the texts below can only come from the
    // control. The final check gets "81" back once the control is lifted.
    setenv("LC_ALL", "ja_JP.UTF-8", 1);
    for (const char* text : {"44", "12345", "abc", ""}) {
        KVZHost_SetLocaleCountry(text);
        EXPECT_EQ(kvz::PlatformGetLocaleCountry(nullptr, 0),
                  static_cast<int32_t>(std::strlen(text) + 1));
        EXPECT_EQ(Country(), std::optional<std::string>(text));
    }
    KVZHost_UseEnvironmentLocale();
    EXPECT_EQ(Country(), std::optional<std::string>("81"));
}

TEST_F(LocaleTest, AFailingLocaleAnswersZeroToEveryQuery) {
    KVZHost_FailLocale();
    char buffer[8] = "keep";
    EXPECT_EQ(kvz::PlatformGetLocaleCountry(nullptr, 0), 0);
    EXPECT_EQ(kvz::PlatformGetLocaleCountry(buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "keep");
    KVZHost_SetLocaleCountry("49");  // any other locale control ends the failure
    EXPECT_EQ(Country(), std::optional<std::string>("49"));
    // The failure is armed again so that it is KVZHost_UseEnvironmentLocale that ends it, not the
    // text set before.
    KVZHost_FailLocale();
    KVZHost_UseEnvironmentLocale();
    EXPECT_NE(Country(), std::nullopt);
    KVZHost_SetLocaleCountry(nullptr);  // no text at all: nothing to report
    EXPECT_EQ(Country(), std::nullopt);
}

TEST_F(LocaleTest, ABufferTooSmallFailsAndIsLeftAlone) {
    KVZHost_SetLocaleCountry("358");
    struct Case {
        char* buffer;
        int32_t size;
        int32_t result;
    };
    char buffer[8];
    // The text "358" needs 4 characters with its NUL, so size 4 is enough and 3 is not. A null
    // buffer asks for the length only together with size 0; with size 4 it fails.
    const Case cases[] = {
        {buffer, 8, 4}, {buffer, 4, 4},  {buffer, 3, 0},
        {buffer, 1, 0}, {buffer, -1, 0}, {nullptr, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        std::memset(buffer, 'X', sizeof buffer);
        EXPECT_EQ(kvz::PlatformGetLocaleCountry(c.buffer, c.size), c.result);
        if (c.result != 0) {
            EXPECT_STREQ(buffer, "358");
        } else {
            EXPECT_EQ(buffer[0], 'X');
        }
    }
    // Each case makes exactly one query, so the four that fail must be counted along with the two
    // that succeed.
    EXPECT_EQ(KVZHost_GetLocaleReads(), std::size(cases));
}

TEST_F(LocaleTest, CountsEveryQueryFailedOnesIncluded) {
    kvz::PlatformGetLocaleCountry(nullptr, 0);
    KVZHost_FailLocale();
    kvz::PlatformGetLocaleCountry(nullptr, 0);
    EXPECT_EQ(KVZHost_GetLocaleReads(), 2u);
    KVZHost_ResetAll();
    EXPECT_EQ(KVZHost_GetLocaleReads(), 0u);
    EXPECT_NE(kvz::PlatformGetLocaleCountry(nullptr, 0), 0) << "reset follows the environment";
}

// ---- heap --------------------------------------------------------------------

using HeapTest = HostPlatformTest;

TEST_F(HeapTest, CountsRequestsAndLiveBlocks) {
    // Live blocks are compared with this starting count, while the request counts are expected to
    // start from zero after the fixture's reset.
    const KVZHostHeapStats start = KVZHost_GetHeapStats();
    std::vector<void*> blocks;
    // A request for 0 bytes must also return a block of its own: it is not null, differs from the
    // other four and counts as live until it is freed.
    for (uint32_t size : {0u, 1u, 4u, 100u, 65536u}) {
        void* block = kvz::PlatformAlloc(size);
        ASSERT_NE(block, nullptr) << size;
        std::memset(block, 0x5A, size);  // the whole block is usable
        blocks.push_back(block);
    }
    EXPECT_EQ(std::set<void*>(blocks.begin(), blocks.end()).size(), blocks.size());
    KVZHostHeapStats stats = KVZHost_GetHeapStats();
    EXPECT_EQ(stats.liveBlocks, start.liveBlocks + 5);
    EXPECT_EQ(stats.allocations, 5u);
    EXPECT_EQ(stats.failures, 0u);

    // Freeing null is allowed and must not lower the live count.
    kvz::PlatformFree(nullptr);
    EXPECT_EQ(KVZHost_GetHeapStats().liveBlocks, start.liveBlocks + 5);
    for (void* block : blocks) kvz::PlatformFree(block);
    stats = KVZHost_GetHeapStats();
    EXPECT_EQ(stats.liveBlocks, start.liveBlocks);
    EXPECT_EQ(stats.allocations, 5u) << "releases are not requests";

    void* kept = kvz::PlatformAlloc(8);
    KVZHost_ResetHeapCounters();
    stats = KVZHost_GetHeapStats();
    EXPECT_EQ(stats.allocations, 0u);
    EXPECT_EQ(stats.liveBlocks, start.liveBlocks + 1) << "live blocks survive a counter reset";
    kvz::PlatformFree(kept);
}

TEST_F(HeapTest, FailsTheChosenRequestsCountingFromTheNextOne) {
    struct Case {
        uint32_t n;
        int32_t mode;
        const char* outcomes;  // F: the request fails, S: it succeeds
    };
    // Each letter stands for one request after arming. With n = 3, "once" lets two requests pass,
    // fails the third and then recovers, while "from on" keeps failing from the third. A count of
    // 0 or an unknown mode arms nothing.
    const Case cases[] = {
        {1, KVZHOST_FAIL_ONCE, "FSSSSS"},    {3, KVZHOST_FAIL_ONCE, "SSFSSS"},
        {1, KVZHOST_FAIL_FROM_ON, "FFFFFF"}, {3, KVZHOST_FAIL_FROM_ON, "SSFFFF"},
        {0, KVZHOST_FAIL_ONCE, "SSSSSS"},    {2, 7, "SSSSSS"},  // nothing armed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + " mode " + std::to_string(c.mode));
        KVZHost_ResetAll();
        // Requests before the fault is armed do not count towards n.
        kvz::PlatformFree(kvz::PlatformAlloc(4));
        kvz::PlatformFree(kvz::PlatformAlloc(4));
        KVZHost_FailAllocation(c.n, c.mode);
        std::string outcomes;
        uint32_t failures = 0;
        for (size_t i = 0; c.outcomes[i] != '\0'; ++i) {
            void* block = kvz::PlatformAlloc(16);
            outcomes += block == nullptr ? 'F' : 'S';
            failures += block == nullptr;
            kvz::PlatformFree(block);
        }
        EXPECT_EQ(outcomes, c.outcomes);
        const KVZHostHeapStats stats = KVZHost_GetHeapStats();
        // The two requests made before arming plus the six in the loop give 8, whether or not they
        // succeeded.
        EXPECT_EQ(stats.allocations, 2 + std::strlen(c.outcomes)) << "failed requests count";
        EXPECT_EQ(stats.failures, failures);
        EXPECT_EQ(stats.liveBlocks, 0u);
    }
}

TEST_F(HeapTest, ClearingOrResettingEndsAFault) {
    for (bool viaReset : {false, true}) {
        SCOPED_TRACE(viaReset ? "reset" : "clear");
        // This mode keeps failing until it is ended, so the success further down can only come
        // from the clear or the reset. The failing request in between proves that the fault was
        // armed.
        KVZHost_FailAllocation(1, KVZHOST_FAIL_FROM_ON);
        EXPECT_EQ(kvz::PlatformAlloc(4), nullptr);
        if (viaReset) {
            KVZHost_ResetAll();
        } else {
            KVZHost_ClearAllocationFaults();
        }
        void* block = kvz::PlatformAlloc(4);
        EXPECT_NE(block, nullptr);
        kvz::PlatformFree(block);
    }
    // Arming again starts the count afresh.
    KVZHost_FailAllocation(2, KVZHOST_FAIL_ONCE);
    KVZHost_FailAllocation(2, KVZHOST_FAIL_ONCE);
    void* first = kvz::PlatformAlloc(4);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(kvz::PlatformAlloc(4), nullptr);
    kvz::PlatformFree(first);
}

// ---- threads -----------------------------------------------------------------

TEST_F(HostPlatformTest, ConcurrentUseKeepsEveryCounterConsistent) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 400;
    const uint32_t valueA = 0x11111111, valueB = 0x22222222;
    ASSERT_EQ(KVZHost_AddPrinter(u"Shared"), 0);
    ASSERT_EQ(KVZHost_SetPrinterData(u"Shared", u"N", &valueA, 4), 0);
    KVZHost_SetLocaleCountry("81");

    // Both vectors get their full size before any thread starts, and a thread touches only the
    // elements at its own index. They need no lock as long as nothing resizes them.
    std::vector<std::vector<PrinterHandle>> handles(kThreads);
    std::vector<int> badReads(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop goes on changing t while the
        // threads run.
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                PrinterHandle handle = nullptr;
                if (kvz::PlatformOpenPrinter(u"SHARED", &handle) == 0) {
                    ++badReads[static_cast<size_t>(t)];
                    // There is no handle to read or close after a failed open, so the rest of the
                    // round is skipped. The totals at the end would then fall short as well.
                    continue;
                }
                handles[static_cast<size_t>(t)].push_back(handle);
                uint32_t slot = 0, type = 0, needed = 0;
                const uint32_t result =
                    kvz::PlatformGetPrinterData(handle, u"n", &type, &slot, 4, &needed);
                // The writer swaps the value during the read, so either number is right. A mixture
                // such as 0x11112222 would mean that the read saw a half-finished store.
                if (result != 0 || (slot != valueA && slot != valueB))
                    ++badReads[static_cast<size_t>(t)];
                // The first round asks for 0 bytes, which must still give a block.
                void* block = kvz::PlatformAlloc(static_cast<uint32_t>(round));
                if (block == nullptr) ++badReads[static_cast<size_t>(t)];
                char country[4];
                if (kvz::PlatformGetLocaleCountry(country, sizeof country) == 0)
                    ++badReads[static_cast<size_t>(t)];
                kvz::LocalTime time{};
                kvz::PlatformGetLocalTime(&time);
                kvz::PlatformFree(block);
                kvz::PlatformClosePrinter(handle);
            }
        });
    }
    // Meanwhile the value changes between two numbers of the same length, and
    // other printers come and go.
    std::thread writer([&] {
        for (int round = 0; round < kRounds; ++round) {
            // Even rounds store valueB and odd rounds valueA. Adding and removing "Other"
            // meanwhile must not disturb handles that are open on "Shared".
            KVZHost_SetPrinterData(u"Shared", u"N", round % 2 ? &valueA : &valueB, 4);
            KVZHost_AddPrinter(u"Other");
            KVZHost_RemovePrinter(u"Other");
        }
    });
    // All threads are joined before the vectors and counters are read. Until then the totals are
    // still moving, and reading the vectors would be a data race.
    for (std::thread& thread : threads) thread.join();
    writer.join();

    // 8 threads of 400 rounds make 3200. A round opens, reads, allocates, asks for the locale and
    // reads the clock once each, and the writer does none of these, so one total fits every
    // counter below.
    constexpr uint32_t kTotal = kThreads * kRounds;
    std::set<PrinterHandle> distinct;
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(badReads[static_cast<size_t>(t)], 0) << "thread " << t;
        distinct.insert(handles[static_cast<size_t>(t)].begin(),
                        handles[static_cast<size_t>(t)].end());
    }
    EXPECT_EQ(distinct.size(), kTotal) << "every open gave a handle of its own";
    const KVZHostSpoolerStats spooler = KVZHost_GetSpoolerStats();
    EXPECT_EQ(spooler.openHandles, 0u);
    EXPECT_EQ(spooler.opens, kTotal);
    EXPECT_EQ(spooler.closes, kTotal);
    EXPECT_EQ(spooler.failedOpens, 0u);
    EXPECT_EQ(spooler.dataReads, kTotal);
    const KVZHostHeapStats heap = KVZHost_GetHeapStats();
    EXPECT_EQ(heap.liveBlocks, 0u);
    EXPECT_EQ(heap.allocations, kTotal);
    EXPECT_EQ(heap.failures, 0u);
    EXPECT_EQ(KVZHost_GetLocaleReads(), kTotal);
    EXPECT_EQ(KVZHost_GetClockReads(), kTotal);
}

TEST_F(HostPlatformTest, ConcurrentFaultsFailExactlyTheChosenNumberOfRequests) {
    // From the 101st request on everything fails: of 8 x 50 requests made
    // concurrently, exactly 100 succeed, whatever the interleaving.
    KVZHost_FailAllocation(101, KVZHOST_FAIL_FROM_ON);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([] {
            // Once the fault takes effect PlatformAlloc returns null, which PlatformFree accepts.
            // Each successful block is freed at once, so none may be live at the end.
            for (int i = 0; i < 50; ++i) kvz::PlatformFree(kvz::PlatformAlloc(8));
        });
    }
    for (std::thread& thread : threads) thread.join();
    const KVZHostHeapStats heap = KVZHost_GetHeapStats();
    EXPECT_EQ(heap.allocations, 400u);
    EXPECT_EQ(heap.failures, 300u);
    EXPECT_EQ(heap.liveBlocks, 0u);
}

}  // namespace
