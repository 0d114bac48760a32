// SPDX-License-Identifier: MIT
// The limits that keep the compiler's own work bounded and the images it
// makes walkable: node nesting in the description, the library's walk
// bounds per key, the number of diagnostics kept, and descriptions of one
// large switch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "accelerate.h"
#include "ast.h"
#include "engine/engine.h"
#include "kvzc_test_util.h"

namespace kvzc::test {
namespace {

std::string Repeat(const std::string& s, int n) {
    std::string out;
    out.reserve(s.size() * static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

const Diagnostic* FirstError(const Compilation& c) {
    for (const Diagnostic& d : c.diags.All())
        if (d.severity == Severity::Error) return &d;
    return nullptr;
}

bool HasMessage(const Compilation& c, const std::string& part) {
    for (const Diagnostic& d : c.diags.All())
        if (d.message.find(part) != std::string::npos) return true;
    return false;
}

// ---- nesting ---------------------------------------------------------------------

const std::string kNestingMessage = "nodes nested more than 256 levels deep";

struct NestingCase {
    const char* name;
    std::string text;
    int line;    // where the node one level beyond the limit stands
    int column;  // "key 0x0002 = " is 13 columns; each opener has its width
};

std::vector<NestingCase> NestingCases() {
    const std::string head = "database root\nkey 0x0002 = ";
    const int first = 14;
    return {
        {"closed groups", head + Repeat("group { ", 10000) + "1" + Repeat(" }", 10000), 2,
         first + 8 * kMaxNesting},
        {"groups never closed", head + Repeat("group { ", 100000), 2, first + 8 * kMaxNesting},
        {"switches",
         head + Repeat("switch setting 0 { case 1: ", 10000) + "1" + Repeat(" }", 10000), 2,
         first + 27 * kMaxNesting},
        // A filter and its guarded group are two levels.
        {"filters",
         head + Repeat("filter setting 1 { when 1 { ", 10000) + "1" + Repeat(" } }", 10000), 2,
         first + 28 * (kMaxNesting / 2)},
    };
}

TEST(KvzcNesting, NodesNestedBeyondTheLimitAreAnErrorAtTheFirstOneTooDeep) {
    for (const NestingCase& n : NestingCases()) {
        auto c = CompileText(n.text, "deep.kvz");
        const Diagnostic* d = FirstError(*c);
        ASSERT_NE(d, nullptr) << n.name;
        EXPECT_NE(d->message.find(kNestingMessage), std::string::npos)
            << n.name << ": " << c->diags.Format(*d);
        EXPECT_EQ(d->loc.line, n.line) << n.name;
        EXPECT_EQ(d->loc.column, n.column) << n.name;
    }
}

TEST(KvzcNesting, NodesNestedRightAtTheLimitParse) {
    // 255 groups and a leaf: the parser and the resolver take it; the walk
    // bound (64) is what rejects it.
    auto c = CompileText("database root\nkey 0x0002 = " + Repeat("group { ", kMaxNesting - 1) +
                         "1" + Repeat(" }", kMaxNesting - 1));
    EXPECT_FALSE(HasMessage(*c, "nested more than")) << c->diags.FormatAll();
    EXPECT_TRUE(HasMessage(*c, "key 0x0002: its walk can go 256 nodes deep"))
        << c->diags.FormatAll();
}

// Nesting made through shared subtrees, each one a group around a reference
// to the next: the parser sees shallow trees, the resolver the deep one.
TEST(KvzcNesting, NestingThroughReferencesIsCountedByTheResolver) {
    std::string text = "database root\nkey 0x0002 = @a0\n";
    const int chain = 100000;
    for (int i = 0; i < chain; ++i)
        text += "shared a" + std::to_string(i) + " = group { @a" + std::to_string(i + 1) + " }\n";
    text += "shared a" + std::to_string(chain) + " = 0x0002 = 1\n";
    auto c = CompileText(text, "chain.kvz");
    const Diagnostic* d = FirstError(*c);
    ASSERT_NE(d, nullptr);
    EXPECT_NE(d->message.find(kNestingMessage + ", counted through references"), std::string::npos)
        << c->diags.Format(*d);
    // Level 1 is a0's group on line 3; the level beyond the limit is the
    // group of a256.
    EXPECT_EQ(d->loc.line, 3 + kMaxNesting);
    EXPECT_EQ(d->loc.column, 15);
}

TEST(KvzcNesting, ALongChainOfPlainReferencesIsOneNode) {
    std::string text = "database root\nkey 0x0002 = @a0\n";
    const int chain = 100000;
    for (int i = 0; i < chain; ++i)
        text += "shared a" + std::to_string(i) + " = @a" + std::to_string(i + 1) + "\n";
    text += "shared a" + std::to_string(chain) + " = 0x0002 = 7\n";
    auto c = MustCompile(text);
    ASSERT_TRUE(c->ok());
    const int64_t entry = RootOf(c->image, 0x0002);
    ASSERT_GE(entry, 0);
    EXPECT_TRUE(kvz::IsLeafKind(kvz::NodeKindOf(c->image.nodes[static_cast<size_t>(entry)])));
}

// ---- the library's walk bounds ------------------------------------------------------

// A description whose key's walk goes as deep, or visits as many nodes, as
// the parameter says; the key must compile at the boundary and be an error
// one beyond it, where the library's walk fails.
struct BoundCase {
    const char* name;
    std::string (*text)(int n);
    int atBound;            // the largest n that the library still walks
    uint32_t key;           // the key asked for
    int32_t setting0;       // setting 0 of the request
    int32_t answerAtBound;  // what the library answers at the boundary
    const char* message;    // part of the error one beyond the boundary
    int line;               // where that error stands: the key's number
    int column;
};

std::string Groups(int n) {
    return "database root\nkey 0x0002 = " + Repeat("group { ", n) + "1" + Repeat(" }", n);
}
std::string Switches(int n) {
    return "database root\nkey 0x0002 = " + Repeat("switch setting 0 { case 0: ", n) + "1" +
           Repeat(" }", n);
}
// 31 filters (two levels each) and n groups inside them.
std::string FiltersAndGroups(int n) {
    return "database drv\nkey 0x1001 = " + Repeat("filter setting 0 { when 0 { ", 31) +
           Repeat("group { ", n) + "1" + Repeat(" }", n) + Repeat(" } }", 31);
}
// A printer-data switch walks key 8 one level below itself: key 8's depth
// counts for the key that holds the switch.
std::string ValueNameDepth(int n) {
    return "database root\nkey 0x0008 = switch setting 0 { case 1: " + Repeat("group { ", n) +
           "\"VtqA\"" + Repeat(" }", n) +
           " }\ndatabase drv\nkey 0x1001 = switch printer 1 { default: 5 }";
}
// The walk visits every child of a group that holds no answer: n groups of
// one leaf of another key each, two nodes apiece.
std::string Visits(int n) {
    std::string text = "database root\nkeys 0x0002, 0x0003 = group { group {";
    for (int i = 0; i < n; ++i) text += " group { 0x0003 = " + std::to_string(i) + " }";
    return text + " } 0x0002 = 1 }";
}

const BoundCase kBounds[] = {
    {"groups", Groups, 63, 0x0002, 0, DB_OK, "key 0x0002: its walk can go 65 nodes deep", 2, 5},
    {"switch targets", Switches, 63, 0x0002, 0, DB_OK, "key 0x0002: its walk can go 65 nodes deep",
     2, 5},
    {"filters and their guarded groups", FiltersAndGroups, 1, 0x1001, 0, DB_OK,
     "key 0x1001: its walk can go 65 nodes deep", 2, 5},
    // At the boundary the value name is found and the missing printer is
    // the answer; one deeper, key 8's walk fails.
    {"key 8 below a printer-data switch", ValueNameDepth, 61, 0x1001, 0, DB_BAD_CONTEXT,
     "key 0x1001: its walk can go 65 nodes deep", 4, 5},
    // The entry, the inner group, its n groups and their leaves, the answer.
    {"nodes visited", Visits, (1 << 15) - 2, 0x0002, 0, DB_OK,
     "key 0x0002: its walk can visit 65537 nodes; the library visits at most 65536", 2, 6},
};

int32_t Walk(const Image& image, uint32_t key, int32_t setting0) {
    Image plain = image;
    StripAccelerators(plain);  // the walk itself, not a table
    const ImageView view(plain);
    std::vector<int32_t> settings = {setting0};
    const AccessContext context{nullptr, 0, 0, nullptr, settings.size(), settings.data(), nullptr};
    kvz::ValueRef ref{};
    return kvz::LookupKey(view.get(), key, &context, &ref);
}

TEST(KvzcWalkBounds, TheDeepestAndLargestWalksTheLibraryTakesCompileAndOneMoreIsAnError) {
    for (const BoundCase& b : kBounds) {
        SCOPED_TRACE(b.name);
        auto at = CompileText(b.text(b.atBound));
        ASSERT_TRUE(at->ok()) << at->diags.FormatAll();
        EXPECT_EQ(Walk(at->image, b.key, b.setting0), b.answerAtBound);

        auto beyond = CompileText(b.text(b.atBound + 1), "bound.kvz");
        const Diagnostic* d = FirstError(*beyond);
        ASSERT_NE(d, nullptr) << beyond->diags.FormatAll();
        EXPECT_NE(d->message.find(b.message), std::string::npos) << beyond->diags.Format(*d);
        EXPECT_EQ(d->loc.line, b.line) << beyond->diags.Format(*d);
        EXPECT_EQ(d->loc.column, b.column) << beyond->diags.Format(*d);
        // The laid-out image is kept: the library's walk of it fails.
        ASSERT_FALSE(beyond->image.nodes.empty());
        EXPECT_EQ(Walk(beyond->image, b.key, b.setting0), DB_ERROR);
    }
}

TEST(KvzcWalkBounds, KeyEightWalkingIntoItsOwnPrinterDataSwitchIsAnError) {
    auto c = CompileText(
        "database root\nkey 0x0008 = switch setting 0 { case 1: group { switch printer 1 { "
        "default: \"VtqA\" } } }");
    EXPECT_TRUE(HasMessage(*c, "key 0x0008: its walk can enter key 0x0008's walk again"))
        << c->diags.FormatAll();
}

// ---- diagnostics --------------------------------------------------------------------

TEST(KvzcDiagnostics, OnlyTheFirstThousandAreKeptAndTheRestAreCounted) {
    std::string text = "database root\n";
    for (int i = 0; i < 1500; ++i) text += "key 0x0002 = 1\n";
    auto c = CompileText(text);
    EXPECT_EQ(c->diags.ErrorCount(), 1499);
    EXPECT_EQ(c->diags.All().size(), kMaxDiagnostics);
    EXPECT_EQ(c->diags.UnlistedErrors(), 499);
    const std::string all = c->diags.FormatAll();
    const std::string tail = "kvzc: 499 more errors and 0 more warnings not shown\n";
    ASSERT_GE(all.size(), tail.size());
    EXPECT_EQ(all.substr(all.size() - tail.size()), tail);
}

// ---- one large switch ----------------------------------------------------------------

std::string CaseSwitch(int cases) {
    std::string text = "database root\nkey 0x0002 = switch setting 0 {";
    for (int i = 0; i < cases; ++i)
        text += " case " + std::to_string(i) + ": " + std::to_string(i % 100);
    return text + " }";
}

TEST(KvzcLargeSwitch, TheLargestSwitchCompilesAndOneCaseMoreIsAnError) {
    auto at = CompileText(CaseSwitch(65535));
    EXPECT_TRUE(at->ok()) << at->diags.FormatAll().substr(0, 2000);
    auto beyond = CompileText(CaseSwitch(65536));
    EXPECT_TRUE(HasMessage(*beyond, "switch of 65536 cases exceeds the limit of 65535"))
        << beyond->diags.FormatAll().substr(0, 2000);
}

// Which cases the earlier ones of a switch already take, whatever their
// order: the warning stands exactly where every value is taken.
TEST(KvzcLargeSwitch, ACaseIsNeverChosenExactlyWhenEarlierCasesTakeAllItsValues) {
    struct Row {
        const char* cases;  // the last one is the one looked at
        bool warned;
    };
    const Row rows[] = {
        {"case 1..3: 1 case 5..7: 2 case 2..6: 3", false},  // 4 is free
        {"case 1..3: 1 case 4..7: 2 case 2..6: 3", true},   // adjacent ranges join
        {"case 5..7: 1 case 1..3: 2 case 4: 3 case 2..6: 4", true},
        {"case 1: 1 case 3: 2 case 1..3: 3", false},                    // 2 is free
        {"case 1..9: 1 case 3..4: 2 case 10: 3 case 0..10: 4", false},  // 0 is free
        {"case -2147483648..0: 1 case 1..2147483647: 2 case 5: 3", true},
        {"case 10..20: 1 case 0..5: 2 case 21: 3 case 6..9: 4 case 0..21: 5", true},
        {"case 10..20: 1 case 0..5: 2 case 21: 3 case 6..8: 4 case 0..21: 5", false},
    };
    for (const Row& r : rows) {
        std::string text =
            std::string("database root\nkey 0x0002 = switch setting 0 {\n") + r.cases + "\n}";
        // Put the last case on a line of its own, so that a warning about
        // an earlier case does not count.
        const size_t last = text.rfind("case ");
        text.insert(last, "\n");
        auto c = MustCompile(text);
        bool warned = false;
        for (const Diagnostic& d : c->diags.All())
            warned = warned || (d.loc.line == 4 &&
                                d.message.find("can never be chosen") != std::string::npos);
        EXPECT_EQ(warned, r.warned) << r.cases << "\n" << c->diags.FormatAll();
    }
}

}  // namespace
}  // namespace kvzc::test
