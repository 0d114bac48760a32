// SPDX-License-Identifier: MIT
// The steps of an export call: context and range checks, the per-call
// printer handle, and the release of everything the call took.
#include "api/access.h"

#include <gtest/gtest.h>

#include <cstring>

#include "fixture_image.h"
#include "kvzmodel_host.h"
#include "platform/platform.h"

namespace kvz::test {
namespace {

// Root key 8 names value 2; Drv key 0x1099 switches on the printer's value
// (0 -> "zero", default -> "other"); Drv key 0x1098 needs setting 3; one key
// per data base answers "db".
struct AccessImage : FixtureImage {
    // Reserve takes the case slots before they are filled, because a switch node holds the first
    // slot and a count, so its cases must sit side by side. The 0x1099 switch carries value-name
    // number 2, and the single case of the key 8 node matches 2 to answer "Mode"; change one and
    // the other must follow.
    AccessImage() {
        const uint32_t nameCase = Reserve(1);
        Set(nameCase, MakeWholeNode(NK_CASE, TextLeaf(kValueNameKey, "Mode"), 2));
        Root(kValueNameKey, Add(MakeNode(NK_SWITCH_SETTING, nameCase, 0, 1)));

        const uint32_t cases = Reserve(2);
        Set(cases, MakeWholeNode(NK_CASE, TextLeaf(0x1099, "zero"), 0));
        Set(cases + 1, MakeWholeNode(NK_DEFAULT_CASE, TextLeaf(0x1099, "other"), 0));
        Root(0x1099, Add(MakeNode(NK_SWITCH_PRINTER_DATA, cases, 2, 2)));

        const uint32_t needs = Reserve(1);
        Set(needs, MakeWholeNode(NK_DEFAULT_CASE, TextLeaf(0x1098, "x"), 0));
        Root(0x1098, Add(MakeNode(NK_SWITCH_SETTING, needs, 3, 1)));

        // Some of these keys are here to be refused. With a leaf present for 0x1000, 0x5008 and
        // 0x7000, a DB_NOT_FOUND can only come from the range check and not from an absent entry.
        for (uint32_t key : {0x0FFFu, 0x1001u, 0x2001u, 0x3FFFu, 0x4001u, 0x6001u, 0x6FFFu, 0x1000u,
                             0x5008u, 0x7000u}) {
            Root(key, TextLeaf(key, "db"));
        }
    }
};

class Access : public ::testing::Test {
  protected:
    AccessImage fx;
    DataImage image{};
    // The reset comes before anything else because the tests compare spooler counters with exact
    // numbers, which hold only if counting starts from zero.
    void SetUp() override {
        KVZHost_ResetAll();
        image = fx.View();
    }
    // The balance checks must run before the reset, which clears the handle table and zeroes the
    // counters and would hide a handle left open by the test.
    void TearDown() override {
        EXPECT_EQ(KVZHost_GetHeapStats().liveBlocks, 0u);
        EXPECT_EQ(KVZHost_GetSpoolerStats().openHandles, 0u);
        KVZHost_ResetAll();
    }
    // One call with a large buffer; the answer's text (without its NUL).
    int32_t Call(int32_t db, uint32_t key, const AccessContext* context,
                 std::string* text = nullptr) {
        uint8_t buffer[64];
        uint32_t size = 0;
        const int32_t r = AccessDataBase(&image, db, key, context, sizeof buffer, buffer, &size);
        // On any other result text keeps its previous content, so a test that reuses one string
        // must check the result first.
        if (r == DB_OK && text != nullptr) {
            text->clear();
            // The size counts two bytes per character and includes the NUL, so the loop stops one
            // unit early. For "db" the size is 6: i takes 0 and 2, and 4 + 2 < 6 ends it. Only the
            // low byte is kept, which is enough for the ASCII texts of the image.
            for (uint32_t i = 0; i + 2 < size; i += 2)
                text->push_back(static_cast<char>(buffer[i]));
        }
        return r;
    }
    // The printer must have been added first: storing on an unknown name returns -1, and that
    // result is dropped here.
    void StoreMode(const char16_t* printer, uint32_t value) {
        KVZHost_SetPrinterData(printer, u"Mode", &value, 4);
    }
};

// Key 0x7000 is out of range for the root data base and 0x0FFF is in range, yet both give
// DB_BAD_CONTEXT, so the context is tested before the key. The size stays at 5 because nothing is
// stored.
TEST_F(Access, NullContextComesBeforeTheKeyTest) {
    uint32_t size = 5;
    EXPECT_EQ(AccessDataBase(&image, DB_ID_ROOT, 0x7000, nullptr, 0, nullptr, &size),
              DB_BAD_CONTEXT);
    EXPECT_EQ(AccessDataBase(&image, DB_ID_ROOT, 0x0FFF, nullptr, 0, nullptr, &size),
              DB_BAD_CONTEXT);
    EXPECT_EQ(size, 5u);
}

TEST_F(Access, EachDataBaseAcceptsOnlyItsRange) {
    struct Case {
        int32_t db;
        uint32_t key;
        int32_t expected;
    };
    // Only the low 16 bits of a key count: 0x00010FFF is read as 0x0FFF and 0xFFFF1001 as 0x1001.
    // A key in range without an entry, 0x2002, gives DB_UNDEFINED_KEY, while a key out of range or
    // the unknown data base 6 gives DB_NOT_FOUND.
    const Case cases[] = {
        {DB_ID_ROOT, 0x0FFF, DB_OK},        {DB_ID_ROOT, 0x0000, DB_NOT_FOUND},
        {DB_ID_ROOT, 0x1001, DB_NOT_FOUND}, {DB_ID_ROOT, 0x00010FFF, DB_OK},
        {DB_ID_DRV, 0x1001, DB_OK},         {DB_ID_DRV, 0x1000, DB_NOT_FOUND},
        {DB_ID_DRV, 0xFFFF1001, DB_OK},     {DB_ID_LM, 0x2001, DB_OK},
        {DB_ID_LM, 0x1001, DB_NOT_FOUND},   {DB_ID_MNT, 0x3FFF, DB_OK},
        {DB_ID_MNT, 0x4001, DB_NOT_FOUND},  {DB_ID_PA, 0x4001, DB_OK},
        {DB_ID_SM, 0x6001, DB_OK},          {DB_ID_SM, 0x6FFF, DB_OK},
        {DB_ID_SM, 0x7000, DB_NOT_FOUND},   {DB_ID_LM, 0x2002, DB_UNDEFINED_KEY},
        {6, 0x6001, DB_NOT_FOUND},
    };
    // A zeroed context is enough, since plain text leaves need neither settings nor a printer.
    AccessContext ctx{};
    for (const Case& c : cases) {
        EXPECT_EQ(Call(c.db, c.key, &ctx), c.expected) << c.db << " " << std::hex << c.key;
    }
    // The internal keys belong to no data base, although the image holds one.
    for (int32_t db = DB_ID_ROOT; db <= DB_ID_SM; ++db) {
        EXPECT_EQ(Call(db, 0x5008, &ctx), DB_NOT_FOUND) << db;
    }
}

TEST_F(Access, OutOfRangeKeyTouchesNothing) {
    // The named printer exists, so an attempt to open it would succeed and be counted; opens
    // staying at 0 shows that the range check comes first.
    KVZHost_AddPrinter(u"P");
    AccessContext ctx{};
    ctx.printerName = u"P";
    uint32_t size = 5;
    EXPECT_EQ(AccessDataBase(&image, DB_ID_DRV, 0x5008, &ctx, 0, nullptr, &size), DB_NOT_FOUND);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(KVZHost_GetSpoolerStats().opens, 0u);
}

TEST_F(Access, SizeProtocolPassesThrough) {
    AccessContext ctx{};
    uint32_t size = 0;
    EXPECT_EQ(AccessDataBase(&image, DB_ID_SM, 0x6001, &ctx, 0, nullptr, &size), DB_MORE_DATA);
    // "db" takes two characters and a NUL at two bytes each, so 6 bytes; the call with 5 is one
    // byte short.
    EXPECT_EQ(size, 6u);
    uint8_t buffer[6];
    EXPECT_EQ(AccessDataBase(&image, DB_ID_SM, 0x6001, &ctx, 5, buffer, &size), DB_MORE_DATA);
    EXPECT_EQ(AccessDataBase(&image, DB_ID_SM, 0x6001, &ctx, 6, buffer, &size), DB_OK);
    EXPECT_EQ(size, 6u);
}

TEST_F(Access, PrinterGivenByNameIsOpenedAndClosedOnce) {
    KVZHost_AddPrinter(u"Desk");
    StoreMode(u"Desk", 0);
    AccessContext ctx{};
    ctx.printerName = u"Desk";
    ctx.settingCount = 0;
    const AccessContext before = ctx;
    std::string text;
    EXPECT_EQ(Call(DB_ID_DRV, 0x1099, &ctx, &text), DB_OK);
    EXPECT_EQ(text, "zero");
    KVZHostSpoolerStats stats = KVZHost_GetSpoolerStats();
    EXPECT_EQ(stats.opens, 1u);
    EXPECT_EQ(stats.closes, 1u);
    EXPECT_EQ(std::memcmp(&before, &ctx, sizeof ctx), 0) << "the caller's context was written";

    // Also when the evaluation fails.
    EXPECT_EQ(Call(DB_ID_DRV, 0x1098, &ctx), DB_NO_SETTING);
    stats = KVZHost_GetSpoolerStats();
    EXPECT_EQ(stats.opens, 2u);
    EXPECT_EQ(stats.closes, 2u);
}

TEST_F(Access, WithoutAPrinterPrinterDataIsABadContext) {
    AccessContext noName{};
    EXPECT_EQ(Call(DB_ID_DRV, 0x1099, &noName), DB_BAD_CONTEXT);
    // An open attempt raises either opens or failedOpens, so a sum of 0 means that none was made.
    EXPECT_EQ(KVZHost_GetSpoolerStats().opens + KVZHost_GetSpoolerStats().failedOpens, 0u);

    AccessContext unknown{};
    unknown.printerName = u"Nowhere";
    EXPECT_EQ(Call(DB_ID_DRV, 0x1099, &unknown), DB_BAD_CONTEXT);
    const KVZHostSpoolerStats stats = KVZHost_GetSpoolerStats();
    EXPECT_EQ(stats.failedOpens, 1u);
    EXPECT_EQ(stats.closes, 0u);
}

TEST_F(Access, CallersHandleServesTheCallAndStaysOpen) {
    KVZHost_AddPrinter(u"Mine");
    KVZHost_AddPrinter(u"Named");
    // The two values differ so that the text tells which printer was read: 7 falls to the default
    // case, "other", while 0 would give "zero".
    StoreMode(u"Mine", 7);
    StoreMode(u"Named", 0);
    PrinterHandle handle = nullptr;
    ASSERT_NE(PlatformOpenPrinter(u"Mine", &handle), 0);
    AccessContext ctx{};
    ctx.printer = handle;
    ctx.printerName = u"Named";  // ignored while a handle is given
    std::string text;
    EXPECT_EQ(Call(DB_ID_DRV, 0x1099, &ctx, &text), DB_OK);
    EXPECT_EQ(text, "other");
    KVZHostSpoolerStats stats = KVZHost_GetSpoolerStats();
    // The single open is the test's own, made above; the call added neither an open nor a close.
    EXPECT_EQ(stats.opens, 1u);
    EXPECT_EQ(stats.closes, 0u);
    EXPECT_EQ(stats.openHandles, 1u);
    // Still usable afterwards.
    EXPECT_EQ(Call(DB_ID_DRV, 0x1099, &ctx, &text), DB_OK);
    // The handle belongs to the test, and TearDown expects no open handles.
    PlatformClosePrinter(handle);
}

TEST_F(Access, AllocationFailureAtEachSiteIsAnErrorAndLeaksNothing) {
    KVZHost_AddPrinter(u"Desk");
    StoreMode(u"Desk", 0);
    AccessContext ctx{};
    ctx.printerName = u"Desk";
    // Count the allocations of one successful call, then fail each in turn,
    // once and from that one on.
    KVZHost_ResetHeapCounters();
    ASSERT_EQ(Call(DB_ID_DRV, 0x1099, &ctx), DB_OK);
    const uint32_t sites = KVZHost_GetHeapStats().allocations;
    EXPECT_EQ(sites, 2u) << "working copy and value name";
    // With two allocation sites this makes four failing calls. Failing once lets a later
    // allocation succeed, so a result that is not checked would show; failing from that one on
    // also covers cleanup while memory stays short.
    for (int32_t mode : {KVZHOST_FAIL_ONCE, KVZHOST_FAIL_FROM_ON}) {
        for (uint32_t n = 1; n <= sites; ++n) {
            KVZHost_FailAllocation(n, mode);
            EXPECT_EQ(Call(DB_ID_DRV, 0x1099, &ctx), DB_ERROR) << "allocation " << n;
            // The fault is lifted before the next round, so that each one starts with a working
            // heap and its own count.
            KVZHost_ClearAllocationFaults();
            EXPECT_EQ(KVZHost_GetHeapStats().liveBlocks, 0u);
            EXPECT_EQ(KVZHost_GetSpoolerStats().openHandles, 0u);
        }
    }
    // Plain reads take no heap block at all.
    KVZHost_ResetHeapCounters();
    EXPECT_EQ(Call(DB_ID_ROOT, 0x0FFF, &ctx), DB_OK);
    EXPECT_EQ(KVZHost_GetHeapStats().allocations, 0u);
}

}  // namespace
}  // namespace kvz::test
