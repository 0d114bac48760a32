// SPDX-License-Identifier: MIT
// Models compiled in-process and compared: the order of a directory's
// files, what the compiler's collection of decisions finds for each kind of
// selector, and diffs of small descriptions over each kind of context.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "accelerate.h"
#include "compiler.h"
#include "diff.h"
#include "kvzq_diff_lines.h"
#include "model.h"

namespace kvzq {
namespace {

// The list the build gives is the reference order: names found in it keep its order, and other
// names follow, sorted among themselves. Adding a file to that list needs no edit here.
TEST(KvzqModel, FilesInTheOrderOfTheModelThenByName) {
    // The build's own list, less its folder.
    std::vector<std::string> listed;
    for (const std::string& f : ModelDescriptionFiles())
        listed.push_back(f.substr(f.rfind('/') + 1));
    // Stops the test on a shorter list: with one name the reversed list would prove nothing, and
    // front() of an empty vector is undefined.
    ASSERT_GE(listed.size(), 2u);
    EXPECT_EQ(ModelDescriptionFolder(), "data");
    EXPECT_EQ(InModelOrder(listed), listed);

    std::vector<std::string> reversed(listed.rbegin(), listed.rend());
    EXPECT_EQ(InModelOrder(reversed), listed);

    // Two listed names and two unlisted ones, interleaved and each pair in reverse, so both rules
    // have work to do in one call.
    std::vector<std::string> mixed = {"zz.kvz", listed.back(), "aa.kvz", listed.front()};
    EXPECT_EQ(InModelOrder(mixed),
              (std::vector<std::string>{listed.front(), listed.back(), "aa.kvz", "zz.kvz"}));
    EXPECT_EQ(InModelOrder({"b.kvz", "a.kvz"}), (std::vector<std::string>{"a.kvz", "b.kvz"}));
}

// Only the selectors whose subtrees hold a leaf of the key count; each kind
// gives what tells its values apart.
TEST(KvzqModel, DecisionsOfEachKindOfSelector) {
    const std::string text = R"(database root
key 0x0008 = switch setting 0 { case 3: "Name3" }
key 0x0002 = switch setting 0 { case 5: 1  case 7..9: 2  default: 3 }
key 0x0003 = switch setting 0 mask 0xF0 { case 0x10: 1  default: 0 }
key 0x0004 = switch string 1 { case "CD": 2  case "AB": 1 }
key 0x0005 = switch locale { case 81: 1  default: 2 }
key 0x0006 = switch printer 3 { case 0: 1  case 2..4: 2  default: 3 }
keys 0x0010, 0x0011 = filter setting 2 {
    when 1 { 0x0010 = 5 }
    when 2 { switch setting 4 { case 1: 0x0011 = 7 } }
}
)";
    auto c = kvzc::Compile({kvzc::SourceFile{"test.kvz", text}}, {}, kvzc::CheckOptions{false});
    ASSERT_TRUE(c->ok()) << c->diags.FormatAll();
    // rootKeys and rootNodes run in parallel: the index of a key gives its node. Decisions are
    // collected for one key at a time, so what other keys read cannot enter the result. An unknown
    // key records a failure and yields empty decisions, so the caller still runs on.
    auto of = [&](uint32_t key) {
        for (size_t i = 0; i < c->image.rootKeys.size(); ++i)
            if (c->image.rootKeys[i] == key)
                return kvzc::CollectKeyDecisions(c->image, {{c->image.rootNodes[i], key}});
        ADD_FAILURE() << "no key " << key;
        return kvzc::KeyDecisions{};
    };
    using Breaks = std::map<uint32_t, std::vector<int64_t>>;
    // A break is the first value of a new stretch: a case gives its low end and one past its high
    // end. Case 5 gives 5 and 6, case 7..9 gives 7 and 10.
    EXPECT_EQ(of(0x0002).settings, (Breaks{{0, {5, 6, 7, 10}}}));
    // A masked read is filed under the pair of setting and mask, apart from plain reads of that
    // setting. Its breaks are in masked values: 0x10 gives 16 and 17.
    const kvzc::KeyDecisions masked = of(0x0003);
    EXPECT_TRUE(masked.settings.empty());
    EXPECT_EQ(
        masked.masked,
        (std::map<std::pair<uint32_t, uint32_t>, std::vector<int64_t>>{{{0, 0xF0}, {16, 17}}}));
    // The labels come back sorted, though the source names "CD" first.
    EXPECT_EQ(of(0x0004).strings,
              (std::map<uint32_t, std::vector<std::string>>{{1, {"AB", "CD"}}}));
    const kvzc::KeyDecisions locale = of(0x0005);
    EXPECT_TRUE(locale.readsLocale);
    EXPECT_EQ(locale.locale, (std::vector<int64_t>{81, 82}));
    // Case 0 gives 0 and 1, case 2..4 gives 2 and 5; the map key is the printer-data number 3.
    EXPECT_EQ(of(0x0006).printerData, (Breaks{{3, {0, 1, 2, 5}}}));
    EXPECT_FALSE(of(0x0006).readsLocale);
    // The guarded group of the other key, and the switch below it, do not
    // decide which leaf of 0x0010 answers.
    EXPECT_EQ(of(0x0010).settings, (Breaks{{2, {1, 2}}}));
    // Here the guard of the second group counts, giving 2 and 3 for setting 2, and so does the
    // switch inside it, giving 1 and 2 for setting 4.
    EXPECT_EQ(of(0x0011).settings, (Breaks{{2, {2, 3}}, {4, {1, 2}}}));
}

// One replacement of text and the change lines it must produce. The lines are a set, so their
// order in the diff is not checked.
struct FixtureEdit {
    const char* name;
    std::string from, to;
    std::set<std::string> lines;
};

// A description of every kind of context, compared with copies of itself
// that change one case each.
TEST(KvzqModel, DiffsOverEveryKindOfContext) {
    // Key 0x0008 turns ecp, which is 1, into the text "VtqUI_CustomECPMode"; that is how the diff
    // lines name printer data 1, which key 0x0005 reads.
    const std::string root = R"(database root
setting 0 value_name_number "the value-name number" { ecp = 1 }
string 0 code "a code" { ab = "AB"  cd = "CD"  ax = "AX" }
key 0x0002 version "the version" = "1.0"
key 0x0008 value_name "value names" = switch setting value_name_number {
    case ecp: "VtqUI_CustomECPMode"
}
key 0x0003 by_country "by the country" = switch locale {
    case 81: 2
    case 33..49: 3
    default: 1
}
key 0x0004 by_code "by the code" = switch string code {
    case "AB": 1
    case "CD": 2
}
key 0x0005 by_printer "by the printer" = switch printer 1 {
    case 0: 10
    default: 11
}
)";
    // The position in the component set numbers the components in the diff: first is component 1
    // and second is component 2.
    const std::string drv = R"(database drv
setting 4 quality "the quality" { draft = 1  fine = 2 }
setting 28 paper "the paper" { a4 = 9  letter = 1 }
key 0x1018 job_commands "the commands of a job"
key 0x1001 area "the area" = switch setting paper {
    case a4: switch setting quality {
        case draft: 1
        default: 2
    }
    case letter: 3
}
tree answers 0x5008 = group {
    first: switch setting quality { case draft: bytes <01>  case fine: bytes <02> }
    second: switch setting paper { case a4: bytes <0A>  default: bytes <0B> }
}
component_set 0x1018 { first, second }
)";
    const std::string lm = R"(database lm
