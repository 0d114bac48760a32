// SPDX-License-Identifier: MIT
// The trace of an evaluation: the path the walk really took.
#include <gtest/gtest.h>

#include <cstring>

#include "api/access.h"
#include "engine/engine.h"
#include "fixture_image.h"

namespace kvz::test {
namespace {

// Looks up keys in small images with a trace array attached and checks which steps were recorded,
// in which order and with which values. The caller owns the event array and passes its capacity;
// the engine fills it and counts what did not fit. Steps reduces the recorded events to their step
// codes, so a whole path is compared at once.
std::vector<uint32_t> Steps(const EvaluationTrace& t) {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < t.count; ++i) out.push_back(t.events[i].step);
    return out;
}

TEST(Trace, RecordsThePathToTheAnsweringLeaf) {
    FixtureImage fx;
    // The children need adjacent slots, but their own descendants are added meanwhile, so the
    // slots are reserved now and filled as each part is ready.
    const uint32_t group = fx.Reserve(4);  // the group and its three children
    fx.Set(group + 1, MakeNode(NK_SBYTE, fx.Bytes("\x01"), 0x100C, 1));
    const uint32_t children = fx.Reserve(2);
    fx.Set(children, MakeNode(NK_GUARDED_GROUP, fx.TextLeaf(0x100E, "three"), 3, 1));
    fx.Set(children + 1, MakeNode(NK_GUARDED_GROUP, fx.Add(MakeNode(NK_GROUP, 0, 0, 0)), 4, 1));
    fx.Set(group + 2, MakeNode(NK_SETTING_FILTER, children, 1, 2));
    const uint32_t cases = fx.Reserve(1);
    const uint32_t seven = fx.TextLeaf(0x100E, "seven");
    fx.Set(cases, MakeWholeNode(NK_CASE, seven, 7));
    const uint32_t sw = fx.Add(MakeNode(NK_SWITCH_SETTING, cases, 2, 1));
    fx.Set(group + 3, MakeNode(NK_GROUP, sw, 0, 1));
    fx.Set(group, MakeNode(NK_GROUP, group + 1, 0, 3));
    fx.Root(0x100E, group);
    const DataImage image = fx.View();

    TraceEvent events[32];
    EvaluationTrace trace{events, 32, 0, 0};
    // Setting 1 is 4, which the filter compares with its guards 3 and 4; setting 2 is 7, which the
    // switch reads.
    TestContext ctx({0, 4, 7});
    ValueRef ref{};
    ASSERT_EQ(LookupKeyTraced(&image, 0x100E, ctx.Get(), &ref, &trace), DB_OK);
    // Entry; the leaf of another key passed; guard 3 skipped, guard 4 taken
    // (its group holds nothing); no group-level event; the switch read 7 and
    // chose its case; the leaf answered.
    EXPECT_EQ(Steps(trace),
              (std::vector<uint32_t>{TRACE_ENTRY, TRACE_LEAF_PASSED, TRACE_GUARD_SKIPPED,
                                     TRACE_GUARD_TAKEN, TRACE_VALUE_READ, TRACE_CASE_CHOSEN,
                                     TRACE_LEAF_ANSWERED}));
    const TraceEvent& last = events[trace.count - 1];
    EXPECT_EQ(last.node, seven);
    EXPECT_EQ(fx.nodes[last.node].head, ref.head) << "the trace ends at the answering leaf";
    EXPECT_EQ(events[2].value, 4);  // the setting that the guard compared
    // For a guard the detail is the guard's own number; for the value read by the switch, below,
    // it is the number of the setting.
    EXPECT_EQ(events[2].detail, 3u);
    EXPECT_EQ(events[4].value, 7);
    EXPECT_EQ(events[4].detail, 2u);
    EXPECT_EQ(trace.dropped, 0u);

    // A missing setting and a full trace array.
    TraceEvent few[2];
    EvaluationTrace small{few, 2, 0, 0};
    TestContext none;
    // Without settings the walk stops at the filter's first guard. Its path has more than two
    // events, so the array fills and the rest are only counted.
    EXPECT_EQ(LookupKeyTraced(&image, 0x100E, none.Get(), &ref, &small), DB_NO_SETTING);
    EXPECT_EQ(small.count, 2u);
    EXPECT_GT(small.dropped, 0u);
    TraceEvent all[8];
    EvaluationTrace full{all, 8, 0, 0};
    LookupKeyTraced(&image, 0x100E, none.Get(), &ref, &full);
    EXPECT_EQ(all[2].step, TRACE_SETTING_MISSING);
    EXPECT_EQ(all[2].detail, 1u);
    // The last event of a failed lookup carries the result code as its value.
    EXPECT_EQ(all[full.count - 1].step, TRACE_FAILED);
    EXPECT_EQ(all[full.count - 1].value, DB_NO_SETTING);
}

TEST(Trace, TracedAndUntracedAnswersAgree) {
    FixtureImage fx;
    fx.Root(0x0002, fx.TextLeaf(0x0002, "1.62"));
    const DataImage image = fx.View();
    TraceEvent events[4];
    EvaluationTrace trace{events, 4, 0, 0};
    AccessContext ctx{};
    uint8_t a[10], b[10];
    uint32_t sa = 0, sb = 0;
    EXPECT_EQ(AccessDataBase(&image, DB_ID_ROOT, 2, &ctx, 10, a, &sa), DB_OK);
    EXPECT_EQ(AccessDataBaseTraced(&image, DB_ID_ROOT, 2, &ctx, 10, b, &sb, &trace), DB_OK);
    EXPECT_EQ(sa, sb);
    // Compares all ten bytes, though "1.62" and its terminator take five, so both calls must leave
    // the rest of the buffer alike.
    EXPECT_EQ(std::memcmp(a, b, 10), 0);
    EXPECT_EQ(Steps(trace), (std::vector<uint32_t>{TRACE_ENTRY, TRACE_LEAF_ANSWERED}));
}

}  // namespace
}  // namespace kvz::test
