// SPDX-License-Identifier: MIT
// Selector nodes: filters, the five switch kinds and every case kind.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/engine.h"
#include "fixture_image.h"
#include "kvzmodel_host.h"
#include "platform/platform.h"

namespace kvz::test {
namespace {

// Builds small images in memory, evaluates one selector node in each and compares the answer with
// the text or result code expected. SwitchBuilder gathers case nodes, then writes them as one run
// with the switch node after it; Evaluate turns the engine's result into an Outcome, so that text
// and code are compared together. Tests of damaged images call EvaluateNode themselves, because
// they alter the view first. The printer and locale tests drive the host platform, whose state is
// shared by the whole process and is therefore reset before and after each of them.
constexpr uint32_t kKey = 0x2001;

// The text that answered, or the result code when nothing did.
struct Outcome {
    int32_t result;
    std::string text;
    bool operator==(const Outcome& o) const { return result == o.result && text == o.text; }
};
std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    return os << "{" << o.result << ", \"" << o.text << "\"}";
}
// The text is empty because Evaluate returns no text with any code other than DB_OK, so comparing
// whole Outcomes works for failures too.
const Outcome kNotFound{DB_NOT_FOUND, ""};
Outcome Ok(const std::string& text) { return {DB_OK, text}; }

Outcome Evaluate(const FixtureImage& fx, uint32_t node, const AccessContext* context,
                 uint32_t key = kKey) {
    // The view is taken anew at each call, so a test may go on adding nodes to the image between
    // evaluations.
    const DataImage image = fx.View();
    ValueRef ref{};
    const int32_t r = EvaluateNode(&image, key, context, fx.nodes.at(node), &ref);
    if (r != DB_OK) return {r, ""};
    // The answer is a reference, not a copy: the operand in head is an offset into the byte pool
    // and the low part of arg is the byte count with the terminator. "four" has a count of 5, and
    // n - 1 gives its 4 characters. This fits text leaves only, as a count of 0 would wrap.
    const uint32_t at = NodeOperand(ref.head);
    const uint32_t n = ArgLow(ref.arg);
    return {r, std::string(reinterpret_cast<const char*>(fx.bytePool.data() + at), n - 1)};
}

// A switch of kind `kind` on `index` over cases built by the caller.
struct SwitchBuilder {
    FixtureImage& fx;
    // Held back until the run is laid out, because making a leaf adds a node to the image at once.
    // Cases added one by one would have leaves between them, while a switch expects its cases at
    // adjacent indexes.
    std::vector<DbNode> cases;
    // The value is kept as its unsigned 32-bit pattern, so -1 is stored as 0xFFFFFFFF and must
    // still match a setting of -1.
    void Case(int32_t value, const std::string& answer) {
        cases.push_back(
            MakeWholeNode(NK_CASE, fx.TextLeaf(kKey, answer), static_cast<uint32_t>(value)));
    }
    // The two bounds do not fit in the node, so they go to the int32 pool as a pair and the node
    // holds the index of the first. Both bounds belong to the range.
    void Range(int32_t low, int32_t high, const std::string& answer) {
        cases.push_back(
            MakeWholeNode(NK_RANGE_CASE, fx.TextLeaf(kKey, answer), fx.Int32({low, high})));
    }
    void Default(const std::string& answer) {
        cases.push_back(MakeWholeNode(NK_DEFAULT_CASE, fx.TextLeaf(kKey, answer), 0));
    }
    void String(const std::string& label, const std::string& answer) {
        // Made in a statement of its own, so that the leaf comes before the label node; C++ leaves
        // the order in which call arguments are evaluated open.
        const uint32_t target = fx.TextLeaf(kKey, answer);
        cases.push_back(MakeWholeNode(NK_STRING_CASE, target, fx.StringNode(label)));
    }
    // Lays the case run out and returns the switch node's index.
    uint32_t Build(uint32_t kind, uint32_t index) {
        // Reserving the slots in one go is what makes the run contiguous. The builder keeps its
        // cases afterwards, so a second call would lay out a second copy.
        const uint32_t first = fx.Reserve(static_cast<uint32_t>(cases.size()));
        for (size_t i = 0; i < cases.size(); ++i)
            fx.Set(first + static_cast<uint32_t>(i), cases[i]);
        return fx.Add(MakeNode(kind, first, index, static_cast<uint32_t>(cases.size())));
    }
    // Differs from Build by one step in between: the switch names the mask node, and the mask node
    // holds the mask and the index of the first case. The number of cases stays on the switch.
    uint32_t BuildMasked(uint32_t index, uint32_t mask) {
        const uint32_t first = fx.Reserve(static_cast<uint32_t>(cases.size()));
        for (size_t i = 0; i < cases.size(); ++i)
            fx.Set(first + static_cast<uint32_t>(i), cases[i]);
        const uint32_t maskNode = fx.Add(MakeWholeNode(NK_MASK, first, mask));
        return fx.Add(
            MakeNode(NK_SWITCH_MASKED, maskNode, index, static_cast<uint32_t>(cases.size())));
    }
};

TEST(SettingSwitch, ChoosesTheFirstTakingCase) {
    FixtureImage fx;
    SwitchBuilder b{fx, {}};
    b.Case(-1, "minus one");
    b.Case(-2147483647, "most negative but one");
    b.Range(5632, 5685, "range");
    b.Case(5640, "shadowed by the range");
    b.Range(1, 2147483647, "positive");
    // Written as a subtraction because 2147483648 does not fit an int, so its negation would not
    // be an int constant.
    b.Range(-2147483647 - 1, -1, "negative");
    b.Default("default");
    // Zero lies in neither of the wide ranges (1 and up, -1 and down), so the default takes it
    // before this exact case is reached.
    b.Case(0, "after the default");
    const uint32_t sw = b.Build(NK_SWITCH_SETTING, 1);
    struct Case {
        int32_t value;
        Outcome expected;
    };
    // Order decides, not the closeness of the match: 5640 has a case of its own, but the range
    // 5632 to 5685 stands before it. 5631 and 5686 lie just outside that range and fall through to
    // the positive one.
    const Case cases[] = {
        {-1, Ok("minus one")},  {-2147483647, Ok("most negative but one")},
        {5632, Ok("range")},    {5685, Ok("range")},
        {5640, Ok("range")},    {5686, Ok("positive")},
        {5631, Ok("positive")}, {2147483647, Ok("positive")},
        {-5, Ok("negative")},   {-2147483647 - 1, Ok("negative")},
        {0, Ok("default")},
    };
    for (const Case& c : cases) {
        // The value under test is setting 1. Setting 0 is a fixed 0, so a switch that read the
        // wrong index would answer "default" throughout.
        TestContext ctx({0, c.value});
        EXPECT_EQ(Evaluate(fx, sw, ctx.Get()), c.expected) << c.value;
    }
}

TEST(SettingSwitch, MissingSettingFailsEvenWithoutCases) {
    FixtureImage fx;
    SwitchBuilder none{fx, {}};
    // Setting numbers count from 0, so number 2 needs three settings: the context of two lacks it
    // and the context of three has it.
    const uint32_t empty = none.Build(NK_SWITCH_SETTING, 2);
    SwitchBuilder withDefault{fx, {}};
    withDefault.Default("d");
    const uint32_t sw = withDefault.Build(NK_SWITCH_SETTING, 2);
    TestContext two({1, 2});
    TestContext three({1, 2, 3});
    AccessContext nullSettings{};
    nullSettings.settingCount = 10;  // a count without an array is no setting
    // The numeric switch reads its setting before it looks at its cases. Without the setting even
    // an empty run gives DB_NO_SETTING, and with it the same run gives DB_NOT_FOUND. A default
    // case does not stand in for a missing setting either.
    EXPECT_EQ(Evaluate(fx, empty, two.Get()).result, DB_NO_SETTING);
    EXPECT_EQ(Evaluate(fx, empty, three.Get()), kNotFound);
    EXPECT_EQ(Evaluate(fx, sw, two.Get()).result, DB_NO_SETTING);
    EXPECT_EQ(Evaluate(fx, sw, &nullSettings).result, DB_NO_SETTING);
    EXPECT_EQ(Evaluate(fx, sw, nullptr).result, DB_NO_SETTING);
    EXPECT_EQ(Evaluate(fx, sw, three.Get()), Ok("d"));
}

TEST(SettingSwitch, ChosenBranchWithoutTheKeyEndsTheSwitch) {
    FixtureImage fx;
    SwitchBuilder b{fx, {}};
    // Case 7's target is a leaf of another key: DB_NOT_FOUND at once, the
    // default after it is not tried.
    b.cases.push_back(MakeWholeNode(NK_CASE, fx.TextLeaf(kKey + 1, "other key"), 7));
    b.Default("default");
    const uint32_t sw = b.Build(NK_SWITCH_SETTING, 0);
    TestContext ctx({7});
    EXPECT_EQ(Evaluate(fx, sw, ctx.Get()), kNotFound);
}

TEST(SettingSwitch, DamagedCaseRuns) {
    struct Case {
        const char* what;
        DbNode badCase;
        // Changes the view after the image is built, for damage that no node can express; null
        // where the node itself is the damage.
        void (*damage)(DataImage&);
    };
    // The two pair indexes test the bound on the second element. With three entries, index 2 is
    // valid but its partner, 3, is not; for 0xFFFFFFFF, adding 1 in 32 bits wraps to 0, which
    // would pass a check made on the partner alone.
    const Case cases[] = {
        {"string case in a numeric switch", MakeWholeNode(NK_STRING_CASE, 0, 0), nullptr},
        {"leaf in a case run", MakeNode(NK_TEXT, 0, kKey, 1), nullptr},
        {"range pair index 0xFFFFFFFF", MakeWholeNode(NK_RANGE_CASE, 0, 0xFFFFFFFFu), nullptr},
        {"range pair at the last entry", MakeWholeNode(NK_RANGE_CASE, 0, 2), nullptr},
        {"range without a pool", MakeWholeNode(NK_RANGE_CASE, 0, 0),
         [](DataImage& i) { i.int32Pool = nullptr; }},
        {"target out of range", MakeWholeNode(NK_CASE, 0xFFFFFF, 1), nullptr},
    };
    for (const Case& c : cases) {
        FixtureImage fx;
        fx.Int32({1, 2, 3});  // int32Count 3: index 2 has no partner
        const uint32_t first = fx.Add(c.badCase);
        const uint32_t sw = fx.Add(MakeNode(NK_SWITCH_SETTING, first, 0, 1));
        // EvaluateNode is called directly here because Evaluate would take a fresh view and lose
        // the damage.
        DataImage image = fx.View();
        if (c.damage) c.damage(image);
        TestContext ctx({1});
        ValueRef ref{};
        EXPECT_EQ(EvaluateNode(&image, kKey, ctx.Get(), fx.nodes[sw], &ref), DB_ERROR) << c.what;
    }
    // A case run that runs past the node table.
    FixtureImage fx;
    // This switch is the only node, at index 0, so its run of three cases from index 1 lies wholly
    // outside the table.
    const uint32_t sw = fx.Add(MakeNode(NK_SWITCH_SETTING, 1, 0, 3));
    TestContext ctx({1});
    EXPECT_EQ(Evaluate(fx, sw, ctx.Get()).result, DB_ERROR);
}

TEST(MaskedSwitch, ComparesTheMaskedSetting) {
    FixtureImage fx;
    SwitchBuilder b{fx, {}};
    b.Case(0xB00, "B");
    b.Default("other");
    const uint32_t sw = b.BuildMasked(2, 0xF00);
    // Only bits 8 to 11 count: 0xB31 & 0xF00 and 0x7FFFFBFF & 0xF00 are both 0xB00. The last value
    // is negative as a setting and must be masked by its bits just the same.
    for (int32_t v : {0xB00, 0xB31, 0x7FFFFBFF, static_cast<int32_t>(0xFFFFFB00u)}) {
        TestContext ctx({0, 0, v});
        EXPECT_EQ(Evaluate(fx, sw, ctx.Get()), Ok("B")) << std::hex << v;
    }
    // 0xB0 has the right digit in the wrong place: masked with 0xF00 it becomes 0, not 0xB00.
    for (int32_t v : {0, 0xA00, 0xC00, 0xB0}) {
        TestContext ctx({0, 0, v});
        EXPECT_EQ(Evaluate(fx, sw, ctx.Get()), Ok("other")) << std::hex << v;
    }
    TestContext shortCtx({0, 0});
    EXPECT_EQ(Evaluate(fx, sw, shortCtx.Get()).result, DB_NO_SETTING);
}

// The masked switch must check the index and the kind of the node it names before reading a mask
// from it. One switch here names a text leaf, the other an index beyond the table.
TEST(MaskedSwitch, OperandThatIsNoMaskNodeIsAnError) {
    FixtureImage fx;
    const uint32_t leaf = fx.TextLeaf(kKey, "x");
    const uint32_t sw = fx.Add(MakeNode(NK_SWITCH_MASKED, leaf, 0, 1));
    const uint32_t outside = fx.Add(MakeNode(NK_SWITCH_MASKED, 0xFFFFFF, 0, 1));
    TestContext ctx({1});
    EXPECT_EQ(Evaluate(fx, sw, ctx.Get()).result, DB_ERROR);
    EXPECT_EQ(Evaluate(fx, outside, ctx.Get()).result, DB_ERROR);
}

TEST(Filter, TakesGuardedGroupsBySetting) {
    FixtureImage fx;
    // children: guarded 4 (empty), guarded 4 ("four"), unguarded group
    // ("plain"), guarded 6 ("six")
    const uint32_t first = fx.Reserve(4);
    const uint32_t four = fx.TextLeaf(kKey, "four");
    const uint32_t plain = fx.TextLeaf(kKey, "plain");
    const uint32_t six = fx.TextLeaf(kKey, "six");
    // A guard that matches does not end the filter. This group matches 4 but has no children, so
    // the walk goes on to the next child with the same guard.
    fx.Set(first, MakeNode(NK_GUARDED_GROUP, 0, 4, 0));
    fx.Set(first + 1, MakeNode(NK_GUARDED_GROUP, four, 4, 1));
    fx.Set(first + 2, MakeNode(NK_GROUP, plain, 0, 1));
    fx.Set(first + 3, MakeNode(NK_GUARDED_GROUP, six, 6, 1));
    const uint32_t filter = fx.Add(MakeNode(NK_SETTING_FILTER, first, 1, 4));
    struct Case {
        int32_t value;
        Outcome expected;
    };
    // -65532 is chosen because its low 16 bits are 4 (65536 - 65532). A comparison cut to 16 bits
    // would take the guard of 4 and answer "four".
    const Case cases[] = {
        {4, Ok("four")},   // the empty group with the same guard lets it go on
        {6, Ok("plain")},  // the unguarded child stands before the group of 6
        {5, Ok("plain")},
        {-65532, Ok("plain")},  // a negative setting matches no guard
    };
    for (const Case& c : cases) {
        TestContext ctx({0, c.value});
        EXPECT_EQ(Evaluate(fx, filter, ctx.Get()), c.expected) << c.value;
    }
    TestContext none;
    EXPECT_EQ(Evaluate(fx, filter, none.Get()).result, DB_NO_SETTING);
}

// Setting 40 is missing throughout, so each result shows whether the filter tried to read it. The
// unguarded group answers before any read; with another key the walk gets past it to the guarded
// child and fails. A filter without a guarded child, or without children, ends in DB_NOT_FOUND.
TEST(Filter, SettingIsReadOnlyAtAGuardedChild) {
    FixtureImage fx;
    const uint32_t first = fx.Reserve(2);
    const uint32_t leaf = fx.TextLeaf(kKey, "before");
    fx.Set(first, MakeNode(NK_GROUP, leaf, 0, 1));
    fx.Set(first + 1, MakeNode(NK_GUARDED_GROUP, leaf, 1, 1));
    const uint32_t filter = fx.Add(MakeNode(NK_SETTING_FILTER, first, 40, 2));
    const uint32_t unguarded = fx.Add(MakeNode(NK_SETTING_FILTER, first, 40, 1));
    const uint32_t empty = fx.Add(MakeNode(NK_SETTING_FILTER, first, 40, 0));
    TestContext none;
    EXPECT_EQ(Evaluate(fx, filter, none.Get()), Ok("before"));
    EXPECT_EQ(Evaluate(fx, unguarded, none.Get(), kKey + 1), kNotFound);
    EXPECT_EQ(Evaluate(fx, filter, none.Get(), kKey + 1).result, DB_NO_SETTING);
    EXPECT_EQ(Evaluate(fx, empty, none.Get()), kNotFound);
}

TEST(StringSwitch, ComparesWholeLabelsCaseSensitively) {
    FixtureImage fx;
    SwitchBuilder b{fx, {}};
    b.String("SSR", "VtqSLM_SSR");
    b.String("BK,VC", "pair");
    b.String("", "empty");
    b.Default("default");
    const uint32_t sw = b.Build(NK_SWITCH_STRING, 1);
    struct Case {
        const char* value;
        Outcome expected;
    };
    // "SS" is a prefix of a label and "SSRX" extends one, so a comparison over the shorter length
    // would accept both. The null entry differs from a missing one: it lies within the count and
    // matches the empty label.
    const Case cases[] = {
        {"SSR", Ok("VtqSLM_SSR")}, {"ssr", Ok("default")}, {"SS", Ok("default")},
        {"SSRX", Ok("default")},   {"BK,VC", Ok("pair")},  {"BK,V", Ok("default")},
        {"", Ok("empty")},         {nullptr, Ok("empty")},  // a null entry reads as ""
    };
    for (const Case& c : cases) {
        TestContext ctx({}, {"unused", c.value});
        EXPECT_EQ(Evaluate(fx, sw, ctx.Get()), c.expected) << (c.value ? c.value : "(null)");
    }
    // The only string has number 0 and the switch wants number 1. The default does not help,
    // because the labels before it need the string first.
    TestContext oneString({}, {"SSR"});
    EXPECT_EQ(Evaluate(fx, sw, oneString.Get()).result, DB_NO_STRING_SETTING);
}

// A string switch reads its string only when it meets a label, unlike the numeric switch, which
// reads its setting first. So a leading default answers without string 3, and an empty run gives
// DB_NOT_FOUND rather than a missing-string error.
TEST(StringSwitch, LeadingDefaultNeverReadsTheString) {
    FixtureImage fx;
    SwitchBuilder b{fx, {}};
    b.Default("default");
    b.String("x", "x");
    const uint32_t sw = b.Build(NK_SWITCH_STRING, 3);
    TestContext none;
    EXPECT_EQ(Evaluate(fx, sw, none.Get()), Ok("default"));
    SwitchBuilder empty{fx, {}};
    const uint32_t noCases = empty.Build(NK_SWITCH_STRING, 3);
    EXPECT_EQ(Evaluate(fx, noCases, none.Get()), kNotFound);
}

TEST(StringSwitch, LabelHoldingANulByteNeverMatches) {
    FixtureImage fx;
    SwitchBuilder b{fx, {}};
    // The explicit length keeps the NUL in the label, which makes it three bytes. The setting is a
    // C string that ends after "AB", so the two differ in length although their visible text
    // agrees.
    b.String(std::string("AB\0", 3), "nul label");
    b.Default("default");
    const uint32_t sw = b.Build(NK_SWITCH_STRING, 0);
    TestContext ctx({}, {"AB"});
    EXPECT_EQ(Evaluate(fx, sw, ctx.Get()), Ok("default"));
}

TEST(StringSwitch, DamagedLabels) {
    struct Case {
        const char* what;
        // Must put its case node at the next free index, since the test has already noted that
        // index as the start of the run.
        void (*build)(FixtureImage&, uint32_t target);
        void (*damage)(DataImage&);
    };
    const Case cases[] = {
        {"label index out of range",
         [](FixtureImage& f, uint32_t t) { f.Add(MakeWholeNode(NK_STRING_CASE, t, 0xFFFFFF)); },
         nullptr},
        {"label is not a string node",
         [](FixtureImage& f, uint32_t t) { f.Add(MakeWholeNode(NK_STRING_CASE, t, t)); }, nullptr},
        {"label past the string pool",
         [](FixtureImage& f, uint32_t t) {
             // The slot is reserved first so that the case comes before its label node, which then
             // lands at at + 1.
             const uint32_t at = f.Reserve(1);
             // Claims 5 bytes from offset 0, more than "abc" fills even with a terminator (4), so
             // the read would pass the end of the pool.
             f.Add(MakeNode(NK_BYTES, 0, 0, 5));
             f.Set(at, MakeWholeNode(NK_STRING_CASE, t, at + 1));
         },
         nullptr},
        {"no string pool",
         [](FixtureImage& f, uint32_t t) {
             const uint32_t at = f.Reserve(1);
             f.Add(MakeNode(NK_BYTES, 0, 0, 1));
             f.Set(at, MakeWholeNode(NK_STRING_CASE, t, at + 1));
         },
         [](DataImage& i) { i.stringPool = nullptr; }},
        {"numeric case in a string switch",
         [](FixtureImage& f, uint32_t t) { f.Add(MakeWholeNode(NK_CASE, t, 0)); }, nullptr},
    };
    for (const Case& c : cases) {
        FixtureImage fx;
        fx.Label("abc");
        const uint32_t target = fx.TextLeaf(kKey, "t");
        // Taken before build runs, because build may add a label node after the case and the size
        // would then no longer point at the run.
        const uint32_t first = static_cast<uint32_t>(fx.nodes.size());
        c.build(fx, target);
        const uint32_t sw = fx.Add(MakeNode(NK_SWITCH_STRING, first, 0, 1));
        DataImage image = fx.View();
        if (c.damage) c.damage(image);
        TestContext ctx({}, {"abc"});
        ValueRef ref{};
        EXPECT_EQ(EvaluateNode(&image, kKey, ctx.Get(), fx.nodes[sw], &ref), DB_ERROR) << c.what;
    }
}

// ---- selectors that reach the platform --------------------------------------

class PlatformSelectors : public ::testing::Test {
  protected:
    void SetUp() override { KVZHost_ResetAll(); }
    void TearDown() override {
        // Checked before the reset, so the count is the one the test left behind. Locals of the
        // test body are already destroyed here, so an OpenPrinter has closed its handle by now.
        EXPECT_EQ(KVZHost_GetHeapStats().liveBlocks, 0u);
        KVZHost_ResetAll();
    }
};

// Root key 8 lists value name 2; a printer-data switch on value-name number
// `number` with a case 0 and, optionally, a trailing default.
struct PrinterDataImage : FixtureImage {
    uint32_t sw = 0;
    // The names are built first, which puts the text leaf of value name 2 at node 0; later tests
    // reach it as nodes[0]. Key 8 answers through a setting switch on setting 0, so the value-name
    // number takes the place of a setting: 2 gives a text, 3 a signed byte, which cannot serve as
    // a name.
    PrinterDataImage(uint32_t number, bool withDefault, bool withKeyEight = true) {
        if (withKeyEight) {
            SwitchBuilder names{*this, {}};
            names.cases.push_back(
                MakeWholeNode(NK_CASE, TextLeaf(kValueNameKey, "VtqUI_CustomECPMode"), 2));
            names.cases.push_back(MakeWholeNode(NK_CASE, SByteLeaf(kValueNameKey, {5}), 3));
            Root(kValueNameKey, names.Build(NK_SWITCH_SETTING, 0));
        }
        SwitchBuilder b{*this, {}};
        b.Case(0, "Nibble");
        if (withDefault) b.Default("ECP");
        sw = b.Build(NK_SWITCH_PRINTER_DATA, number);
    }
};

struct OpenPrinter {
    PrinterHandle handle = nullptr;
    // The handle keeps its null value if opening fails without setting it. It must be closed
    // before TearDown, so the object belongs in the test body.
    explicit OpenPrinter(const char16_t* name) {
        KVZHost_AddPrinter(name);
        PlatformOpenPrinter(name, &handle);
    }
    ~OpenPrinter() { PlatformClosePrinter(handle); }
};

TEST_F(PlatformSelectors, PrinterDataChoosesByTheStoredNumber) {
    PrinterDataImage fx(2, true);
    OpenPrinter printer(u"Printer A");
    AccessContext ctx{};
    ctx.printer = printer.handle;
    struct Case {
        const char* what;
        std::string stored;  // empty: no value
        bool present;
        Outcome expected;
    };
    // The 8-byte value is all zeros on purpose: if its first four bytes were used, case 0 would
    // answer "Nibble". "ECP" shows that the whole value is rejected.
    const Case cases[] = {
        {"stored 0", std::string(4, '\0'), true, Ok("Nibble")},
        {"stored 1", std::string("\x01\0\0\0", 4), true, Ok("ECP")},
        {"missing value takes the default", "", false, Ok("ECP")},
        {"value longer than 4 bytes counts as missing", std::string(8, '\0'), true, Ok("ECP")},
        // A 2-byte value fills only the low bytes of a slot cleared to 0.
        {"2-byte zero", std::string(2, '\0'), true, Ok("Nibble")},
        {"1-byte zero", std::string(1, '\0'), true, Ok("Nibble")},
    };
    for (const Case& c : cases) {
        // All cases share one printer, so the value of the case before must go first, or the
        // missing value would still be found.
        KVZHost_DeletePrinterData(u"Printer A", u"VtqUI_CustomECPMode");
        if (c.present) {
            KVZHost_SetPrinterData(u"Printer A", u"VtqUI_CustomECPMode", c.stored.data(),
                                   static_cast<uint32_t>(c.stored.size()));
        }
        EXPECT_EQ(Evaluate(fx, fx.sw, &ctx), c.expected) << c.what;
    }
}

TEST_F(PlatformSelectors, ReadPrinterNumberClearsTheSlotBeforeTheRead) {
    PrinterDataImage fx(2, true);
    OpenPrinter printer(u"P");
    const DataImage image = fx.View();
    // Built from node 0, the leaf of the value name, so the function is tested without the lookup
    // of key 8.
    const ValueRef name{fx.nodes[0].head, fx.nodes[0].arg};
    struct Case {
        std::string stored;
        int32_t status;
        int32_t number;
    };
    const Case cases[] = {
        {std::string("\x34\x12", 2), 0, 0x1234},
        {std::string("\x01\x02\x03\x04", 4), 0, 0x04030201},
        {std::string(5, '\x01'), 1, 0},
    };
    for (const Case& c : cases) {
        KVZHost_SetPrinterData(u"P", u"VtqUI_CustomECPMode", c.stored.data(),
                               static_cast<uint32_t>(c.stored.size()));
        // Filled with a pattern so that leftover bytes show: without clearing, the 2-byte value
        // would read as 0xAAAA1234 instead of 0x1234.
        int32_t number = static_cast<int32_t>(0xAAAAAAAAu);
        EXPECT_EQ(ReadPrinterNumber(&image, printer.handle, &name, &number), c.status);
        if (c.status == 0) {
            EXPECT_EQ(number, c.number) << c.stored.size() << " bytes";
        }
    }
    KVZHost_DeletePrinterData(u"P", u"VtqUI_CustomECPMode");
    int32_t number = 0;
    EXPECT_EQ(ReadPrinterNumber(&image, printer.handle, &name, &number), 1);
}

TEST_F(PlatformSelectors, PrinterDataWithoutANumberUsesOnlyATrailingDefault) {
    PrinterDataImage fx(2, false);
    OpenPrinter printer(u"P");
    AccessContext ctx{};
    ctx.printer = printer.handle;
    // No value is stored, so there is no number to compare. The switch then looks only at whether
    // its last case is a default, and here that is case 0.
    EXPECT_EQ(Evaluate(fx, fx.sw, &ctx), kNotFound);
    // A default that is not last is not used when the number is missing.
    PrinterDataImage base(2, false);
    SwitchBuilder b{base, {}};
    b.Default("leading default");
    b.Case(0, "zero");
    const uint32_t sw = b.Build(NK_SWITCH_PRINTER_DATA, 2);
    EXPECT_EQ(Evaluate(base, sw, &ctx), kNotFound);
    // With no cases there is no last one to look at, and the result is still DB_NOT_FOUND.
    const uint32_t none = SwitchBuilder{base, {}}.Build(NK_SWITCH_PRINTER_DATA, 2);
    EXPECT_EQ(Evaluate(base, none, &ctx), kNotFound);
}

TEST_F(PlatformSelectors, PrinterDataFailures) {
    OpenPrinter printer(u"P");
    AccessContext withPrinter{};
    withPrinter.printer = printer.handle;
    AccessContext noPrinter{};
    {
        PrinterDataImage fx(2, true);
        EXPECT_EQ(Evaluate(fx, fx.sw, &noPrinter).result, DB_BAD_CONTEXT)
            << "no handle, even with a default case";
    }
    {
        PrinterDataImage fx(99, true);
        EXPECT_EQ(Evaluate(fx, fx.sw, &withPrinter).result, DB_ERROR)
            << "a number key 8 does not list";
        // Both faults are present at once. DB_ERROR rather than DB_BAD_CONTEXT proves which check
        // comes first, so swapping the two would change the answer.
        EXPECT_EQ(Evaluate(fx, fx.sw, &noPrinter).result, DB_ERROR)
            << "the name is looked up before the handle is tested";
    }
    {
        PrinterDataImage fx(3, true);
        EXPECT_EQ(Evaluate(fx, fx.sw, &withPrinter).result, DB_ERROR) << "name that is no text";
    }
    {
        PrinterDataImage fx(2, true, false);
        // Gives the image a root for some other key, so the lookup fails because key 8 is not
        // listed and not because there are no roots.
        fx.Root(0x0002, fx.TextLeaf(0x0002, "x"));
        EXPECT_EQ(Evaluate(fx, fx.sw, &withPrinter).result, DB_UNDEFINED_KEY) << "no key 8";
    }
    {
        PrinterDataImage fx(2, true);
        const uint32_t nameAt = NodeOperand(fx.nodes[0].head);
        // The name has 19 characters at offsets 0 to 18, so offset 19 is its terminator.
        fx.bytePool[nameAt + 19] = 'x';  // the value name loses its terminator
        EXPECT_EQ(Evaluate(fx, fx.sw, &withPrinter).result, DB_ERROR) << "unterminated name";
    }
}

TEST_F(PlatformSelectors, PrinterDataAllocationFailures) {
    PrinterDataImage fx(2, true);
    OpenPrinter printer(u"P");
    AccessContext ctx{};
    ctx.printer = printer.handle;
    // Allocation 1 is the working copy for key 8, allocation 2 the wide name.
    for (uint32_t n : {1u, 2u}) {
        KVZHost_FailAllocation(n, KVZHOST_FAIL_ONCE);
        EXPECT_EQ(Evaluate(fx, fx.sw, &ctx).result, DB_ERROR) << "allocation " << n;
        EXPECT_EQ(KVZHost_GetHeapStats().liveBlocks, 0u);
        KVZHost_ClearAllocationFaults();
    }
    // The name needs only the two allocations above, so a fault set on a third must not change the
    // answer. The printer holds no value, hence the trailing default.
    KVZHost_FailAllocation(3, KVZHOST_FAIL_ONCE);
    EXPECT_EQ(Evaluate(fx, fx.sw, &ctx), Ok("ECP"));
}

TEST_F(PlatformSelectors, LocaleSwitchReadsTheCountryCode) {
    FixtureImage fx;
    SwitchBuilder b{fx, {}};
    b.Case(1, "one");
    b.Case(81, "eighty-one");
    // For this kind the index field names the source of the value, not a setting, which is why the
    // evaluations below can pass a null context.
    const uint32_t sw = b.Build(NK_SWITCH_LOCALE, kLocaleCountrySource);
    SwitchBuilder other{fx, {}};
    other.Default("d");
    const uint32_t badSource = other.Build(NK_SWITCH_LOCALE, 0x500E);
    struct Case {
        const char* country;  // null: the locale fails
        Outcome expected;
    };
    const Case cases[] = {
        {"1", Ok("one")}, {"81", Ok("eighty-one")}, {"49", kNotFound}, {nullptr, {DB_ERROR, ""}}};
    for (const Case& c : cases) {
        if (c.country) {
            KVZHost_SetLocaleCountry(c.country);
        } else {
            KVZHost_FailLocale();
        }
        EXPECT_EQ(Evaluate(fx, sw, nullptr), c.expected) << (c.country ? c.country : "failing");
    }
    KVZHost_SetLocaleCountry("1");
    // An unknown source must be refused before the platform is asked, and the unchanged read count
    // proves it. The default case of that switch does not rescue it.
    const uint32_t before = KVZHost_GetLocaleReads();
    EXPECT_EQ(Evaluate(fx, badSource, nullptr).result, DB_ERROR);
    EXPECT_EQ(KVZHost_GetLocaleReads(), before) << "a wrong source reaches the platform";
    KVZHost_FailAllocation(1, KVZHOST_FAIL_ONCE);
    EXPECT_EQ(Evaluate(fx, sw, nullptr).result, DB_ERROR);
}

}  // namespace
}  // namespace kvz::test