setting 2 error_word "the error word"
key 0x2013 cover_open "a cover is open" = switch setting error_word mask 0xF00 {
    case 0xB00: 1
    default: 0
}
)";
    // Moving a case can change two contexts: with 81 replaced by 82, country 81 falls to the
    // default (2 -> 1) and 82 leaves it (1 -> 2). Key 0x0004 has no default, so a label that is
    // taken away answers DB_NOT_FOUND. Widening the masked case to 0xFFF adds the classes 0xC00 to
    // 0xF00, reported once, at 0xC00.
    const FixtureEdit edits[] = {
        {"a locale case",
         "case 81: 2",
         "case 82: 2",
         {"0x0003 country=81: 2 -> 1", "0x0003 country=82: 1 -> 2"}},
        {"a locale range", "case 33..49: 3", "case 33..50: 3", {"0x0003 country=50: 1 -> 3"}},
        {"a string case", "case \"CD\": 2", "case \"CD\": 3", {"0x0004 code=cd: 2 -> 3"}},
        {"a string label",
         "case \"AB\": 1",
         "case \"AX\": 1",
         {"0x0004 code=ab: 1 -> DB_NOT_FOUND", "0x0004 code=ax: DB_NOT_FOUND -> 1"}},
        {"a printer-data case",
         "case 0: 10",
         "case 0: 12",
         {"0x0005 printer VtqUI_CustomECPMode=0: 10 -> 12"}},
        // Without a number (as for every number but 0) the printer-data
        // switch takes its last default.
        {"a printer-data default",
         "default: 11",
         "default: 13",
         {"0x0005 printer VtqUI_CustomECPMode≠0: 11 -> 13"}},
        {"a nested case",
         "case draft: 1\n",
         "case draft: 4\n",
         {"0x1001 quality=draft, paper=a4: 1 -> 4"}},
        {"a default under a case",
         "default: 2\n    }",
         "default: 5\n    }",
         {"0x1001 quality≠draft, paper=a4: 2 -> 5"}},
        // A masked value's class is asked with the least setting that has it.
        {"a masked case",
         "case 0xB00: 1",
         "case 0xB00..0xFFF: 1",
         {"0x2013 error_word=0xC00: 0 -> 1"}},
        // A component's difference holds whatever the other components read.
        {"one component",
         "case a4: bytes <0A>",
         "case a4: bytes <0C>",
         {"0x1018 paper=a4: component 2 0A -> 0C"}},
        {"the other component",
         "case fine: bytes <02>",
         "case fine: bytes <03>",
         {"0x1018 quality=fine: component 1 02 -> 03"}},
    };
    auto compile = [](const std::string& name, const std::string& r, const std::string& d,
                      const std::string& l) {
        return Model::Compile(
            name, {kvzc::SourceFile{name + "/root.kvz", r}, kvzc::SourceFile{name + "/drv.kvz", d},
                   kvzc::SourceFile{name + "/lm.kvz", l}});
    };
    const std::unique_ptr<Model> original = compile("old", root, drv, lm);
    const Json same = DiffDocument(*original, *original);
    EXPECT_EQ(same["differing"], 0);
    // Five keys of root, two of drv and one of lm; the tree 0x5008 is not counted.
    EXPECT_EQ(same["keys"], 8);
    for (const FixtureEdit& e : edits) {
        SCOPED_TRACE(e.name);
        std::string r = root, d = drv, l = lm;
        // Binds to the copy that holds the text, so the replacement below changes that copy and
        // leaves the originals for the next edit. When neither r nor d has it, l is taken and the
        // next assertion decides.
        std::string& text = r.find(e.from) != std::string::npos   ? r
                            : d.find(e.from) != std::string::npos ? d
                                                                  : l;
        const size_t at = text.find(e.from);
        ASSERT_NE(at, std::string::npos);
        // The text to replace must be unique in its description, or the edit could land on another
        // case than the one its expected lines describe.
        ASSERT_EQ(text.find(e.from, at + 1), std::string::npos);
        text.replace(at, e.from.size(), e.to);
        std::unique_ptr<Model> edited;
        try {
            edited = compile("new", r, d, l);
        } catch (const ModelError& error) {
            FAIL() << error.what() << "\n" << error.Diagnostics();
        }
        const Json doc = DiffDocument(*original, *edited);
        // Compares the whole set, so a surplus change fails as well as a missing one.
        EXPECT_EQ(test::ChangeLines(doc), e.lines) << doc.dump(2);
        EXPECT_EQ(DiffDocument(*edited, *edited)["differing"], 0);
    }
}

TEST(KvzqModel, ADescriptionThatDoesNotCompileIsAModelErrorWithItsDiagnostics) {
    try {
        Model::Compile("broken",
                       {kvzc::SourceFile{"broken/root.kvz", "database root\nkey 0x0002 = $\n"}});
        FAIL() << "compiled";
    } catch (const ModelError& e) {
        EXPECT_EQ(std::string(e.what()), "broken does not compile");
        // Line and column count from 1: the $ is the 14th character of the second line.
        EXPECT_NE(e.Diagnostics().find("broken/root.kvz:2:14: error: "), std::string::npos)
            << e.Diagnostics();
    }
}

}  // namespace
}  // namespace kvzq
