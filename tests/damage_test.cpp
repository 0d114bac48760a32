// SPDX-License-Identifier: MIT
// damage_test.cpp - a damaged image's DB_ERROR says, on a traced call, where
// the damage was seen: the TRACE_DAMAGE event of the damage point that found
// it, with the point's source file and line.  The expected line is the line
// of that point's KVZ_DAMAGE in the source file, found at run time, so the
// test follows the code as it moves.  Builds without damage recording
// (Release) answer the same DB_ERROR and note nothing.
#include "engine/damage.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "api/access.h"
#include "engine/byte_order.h"
#include "engine/engine.h"
#include "engine/entry_table.h"
#include "fixture_image.h"

namespace kvz::test {
namespace {

static_assert(std::string_view(DamageSourceFile(DamageSourceId("/src/kvz/engine/lookup.cpp"))) ==
                  "engine/lookup.cpp",
              "a damage point's file is named from the project's root");
static_assert(std::string_view(DamageSourceFile(DamageSourceId("C:\\src\\drv\\print_mode.cpp"))) ==
                  "drv/print_mode.cpp",
              "Windows separators name the same file");
static_assert(DamageSourceFile(0) == nullptr &&
                  DamageSourceFile(kDamageSourceFileCount + 1) == nullptr,
              "a number beyond the list names no file");

constexpr uint32_t kKey = 0x0002;

// The line of the first KVZ_DAMAGE at or after the first line of file that
// holds anchor; 0 when there is none.
[[maybe_unused]] uint32_t DamageLine(const std::string& file, const std::string& anchor) {
    std::ifstream in(std::string(KVZ_SOURCE_DIR) + "/" + file);
    std::string line;
    bool anchored = false;
    for (uint32_t n = 1; std::getline(in, line); ++n) {
        anchored = anchored || line.find(anchor) != std::string::npos;
        if (anchored && line.find("KVZ_DAMAGE(") != std::string::npos) return n;
    }
    return 0;
}

std::vector<TraceEvent> DamageEvents(const std::vector<TraceEvent>& events, uint32_t count) {
    std::vector<TraceEvent> out;
    for (uint32_t i = 0; i < count; ++i) {
        if (events[i].step == TRACE_DAMAGE) out.push_back(events[i]);
    }
    return out;
}

using TracedCall = int32_t (*)(const DataImage& image, EvaluationTrace* trace);

int32_t LookUp(const DataImage& image, EvaluationTrace* trace) {
    ValueRef ref{};
    return LookupKeyTraced(&image, kKey, nullptr, &ref, trace);
}

int32_t ReadWithSetting(const DataImage& image, EvaluationTrace* trace) {
    TestContext ctx({1});
    uint8_t buffer[256] = {};
    uint32_t size = 0;
    return ReadKeyTraced(&image, kKey, ctx.Get(), sizeof buffer, buffer, &size, trace);
}

int32_t AskPrintMode(const DataImage& image, EvaluationTrace* trace) {
    TestContext ctx(std::vector<int32_t>(106, 0));
    uint8_t buffer[kPrintModeRecordSize] = {};
    uint32_t size = 0;
    return AccessDataBaseTraced(&image, DB_ID_DRV, 0x101E, ctx.Get(), sizeof buffer, buffer, &size,
                                trace);
}

int32_t ReadThroughEntries(const DataImage& image, EvaluationTrace* trace) {
    TestContext ctx({1});
    uint8_t buffer[256] = {};
    uint32_t size = 0;
    // Called out of line: inlined here, GCC 12 warns of copies that the
    // size tests before them rule out.
    int32_t (*volatile read)(const DataImage*, uint32_t, const AccessContext*, uint32_t, uint8_t*,
                             uint32_t*, EvaluationTrace*, uint32_t*) = &ReadByEntryTable<true>;
    return read(&image, kKey, ctx.Get(), sizeof buffer, buffer, &size, trace, nullptr);
}

// An entry table of four slots that all hold one record of kKey, so that the
// key is found from whichever slot it starts at.
template <uint8_t kForm>
void EntryTableOfOne(DataImage& image, uint8_t size, uint32_t word0, uint32_t word1) {
    static EntryRecord records[4];
    for (EntryRecord& r : records) {
        r = EntryRecord{kKey, kForm, size, {}};
        PutLittleEndian32(r.bytes, word0);
        PutLittleEndian32(r.bytes + 4, word1);
    }
    image.entries = EntryTable{records, 4, 2, 0x9E3779B1u, 4};
}

struct DamageCase {
    const char* what;
    void (*build)(FixtureImage& fx);
    void (*damage)(DataImage& image);  // after the view is taken, or null
    TracedCall call;
    const char* file;
    const char* anchor;  // a text on or before the damage point's line
};

const uint16_t kBadSlots[4] = {7, 7, 7, 7};  // every slot names RootIndex entry 7 of 1

const DamageCase kCases[] = {
    {"entry node outside the node table",
     [](FixtureImage& fx) {
         fx.TextLeaf(kKey, "x");
         fx.Root(kKey, 99);
     },
     nullptr, LookUp, "engine/lookup.cpp", "the entry node lies outside the node table"},
    {"range case whose pair lies outside the Int32Pool",
     [](FixtureImage& fx) {
         fx.Int32({1, 2, 3});  // the pair at 2 has no high bound
         const uint32_t range = fx.Add(MakeWholeNode(NK_RANGE_CASE, fx.TextLeaf(kKey, "x"), 2));
         fx.Root(kKey, fx.Add(MakeNode(NK_SWITCH_SETTING, range, 0, 1)));
     },
     nullptr, ReadWithSetting, "engine/selectors.cpp", "image->int32Count - 2"},
    {"cycle of groups reaching the depth bound",
     [](FixtureImage& fx) {
         fx.Add(MakeNode(NK_GROUP, 1, 0, 1));
         fx.Add(MakeNode(NK_GROUP, 0, 0, 1));  // names its own parent
         fx.Root(kKey, 0);
     },
     nullptr, LookUp, "engine/evaluation.cpp", "overrun ?"},
    {"text leaf whose slice lies outside the BytePool",
     [](FixtureImage& fx) {
         fx.Bytes("abc");
         fx.Root(kKey, fx.Add(MakeNode(NK_TEXT, 2, kKey, 4)));
     },
     nullptr, ReadWithSetting, "engine/plain_read.h", "image->bytePoolSize, image->bytePool"},
    {"key index slot naming an entry beyond the RootIndex",
     [](FixtureImage& fx) { fx.Root(kKey, fx.TextLeaf(kKey, "x")); },
     [](DataImage& image) {
         image.keyIndex = KeyIndex{kBadSlots, 4, 2, 0x9E3779B1u, 4};
     },
     LookUp, "engine/key_index.h", "entry > image->rootCount"},
    {"entry table of a slot count that is no power of two",
     [](FixtureImage& fx) { fx.Root(kKey, fx.TextLeaf(kKey, "x")); },
     [](DataImage& image) {
         EntryTableOfOne<EF_ANSWER>(image, 1, 0, 0);
         image.entries.slotCount = 3;
     },
     ReadThroughEntries, "engine/entry_table.h", "damaged ? KVZ_DAMAGE"},
    {"entry record naming a position beyond the RootIndex",
     [](FixtureImage& fx) { fx.Root(kKey, fx.TextLeaf(kKey, "x")); },
     [](DataImage& image) { EntryTableOfOne<EF_ENTRY>(image, 0, 7, 0); }, ReadThroughEntries,
     "engine/entry_table.h", "position >= image->rootCount"},
    {"entry record naming held answers of an image without them",
     [](FixtureImage& fx) { fx.Root(kKey, fx.TextLeaf(kKey, "x")); },
     [](DataImage& image) { EntryTableOfOne<EF_ENTRY>(image, 0, 0, 1); }, ReadThroughEntries,
     "engine/entry_table.h", "!HasHeldAnswers(image->held)"},
    {"entry record naming a decision table of an image without them",
     [](FixtureImage& fx) { fx.Root(kKey, fx.TextLeaf(kKey, "x")); },
     [](DataImage& image) {
         static EntryRecord records[4];
         for (EntryRecord& r : records) {
             r = EntryRecord{kKey, EF_ENTRY, 0, {}};
             PutLittleEndian32(r.bytes + 8, 1);  // position 0, no held answers, table 1
         }
         image.entries = EntryTable{records, 4, 2, 0x9E3779B1u, 4};
     },
     ReadThroughEntries, "engine/entry_table.h", "!HasDecisions(image->decisions)"},
    {"entry record of an answer longer than a record holds",
     [](FixtureImage& fx) { fx.Root(kKey, fx.TextLeaf(kKey, "x")); },
     [](DataImage& image) { EntryTableOfOne<EF_ANSWER>(image, kEntryAnswerBytes + 1, 0, 0); },
     ReadThroughEntries, "engine/entry_table.h", "size > kEntryAnswerBytes"},
    {"entry record of a leaf of no stored kind",
     [](FixtureImage& fx) { fx.Root(kKey, fx.TextLeaf(kKey, "x")); },
     [](DataImage& image) {
         EntryTableOfOne<EF_LEAF>(image, 0, MakeHead(NK_GROUP, 0), MakeArg(kKey, 1));
     },
     ReadThroughEntries, "engine/entry_table.h", "!IsStoredLeafKind(NodeKindOf(leaf.head))"},
    {"entry record of a leaf whose slice lies outside the Int16Pool",
     [](FixtureImage& fx) { fx.Root(kKey, fx.TextLeaf(kKey, "x")); },
     [](DataImage& image) {
         EntryTableOfOne<EF_LEAF>(image, 0, MakeHead(NK_INT16, 1000), MakeArg(kKey, 2));
     },
     ReadThroughEntries, "engine/plain_read.h", "image->int16Count, image->int16Pool"},
    {"Drv image without a print-mode table",
     [](FixtureImage& fx) { fx.Root(0x1001, fx.TextLeaf(0x1001, "x")); }, nullptr, AskPrintMode,
     "drv/print_mode.cpp", "HasPrintModes(table)"},
};

TEST(DamagePoint, ATracedCallNotesTheFileAndLineWhereDamageIsSeen) {
    std::vector<std::string> seen;
    for (const DamageCase& c : kCases) {
        SCOPED_TRACE(c.what);
        FixtureImage fx;
        c.build(fx);
        DataImage image = fx.View();
        if (c.damage != nullptr) c.damage(image);

        EXPECT_EQ(c.call(image, nullptr), DB_ERROR) << "untraced";
        std::vector<TraceEvent> events(1024);
        EvaluationTrace trace{events.data(), static_cast<uint32_t>(events.size()), 0, 0};
        EXPECT_EQ(c.call(image, &trace), DB_ERROR);
        const std::vector<TraceEvent> damage = DamageEvents(events, trace.count);
#if defined(KVZ_RECORD_DAMAGE)
        const uint32_t line = DamageLine(c.file, c.anchor);
        ASSERT_GT(line, 0u) << "no damage point after \"" << c.anchor << "\" in " << c.file;
        ASSERT_EQ(damage.size(), 1u);
        ASSERT_NE(DamageSourceFile(damage[0].detail), nullptr);
        EXPECT_EQ(std::string(DamageSourceFile(damage[0].detail)), c.file);
        EXPECT_EQ(damage[0].value, static_cast<int32_t>(line));
        EXPECT_EQ(damage[0].node, kNoNodeIndex);
        seen.push_back(std::string(c.file) + ":" + std::to_string(line));
#else
        EXPECT_TRUE(damage.empty()) << "a build without damage recording notes nothing";
#endif
    }
    for (size_t i = 0; i < seen.size(); ++i) {
        for (size_t j = i + 1; j < seen.size(); ++j) EXPECT_NE(seen[i], seen[j]);
    }
}

#if defined(KVZ_RECORD_DAMAGE)

// The damage event comes where the walk met the damage: after the walk's
// steps up to it, before the failures it sends back up.
TEST(DamagePoint, StandsInThePathBeforeTheFailuresItCauses) {
    FixtureImage fx;
    fx.Int32({1, 2, 3});
    const uint32_t range = fx.Add(MakeWholeNode(NK_RANGE_CASE, fx.TextLeaf(kKey, "x"), 2));
    fx.Root(kKey, fx.Add(MakeNode(NK_SWITCH_SETTING, range, 0, 1)));
    const DataImage image = fx.View();
    std::vector<TraceEvent> events(64);
    EvaluationTrace trace{events.data(), static_cast<uint32_t>(events.size()), 0, 0};
    ASSERT_EQ(ReadWithSetting(image, &trace), DB_ERROR);
    std::vector<uint32_t> steps;
    for (uint32_t i = 0; i < trace.count; ++i) steps.push_back(events[i].step);
    EXPECT_EQ(steps,
              (std::vector<uint32_t>{TRACE_ENTRY, TRACE_VALUE_READ, TRACE_DAMAGE, TRACE_FAILED}));
}

// A trace without room counts the damage point as dropped; the answer is the
// same DB_ERROR.
TEST(DamagePoint, AFullTraceCountsItDropped) {
    FixtureImage fx;
    fx.TextLeaf(kKey, "x");
    fx.Root(kKey, 99);
    const DataImage image = fx.View();
    TraceEvent one[1];
    EvaluationTrace trace{one, 0, 0, 0};
    EXPECT_EQ(LookUp(image, &trace), DB_ERROR);
    EXPECT_EQ(trace.count, 0u);
    EXPECT_EQ(trace.dropped, 1u);
}

// A missing setting, a key that is not held and an allocation are no damage.
TEST(DamagePoint, OtherFailuresNoteNone) {
    FixtureImage fx;
    fx.Root(kKey, fx.Add(MakeNode(NK_SWITCH_SETTING, 0, 5, 0)));  // reads setting 5
    const DataImage image = fx.View();
    std::vector<TraceEvent> events(64);
    EvaluationTrace trace{events.data(), static_cast<uint32_t>(events.size()), 0, 0};
    EXPECT_EQ(ReadWithSetting(image, &trace), DB_NO_SETTING);
    ValueRef ref{};
    EXPECT_EQ(LookupKeyTraced(&image, 0x0003, nullptr, &ref, &trace), DB_UNDEFINED_KEY);
    EXPECT_TRUE(DamageEvents(events, trace.count).empty());
}

#endif

}  // namespace
}  // namespace kvz::test
