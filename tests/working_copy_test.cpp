// SPDX-License-Identifier: MIT
// Working copies of a request context in the six fixed shapes.
#include "engine/working_copy.h"

#include <gtest/gtest.h>

#include "kvzmodel_host.h"

namespace kvz::test {
namespace {

// Checks that cloning a request context into one of six shapes gives a single block with the
// shape's own array lengths, whatever the source supplies. The tests build a source by hand or
// pass null, compare the copy field by field or through the heap counters, and release it with
// FreeContext. SetUp resets the shared host state and TearDown expects no live block, so a clone
// that a test forgets to free fails that test.
class WorkingCopy : public ::testing::Test {
  protected:
    void SetUp() override { KVZHost_ResetAll(); }
    void TearDown() override {
        EXPECT_EQ(KVZHost_GetHeapStats().liveBlocks, 0u);
        KVZHost_ResetAll();
    }
};

TEST_F(WorkingCopy, ShapesHaveTheirFixedCounts) {
    struct Case {
        int32_t shape;
        uintptr_t settings;
        uintptr_t strings;
    };
    // The largest counts here, 106 settings and 9 strings, lie well under the source's 200 and 20,
    // so a copy that took over the source's counts would show.
    const Case cases[] = {{SHAPE_ROOT, 1, 1}, {SHAPE_DRV, 106, 0}, {SHAPE_LM, 14, 5},
                          {SHAPE_MNT, 1, 0},  {SHAPE_PA, 4, 0},    {SHAPE_SM, 17, 9}};
    // A source with more of everything than any shape.
    std::vector<int32_t> settings(200);
    // Distinct values tie each entry to its position: the last of the 14 settings in SHAPE_LM must
    // read 1013.
    for (size_t i = 0; i < settings.size(); ++i) settings[i] = static_cast<int32_t>(1000 + i);
    std::vector<const char*> strings(20, "s");
    AccessContext source{};
    source.printer = reinterpret_cast<void*>(0x1234);
    source.reserved = 77;
    source.settingCount = settings.size();
    source.settings = settings.data();
    source.stringCount = strings.size();
    source.strings = strings.data();
    source.printerName = u"ignored";
    for (const Case& c : cases) {
        AccessContext* copy = CloneContext(c.shape, &source);
        ASSERT_NE(copy, nullptr) << c.shape;
        EXPECT_EQ(copy->printer, source.printer);
        EXPECT_EQ(copy->reserved, 77u);
        EXPECT_EQ(copy->printerName, nullptr);
        EXPECT_EQ(copy->settingCount, c.settings) << c.shape;
        EXPECT_EQ(copy->stringCount, c.strings) << c.shape;
        // A shape without strings, such as SHAPE_DRV, gets a null array, not a pointer to an empty
        // one.
        EXPECT_EQ(copy->strings == nullptr, c.strings == 0) << c.shape;
        for (uintptr_t i = 0; i < c.settings; ++i) EXPECT_EQ(copy->settings[i], 1000 + int(i));
        for (uintptr_t i = 0; i < c.strings; ++i) EXPECT_STREQ(copy->strings[i], "s");
        // The copy's arrays are its own, inside its one block.
        EXPECT_NE(copy->settings, source.settings);
        FreeContext(copy);
    }
}

TEST_F(WorkingCopy, EntriesTheSourceDoesNotSupplyAreZeroOrNull) {
    std::vector<int32_t> settings = {5, 6, 7};
    const char* strings[] = {"a"};
    AccessContext source{};
    source.settingCount = settings.size();
    source.settings = settings.data();
    source.stringCount = 1;
    source.strings = strings;
    AccessContext* copy = CloneContext(SHAPE_SM, &source);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->settingCount, 17u);
    EXPECT_EQ(copy->settings[0], 5);
    EXPECT_EQ(copy->settings[2], 7);
    // The source supplies three of 17 settings and one of nine strings, so settings 3 to 16 must
    // be 0 and strings 1 to 8 null.
    for (int i = 3; i < 17; ++i) EXPECT_EQ(copy->settings[i], 0) << i;
    EXPECT_STREQ(copy->strings[0], "a");
    for (int i = 1; i < 9; ++i) EXPECT_EQ(copy->strings[i], nullptr) << i;
    FreeContext(copy);

    // No source at all; a source whose arrays are null but counts are not.
    AccessContext hollow{};
    // A count of 50 beside a null array must not make the clone read through the null pointer.
    hollow.settingCount = 50;
    hollow.stringCount = 50;
    for (const AccessContext* from :
         {static_cast<const AccessContext*>(nullptr), static_cast<const AccessContext*>(&hollow)}) {
        AccessContext* c = CloneContext(SHAPE_ROOT, from);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->printer, nullptr);
        EXPECT_EQ(c->reserved, 0u);
        EXPECT_EQ(c->settings[0], 0);
        EXPECT_EQ(c->strings[0], nullptr);
        FreeContext(c);
    }
}

TEST_F(WorkingCopy, SettingsCanBeOverwrittenWithoutTouchingTheSource) {
    std::vector<int32_t> settings(30, 9);
    AccessContext source{};
    source.settingCount = settings.size();
    source.settings = settings.data();
    AccessContext* copy = CloneContext(SHAPE_DRV, &source);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(SetWorkingSetting(copy, 28, 256));
    // Index 105 lies past the source's 30 settings but is the last of the shape's 106; index 106
    // is one too far and must be refused.
    EXPECT_TRUE(SetWorkingSetting(copy, 105, -1));
    EXPECT_FALSE(SetWorkingSetting(copy, 106, 1));
    EXPECT_EQ(copy->settings[28], 256);
    EXPECT_EQ(copy->settings[105], -1);
    EXPECT_EQ(settings[28], 9);
    FreeContext(copy);
}

TEST_F(WorkingCopy, UnknownShapeAllocatesNothing) {
    for (int32_t shape : {-1, 6, 100}) {
        // The null result alone would not reveal a block that was allocated and then released, so
        // the allocation counter is compared as well.
        const uint32_t before = KVZHost_GetHeapStats().allocations;
        EXPECT_EQ(CloneContext(shape, nullptr), nullptr);
        EXPECT_EQ(KVZHost_GetHeapStats().allocations, before);
    }
}

TEST_F(WorkingCopy, OneAllocationPerCopyAndNullOnFailure) {
    KVZHost_ResetHeapCounters();
    AccessContext* copy = CloneContext(SHAPE_DRV, nullptr);
    EXPECT_EQ(KVZHost_GetHeapStats().allocations, 1u);
    FreeContext(copy);
    KVZHost_FailAllocation(1, KVZHOST_FAIL_ONCE);
    EXPECT_EQ(CloneContext(SHAPE_LM, nullptr), nullptr);
    FreeContext(nullptr);  // no effect
}

}  // namespace
}  // namespace kvz::test
