// SPDX-License-Identifier: MIT
// The Windows platform layer against the real spooler, clock and locale of
// the loader the tests run under.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "engine/computed_values.h"
#include "engine/data_image.h"
#include "engine/engine.h"
#include "fixture_image.h"
#include "platform/platform.h"
#include "wine_spooler.h"

namespace kvz::test {
namespace {

const wchar_t kPrinter[] = L"kvz test printer";
const char16_t kPrinter16[] = u"kvz test printer";
const char16_t kValue16[] = u"VtqUI_CustomECPMode";

class WindowsSpooler : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_TRUE(AddTestPrinter(kPrinter)); }
};

TEST_F(WindowsSpooler, GetPrinterDataAsTheLibraryUsesIt) {
    PrinterHandle handle = nullptr;
    ASSERT_NE(PlatformOpenPrinter(kPrinter16, &handle), 0);
    struct Case {
        const char* what;
        const wchar_t* name;
        const char16_t* name16;
        std::string stored;
        bool present;
        bool readable;
        uint32_t number;  // with the slot pre-filled 0xAAAAAAAA
    };
    const Case cases[] = {
        {"stored 0", L"kvz zero", u"kvz zero", std::string(4, '\0'), true, true, 0},
        {"stored 7", L"kvz seven", u"kvz seven", std::string("\x07\0\0\0", 4), true, true, 7},
        {"2 bytes fill the low half", L"kvz short", u"kvz short", std::string("\x34\x12", 2), true,
         true, 0xAAAA1234u},
        {"longer than 4 bytes", L"kvz long", u"kvz long", std::string(8, '\x01'), true, false, 0},
        {"never stored", L"kvz missing", u"kvz missing", "", false, false, 0},
    };
    for (const Case& c : cases) {
        if (c.present) {
            ASSERT_TRUE(SetTestPrinterData(kPrinter, c.name, c.stored.data(),
                                           static_cast<DWORD>(c.stored.size())))
                << c.what;
        }
        uint32_t slot = 0xAAAAAAAAu, type = 0, needed = 0;
        const uint32_t status = PlatformGetPrinterData(handle, c.name16, &type, &slot, 4, &needed);
        EXPECT_EQ(status == 0, c.readable) << c.what << ": status " << status;
        if (status == 0) {
            EXPECT_EQ(slot, c.number) << c.what;
        }
    }
    PlatformClosePrinter(handle);
    uint32_t slot = 0, type = 0, needed = 0;
    EXPECT_NE(PlatformGetPrinterData(nullptr, kValue16, &type, &slot, 4, &needed), 0u)
        << "a null handle reads nothing";
    PrinterHandle none = nullptr;
    EXPECT_EQ(PlatformOpenPrinter(u"no such printer here", &none), 0);
}

TEST(WindowsLocale, CountryCodeOfTheUserLocale) {
    // The runner starts this program under LC_ALL=KVZ_EXPECT_LOCALE's locale.
    const char* expected = std::getenv("KVZ_EXPECT_COUNTRY");
    if (expected == nullptr) GTEST_SKIP() << "no expected country given";
    const int32_t length = PlatformGetLocaleCountry(nullptr, 0);
    ASSERT_GT(length, 0);
    std::string text(static_cast<size_t>(length), '\0');
    ASSERT_NE(PlatformGetLocaleCountry(text.data(), length), 0);
    EXPECT_STREQ(text.c_str(), expected);

    // A locale switch of a fixture image chooses by it.
    FixtureImage fx;
    const uint32_t cases = fx.Reserve(2);
    fx.Set(cases, MakeWholeNode(NK_CASE, fx.TextLeaf(0x1001, "one"), 1));
    fx.Set(cases + 1, MakeWholeNode(NK_CASE, fx.TextLeaf(0x1001, "eighty-one"), 81));
    const uint32_t sw = fx.Add(MakeNode(NK_SWITCH_LOCALE, cases, kLocaleCountrySource, 2));
    const DataImage image = fx.View();
    ValueRef ref{};
    ASSERT_EQ(EvaluateNode(&image, 0x1001, nullptr, fx.nodes[sw], &ref), DB_OK);
    const uint32_t answering =
        FirstNode(fx.nodes[std::string(expected) == "81" ? cases + 1 : cases]);
    EXPECT_EQ(ref.head, fx.nodes[answering].head);
}

TEST(WindowsClock, SetTimeCommandCarriesTheLocalTime) {
    uint8_t command[65];
    uint32_t size = 0;
    const std::time_t before = std::time(nullptr);
    ASSERT_EQ(ComputeValue(nullptr, CV_SET_TIME_COMMAND, nullptr, sizeof command, command, &size),
              DB_OK);
    ASSERT_EQ(size, 65u);
    const std::string digits(reinterpret_cast<const char*>(command) + 43, 14);
    const std::time_t stamped = TimeOfDigits(digits);
    EXPECT_LE(std::abs(static_cast<long>(stamped - before)), 2L) << digits;
}

TEST_F(WindowsSpooler, SilentModeFollowsTheStoredWindow) {
    // The window's value name comes from the built-in Root data base (value
    // name 154); the window itself from the real spooler, the time of day
    // from the real clock.
    PrinterHandle handle = nullptr;
    ASSERT_NE(PlatformOpenPrinter(kPrinter16, &handle), 0);
    AccessContext context{};
    context.printer = handle;
    struct Case {
        uint32_t window;
        const char* line;
    };
    const Case cases[] = {{1439u << 16, "SetSilent=ON"}, {0, "SetSilent=OFF"}};
    for (const Case& c : cases) {
        ASSERT_TRUE(SetTestPrinterData(kPrinter, L"VtqUI_SilentModeTime", &c.window, 4));
        uint8_t command[56];
        uint32_t size = 0;
        ASSERT_EQ(ComputeValue(BuiltinImage(), CV_SILENT_MODE_COMMAND, &context, sizeof command,
                               command, &size),
                  DB_OK);
        const std::string text(reinterpret_cast<const char*>(command), size);
        EXPECT_NE(text.find(c.line), std::string::npos) << std::hex << c.window;
    }
    PlatformClosePrinter(handle);
}

TEST(WindowsHeap, FixedBlocks) {
    void* block = PlatformAlloc(100);
    ASSERT_NE(block, nullptr);
    std::memset(block, 0x5A, 100);
    PlatformFree(block);
    PlatformFree(nullptr);
}

}  // namespace
}  // namespace kvz::test
