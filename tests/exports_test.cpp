// SPDX-License-Identifier: MIT
// The six exports answering from the built-in image.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fixture_image.h"
#include "kvzmodel.h"
#include "kvzmodel_host.h"

namespace kvz::test {
namespace {

// Calls the exported KVZ_Access functions the way a client would and compares result codes and
// decoded bytes with fixed expectations. Most answers go through Ask, which queries the size,
// allocates that much and fetches; the range and missing-size tests call the exports directly,
// since they care only about the result code. Settings and strings in a TestContext steer which
// answer a key gives. Tests that read the host's spooler or heap counters call KVZHost_ResetAll
// first, because those counters are shared by the whole process.
struct Reply {
    int32_t result;
    std::vector<uint8_t> bytes;
};

// The caller's two-call pattern through an export.
Reply Ask(KvzAccessFunction fn, uint32_t key, const AccessContext* context) {
    uint32_t size = 0;
    int32_t r = fn(key, context, 0, nullptr, &size);
    // With a null buffer, a key that has an answer reports DB_MORE_DATA and its size. Any other
    // code is final, so it is returned with no bytes and no second call is made.
    if (r != DB_MORE_DATA) return {r, {}};
    std::vector<uint8_t> buffer(size);
    uint32_t got = 0;
    r = fn(key, context, size, buffer.data(), &got);
    // The fetch must report the same byte count as the size query. This is an EXPECT because the
    // fatal ASSERT macros need a function that returns void.
    EXPECT_EQ(got, size);
    return {r, buffer};
}

std::string Text(const Reply& r) { return Utf16Text(r.bytes); }

TEST(Exports, RootAnswersFromTheBuiltInImage) {
    TestContext none;
    const Reply version = Ask(KVZ_AccessRootDataBase, 0x0002, none.Get());
    EXPECT_EQ(version.result, DB_OK);
    EXPECT_EQ(version.bytes.size(), 10u);
    // The explicit length keeps the trailing NUL in the expected string: "1.62" plus NUL is 5
    // UTF-16 units, which matches the 10 bytes checked above.
    EXPECT_EQ(Text(version), std::string("1.62\0", 5));
    // This key differs from 0x0002 only above the low 16 bits, and the answer must be the same.
    EXPECT_EQ(Ask(KVZ_AccessRootDataBase, 0x00010002, none.Get()).bytes, version.bytes);

    const Reply number = Ask(KVZ_AccessRootDataBase, 0x0011, none.Get());
    EXPECT_EQ(number.result, DB_OK);
    EXPECT_EQ(Numbers(number.bytes), std::vector<int32_t>{17603});
}

TEST(Exports, ValueNameTableBySetting) {
    TestContext silent({154});
    const Reply name = Ask(KVZ_AccessRootDataBase, 0x0008, silent.Get());
    EXPECT_EQ(name.result, DB_OK);
    EXPECT_EQ(name.bytes.size(), 42u);
    EXPECT_EQ(Text(name), std::string("VtqUI_SilentModeTime\0", 21));
    TestContext ecp({2});
    EXPECT_EQ(Text(Ask(KVZ_AccessRootDataBase, 0x0008, ecp.Get())),
              std::string("VtqUI_CustomECPMode\0", 20));
    // A setting value without a case (14) gives DB_NOT_FOUND, while a context with no settings at
    // all gives DB_NO_SETTING. The two failures must stay distinct.
    TestContext unlisted({14});
    EXPECT_EQ(Ask(KVZ_AccessRootDataBase, 0x0008, unlisted.Get()).result, DB_NOT_FOUND);
    TestContext none;
    EXPECT_EQ(Ask(KVZ_AccessRootDataBase, 0x0008, none.Get()).result, DB_NO_SETTING);
}

TEST(Exports, StatusFieldCodesByString) {
    TestContext ssr({}, {"SSR"});
    EXPECT_EQ(Text(Ask(KVZ_AccessRootDataBase, 0x0012, ssr.Get())),
              std::string("VtqSLM_SSR\0", 11));
    // The string case matches by exact spelling, so "ssr" does not find the entry for "SSR".
    TestContext lower({}, {"ssr"});
    EXPECT_EQ(Ask(KVZ_AccessRootDataBase, 0x0012, lower.Get()).result, DB_NOT_FOUND);
    TestContext none;
    EXPECT_EQ(Ask(KVZ_AccessRootDataBase, 0x0012, none.Get()).result, DB_NO_STRING_SETTING);
}

TEST(Exports, RangesAndContext) {
    const KvzAccessFunction all[] = {KVZ_AccessRootDataBase, KVZ_AccessDrvDataBase,
                                     KVZ_AccessLMDataBase,   KVZ_AccessMntDataBase,
                                     KVZ_AccessPADataBase,   KVZ_AccessSMDataBase};
    // Each value lies one below the first key its export accepts, so the loop checks both sides of
    // the lower bound. Key 0x5008 belongs to none of the six.
    const uint32_t lowest[] = {0x0000, 0x1000, 0x2000, 0x3000, 0x4000, 0x6000};
    TestContext none;
    uint32_t size = 0;
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(all[i](lowest[i], none.Get(), 0, nullptr, &size), DB_NOT_FOUND) << i;
        EXPECT_EQ(all[i](0x5008, none.Get(), 0, nullptr, &size), DB_NOT_FOUND) << i;
        EXPECT_EQ(all[i](0x7000, none.Get(), 0, nullptr, &size), DB_NOT_FOUND) << i;
        // The same key gives DB_NOT_FOUND with a context, so this shows that the context is
        // checked before the range.
        EXPECT_EQ(all[i](0x5008, nullptr, 0, nullptr, &size), DB_BAD_CONTEXT) << i;
        EXPECT_EQ(all[i](lowest[i] + 1, none.Get(), 0, nullptr, &size) == DB_NOT_FOUND, false)
            << "lowest accepted key " << i;
    }
    EXPECT_EQ(KVZ_AccessRootDataBase(0x0001, none.Get(), 0, nullptr, &size), DB_UNDEFINED_KEY);
}

// A caller that passes no size word gets DB_ERROR for every key of every
// export, with or without a buffer and under the settings that reach the
// aggregate queries' inner reads, and nothing is written, opened or taken.
TEST(Exports, NoSizeWordIsAnErrorForEveryKey) {
    const KvzAccessFunction all[] = {KVZ_AccessRootDataBase, KVZ_AccessDrvDataBase,
                                     KVZ_AccessLMDataBase,   KVZ_AccessMntDataBase,
                                     KVZ_AccessPADataBase,   KVZ_AccessSMDataBase};
    const uint32_t first[] = {0x0001, 0x1001, 0x2001, 0x3001, 0x4001, 0x6001};
    KVZHost_ResetAll();
    const char16_t printer[] = u"Size Word Printer";
    // The printer really exists, so an open attempted by a query would succeed and show up in the
    // opens counter checked at the end.
    ASSERT_EQ(KVZHost_AddPrinter(printer), 0);
    // Default settings, and working ones (the paired list answers with them).
    std::vector<int32_t> working(106, 0);
    working[4] = 4, working[5] = 1, working[6] = 1, working[8] = 2;
    TestContext contexts[] = {TestContext(std::vector<int32_t>(106, 0), {"BK,VC"}),
                              TestContext(working)};
    std::vector<uint8_t> buffer(4096, 0xCD);
    for (TestContext& c : contexts) {
        // The copy allows printerName to be set, but its settings and strings still point into c,
        // which must outlive it.
        AccessContext context = *c.Get();
        context.printerName = printer;
        for (size_t db = 0; db < 6; ++db) {
            // Covers 4095 keys per export, for example 0x1001 to 0x1FFF.
            for (uint32_t key = first[db]; key < first[db] + 0x0FFF; ++key) {
                EXPECT_EQ(all[db](key, &context, 0, nullptr, nullptr), DB_ERROR) << std::hex << key;
                EXPECT_EQ(all[db](key, &context, static_cast<uint32_t>(buffer.size()),
                                  buffer.data(), nullptr),
                          DB_ERROR)
                    << std::hex << key;
            }
        }
    }
    EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0xCD), 4096);
    EXPECT_EQ(KVZHost_GetSpoolerStats().opens, 0u);
    EXPECT_EQ(KVZHost_GetHeapStats().allocations, 0u);
    // The checks before it still come first.
    TestContext none;
    EXPECT_EQ(KVZ_AccessDrvDataBase(0x100C, nullptr, 0, nullptr, nullptr), DB_BAD_CONTEXT);
    EXPECT_EQ(KVZ_AccessDrvDataBase(0x0001, none.Get(), 0, nullptr, nullptr), DB_NOT_FOUND);
    KVZHost_ResetAll();
}

TEST(Exports, PlainReadsTakeNoHeapBlocks) {
    KVZHost_ResetAll();
    TestContext ctx({154}, {"SSR"});
    for (uint32_t key : {0x0002u, 0x0008u, 0x0012u}) Ask(KVZ_AccessRootDataBase, key, ctx.Get());
    EXPECT_EQ(KVZHost_GetHeapStats().allocations, 0u);
    EXPECT_EQ(KVZHost_GetHeapStats().liveBlocks, 0u);
}

}  // namespace
}  // namespace kvz::test
