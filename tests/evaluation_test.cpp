// SPDX-License-Identifier: MIT
// Key lookup and the depth-first walk: which leaf answers, and how results
// travel up through groups.
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "fixture_image.h"

namespace kvz::test {
namespace {

constexpr uint32_t kNoKind = 0;

// Node 0: group over [1, 2, 3]:
//   1: SBYTE leaf key 0x100C
//   2: switch on setting 4 with cases 4 -> group 6, 5 -> group 7 (empty)
//   3: SBYTE leaf key 0x100E (answers when the switch passes)
// The switch's group 6 holds a leaf for key 0x1014 only.
struct PropagationImage : FixtureImage {
    PropagationImage() {
        const uint32_t group = Reserve(4);
        Set(group, MakeNode(NK_GROUP, group + 1, 0, 3));
        Set(group + 1, MakeNode(NK_SBYTE, Bytes("\x04\x06"), 0x100C, 2));
        const uint32_t cases = Reserve(2);
        Set(group + 2, MakeNode(NK_SWITCH_SETTING, cases, 4, 2));
        Set(group + 3, MakeNode(NK_SBYTE, Bytes("\x07"), 0x100E, 1));
        const uint32_t branch = Reserve(2);
        Set(cases, MakeWholeNode(NK_CASE, branch, 4));
        Set(cases + 1, MakeWholeNode(NK_CASE, branch + 1, 5));
        Set(branch, MakeNode(NK_GROUP, Reserve(0), 0, 1));
        Add(MakeNode(NK_SBYTE, Bytes("\x09"), 0x1014, 1));
        Set(branch + 1, MakeNode(NK_GROUP, 0, 0, 0));
        Root(0x100C, group);
        Root(0x100E, group);
        Root(0x1014, group);
        Root(0x0002, TextLeaf(0x0002, "1.62"));
    }
};

int32_t Lookup(const DataImage& image, uint32_t key, const AccessContext* context, ValueRef* ref) {
    return LookupKey(&image, key, context, ref);
}

TEST(LookupKey, AnswersTheFirstLeafCarryingTheKey) {
    PropagationImage fx;
    const DataImage image = fx.View();
    TestContext none;
    ValueRef ref{};
    ASSERT_EQ(Lookup(image, 0x100C, none.Get(), &ref), DB_OK);
    EXPECT_EQ(NodeKindOf(ref.head), NK_SBYTE);
    EXPECT_EQ(LeafKey(DbNode{ref.head, ref.arg}), 0x100Cu);
    // The leaf for 0x100C stands before the switch, so no setting is read.
    EXPECT_EQ(fx.nodes[1].head, ref.head);
}

TEST(LookupKey, OnlyTheLowSixteenBitsOfTheKeyCount) {
    PropagationImage fx;
    const DataImage image = fx.View();
    TestContext none;
    ValueRef ref{};
    ASSERT_EQ(Lookup(image, 0x00010002, none.Get(), &ref), DB_OK);
    EXPECT_EQ(LeafKey(DbNode{ref.head, ref.arg}), 0x0002u);
}

TEST(LookupKey, ResultsOfTheWalkTravelUpUnchanged) {
    PropagationImage fx;
    const DataImage image = fx.View();
    struct Case {
        const char* what;
        uint32_t key;
        std::vector<int32_t> settings;
        int32_t expected;
    };
    const Case cases[] = {
        // The switch stands before the leaf of 0x100E: its missing setting
        // ends the walk, the leaf after it is never reached.
        {"missing setting before the leaf", 0x100E, {}, DB_NO_SETTING},
        {"too few settings", 0x100E, {0, 0, 0, 0}, DB_NO_SETTING},
        // Branch 4 holds no leaf for 0x100E: the group goes on to the leaf.
        {"branch without the key", 0x100E, {0, 0, 0, 0, 4}, DB_OK},
        {"empty branch", 0x100E, {0, 0, 0, 0, 5}, DB_OK},
        {"no case chosen", 0x100E, {0, 0, 0, 0, 6}, DB_OK},
        {"leaf inside the branch", 0x1014, {0, 0, 0, 0, 4}, DB_OK},
        {"branch for another value", 0x1014, {0, 0, 0, 0, 5}, DB_NOT_FOUND},
        {"key not in the index", 0x0001, {}, DB_UNDEFINED_KEY},
        {"entry leaf answers with any context", 0x0002, {}, DB_OK},
    };
    for (const Case& c : cases) {
        TestContext ctx(c.settings);
        ValueRef ref{0xDEADBEEF, 0xFEEDFACE};
        EXPECT_EQ(Lookup(image, c.key, ctx.Get(), &ref), c.expected) << c.what;
        if (c.expected != DB_OK) {
            EXPECT_EQ(ref.head, 0xDEADBEEFu) << c.what << ": ref written on failure";
            EXPECT_EQ(ref.arg, 0xFEEDFACEu) << c.what;
        } else {
            EXPECT_EQ(LeafKey(DbNode{ref.head, ref.arg}), ArgLow(c.key)) << c.what;
        }
    }
}

TEST(LookupKey, EntryLeafOfAnotherKeyDoesNotAnswer) {
    FixtureImage fx;
    const uint32_t leaf = fx.TextLeaf(0x0003, "x");
    fx.Root(0x0002, leaf);  // the index names key 2, the leaf carries key 3
    const DataImage image = fx.View();
    ValueRef ref{};
    EXPECT_EQ(LookupKey(&image, 0x0002, nullptr, &ref), DB_NOT_FOUND);
}

TEST(LookupKey, DamagedOrAbsentIndexAndNodes) {
    PropagationImage fx;
    struct Case {
        const char* what;
        void (*damage)(DataImage&);
        uint32_t key;
        int32_t expected;
    };
    const Case cases[] = {
        {"no root keys", [](DataImage& i) { i.rootKeys = nullptr; }, 0x0002, DB_ERROR},
        {"no root nodes", [](DataImage& i) { i.rootNodes = nullptr; }, 0x0002, DB_ERROR},
        {"empty index, even for a foreign key", [](DataImage& i) { i.rootCount = 0; }, 0x0001,
         DB_ERROR},
        {"no node table", [](DataImage& i) { i.nodes = nullptr; }, 0x0002, DB_ERROR},
        {"no node table, foreign key", [](DataImage& i) { i.nodes = nullptr; }, 0x0001,
         DB_UNDEFINED_KEY},
        {"entry node out of range", [](DataImage& i) { i.nodeCount = 1; }, 0x0002, DB_ERROR},
        {"child out of range", [](DataImage& i) { i.nodeCount = 3; }, 0x100E, DB_ERROR},
    };
    for (const Case& c : cases) {
        DataImage image = fx.View();
        c.damage(image);
        TestContext ctx({0, 0, 0, 0, 5});
        ValueRef ref{};
        EXPECT_EQ(LookupKey(&image, c.key, ctx.Get(), &ref), c.expected) << c.what;
    }
}

TEST(LookupKey, AnswerBeforeADamagedChildStillStands) {
    PropagationImage fx;
    DataImage image = fx.View();
    image.nodeCount = 3;  // the switch's cases are gone, the first leaf is not
    ValueRef ref{};
    EXPECT_EQ(LookupKey(&image, 0x100C, nullptr, &ref), DB_OK);
}

TEST(LookupKey, FirstMatchingIndexEntryWinsAndOrderIsNotRelied_on) {
    FixtureImage fx;
    const uint32_t a = fx.TextLeaf(0x0005, "a");
    const uint32_t b = fx.TextLeaf(0x0005, "b");
    fx.Root(0x0009, a);
    fx.Root(0x0005, b);  // keys out of order
    fx.Root(0x0005, a);  // a second entry for the same key is never reached
    const DataImage image = fx.View();
    ValueRef ref{};
    ASSERT_EQ(LookupKey(&image, 0x0005, nullptr, &ref), DB_OK);
    EXPECT_EQ(ref.head, fx.nodes[b].head);
}

TEST(EvaluateNode, NullRefIsAnErrorWhateverTheNode) {
    PropagationImage fx;
    const DataImage image = fx.View();
    for (const DbNode& node : fx.nodes) {
        EXPECT_EQ(EvaluateNode(&image, 0x100C, nullptr, node, nullptr), DB_ERROR);
    }
    // LookupKey passes the null on: DB_ERROR for indexed keys only.
    EXPECT_EQ(LookupKey(&image, 0x0002, nullptr, nullptr), DB_ERROR);
    EXPECT_EQ(LookupKey(&image, 0x0001, nullptr, nullptr), DB_UNDEFINED_KEY);
}

TEST(EvaluateNode, KindsThatAreNoNodeAreErrors) {
    FixtureImage fx;
    fx.TextLeaf(0x0002, "x");
    const DataImage image = fx.View();
    for (uint32_t kind : {0u, 16u, 20u, 21u, 22u, 100u, 255u}) {
        ValueRef ref{};
        EXPECT_EQ(EvaluateNode(&image, 0x0002, nullptr, MakeNode(kind, 0, 0, 1), &ref), DB_ERROR)
            << "kind " << kind;
        EXPECT_EQ(ref.head, kNoKind);
    }
}

TEST(EvaluateNode, GroupsAndStrayCasesWalkTheirChildren) {
    FixtureImage fx;
    const uint32_t leaf = fx.TextLeaf(0x0002, "x");
    const DataImage image = fx.View();
    // Kinds 8, 10, 15 and 17 reached as nodes walk as groups; the high half
    // (a guard) plays no part.
    for (uint32_t kind : {8u, 10u, 15u, 17u}) {
        ValueRef ref{};
        EXPECT_EQ(EvaluateNode(&image, 0x0002, nullptr, MakeNode(kind, leaf, 0x1234, 1), &ref),
                  DB_OK)
            << "kind " << kind;
        EXPECT_EQ(EvaluateNode(&image, 0x0002, nullptr, MakeNode(kind, leaf, 0, 0), &ref),
                  DB_NOT_FOUND)
            << "empty, kind " << kind;
    }
}

TEST(EvaluateNode, CycleInADamagedImageEndsInError) {
    FixtureImage fx;
    fx.Add(MakeNode(NK_GROUP, 1, 0, 1));
    fx.Add(MakeNode(NK_GROUP, 0, 0, 1));  // names its own parent
    fx.Root(0x0002, 0);
    const DataImage image = fx.View();
    ValueRef ref{};
    EXPECT_EQ(LookupKey(&image, 0x0002, nullptr, &ref), DB_ERROR);
}

TEST(EvaluateNode, ChainAtTheDepthLimitStillAnswers) {
    FixtureImage fx;
    // A chain of groups exactly kMaxEvaluationDepth nodes deep, leaf included.
    const uint32_t first = fx.Reserve(kMaxEvaluationDepth - 1);
    for (uint32_t i = 0; i + 1 < kMaxEvaluationDepth - 1; ++i) {
        fx.Set(first + i, MakeNode(NK_GROUP, first + i + 1, 0, 1));
    }
    const uint32_t leaf = fx.TextLeaf(0x0002, "deep");
    fx.Set(first + kMaxEvaluationDepth - 2, MakeNode(NK_GROUP, leaf, 0, 1));
    fx.Root(0x0002, first);
    DataImage image = fx.View();
    ValueRef ref{};
    EXPECT_EQ(LookupKey(&image, 0x0002, nullptr, &ref), DB_OK);
    // One more level is past the limit.
    const uint32_t top = fx.Add(MakeNode(NK_GROUP, first, 0, 1));
    fx.rootNodes[0] = top;
    image = fx.View();
    EXPECT_EQ(LookupKey(&image, 0x0002, nullptr, &ref), DB_ERROR);
}

}  // namespace
}  // namespace kvz::test
