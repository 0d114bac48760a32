// SPDX-License-Identifier: MIT
// The kvzq command line: what each command prints, in text and JSON, and
// its exit status, usage errors included.
#include <cstring>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "kvzq_run.h"

namespace kvzq::test {
namespace {

using Json = nlohmann::json;

// One run of the tool and what to expect of it. The fragments are searched for separately, so
// neither their order nor the text between them is checked, which lets a case leave out node
// numbers. args is a borrowed pointer: a caller that builds it from a std::string must keep that
// string alive until ExpectText returns, as a temporary inside the call expression does.
struct TextCase {
    const char* args;
    int status;
    std::vector<std::string> fragments;  // each must appear in standard output
};

// Runs the tool once and checks all the fragments against that one output, going on after a
// mismatch so that one run reports everything. Standard error must be empty even when the expected
// status is 1, because a failed lookup is still a result and goes to standard output. A command
// that reports on standard error cannot be tested through this helper.
void ExpectText(const TextCase& c) {
    SCOPED_TRACE(std::string("kvzq ") + c.args);
    const ToolRun run = Kvzq(c.args);
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    for (const std::string& f : c.fragments)
        EXPECT_NE(run.out.find(f), std::string::npos) << "missing '" << f << "' in\n" << run.out;
}

// Status 0 goes with an answer and status 1 with each request the library turns down, whatever its
// DB_ code. The database name is matched without regard to case, while string settings are not:
// SSR finds an answer and ssr does not.
TEST(KvzqAsk, RootAnswersDecodedByTheirKind) {
    // The sizes fit two bytes for each character and for a terminator: "1.62" gives (4 + 1) * 2 =
    // 10 and "VtqUI_SilentModeTime" gives (20 + 1) * 2 = 42. A change to either text has to change
    // its size here as well.
    const TextCase cases[] = {
        {"root 0x0002 --raw",
         0,
         {"root key 0x0002: DB_OK (0), size 10", "text (NK_TEXT", "\"1.62\""}},
        {"root 2", 0, {"\"1.62\""}},
        {"ROOT 0x00010002 --raw", 0, {"key 0x00010002: DB_OK", "\"1.62\""}},
        {"root 0x0008 -s 0=154", 0, {"size 42", "\"VtqUI_SilentModeTime\""}},
        {"root 0x0008 --set 0=2", 0, {"\"VtqUI_CustomECPMode\""}},
        {"root 0x0012 -t 0=SSR", 0, {"\"VtqSLM_SSR\""}},
        // Each -s, -t takes one value: the data base and key may follow.
        {"-s 0=154 root 0x0008", 0, {"\"VtqUI_SilentModeTime\""}},
        {"-t 0=SSR root 0x0012", 0, {"\"VtqSLM_SSR\""}},
        {"root 0x0012 -t 0=ssr", 1, {"DB_NOT_FOUND (1)"}},
        {"root 0x0012 --strings 0", 1, {"DB_NO_STRING_SETTING (-2)"}},
        {"root 0x0008 --settings 0", 1, {"DB_NO_SETTING (-3)"}},
        {"root 0x0008 -s 0=155", 1, {"DB_NOT_FOUND (1)"}},
        {"root 0x0001", 1, {"DB_UNDEFINED_KEY (3)"}},
        {"root 0x1001", 1, {"DB_NOT_FOUND (1)"}},  // outside the Root range
        {"root 0x0000", 1, {"DB_NOT_FOUND (1)"}},
    };
    for (const TextCase& c : cases) ExpectText(c);
    // No answer line for a failed request.
    EXPECT_EQ(Kvzq("root 0x0001").out.find("text"), std::string::npos);
}

// A failed read says in one line, without --explain, what in the request
// made it fail; an answer, or a failure the trace does not explain, has no
// hint.
TEST(KvzqAsk, AFailedReadNamesTheSettingThatMadeItFail) {
    // A missing selector and one that matches no case get different hints. Settings not given on
    // the command line are 0, which is why 0x100E fails on setting 4 without any -s. A long case
    // list is cut short: the switch on string 0 has 25 cases, so "17 more" means that 8 were
    // written out. Setting 28 needs a context of at least 29 settings, so 10 are too few.
    const TextCase cases[] = {
        {"root 0x0008 --settings 0 --raw",
         1,
         {"hint: setting 0 is missing: the request holds 0 numeric settings (give it with -s "
          "0=VALUE)"}},
        {"drv 0x1001 --settings 10 --raw",
         1,
         {"hint: setting 28 is missing: the request holds 10"}},
        {"root 0x0012 --strings 0 --raw",
         1,
         {"hint: string 0 is missing: the request holds 0 string settings (give it with -t "
          "0=TEXT)"}},
        {"root 0x0012 -t 0=ssr --raw",
         1,
         {"hint: string 0 is \"ssr\", and it matches no case of the switch at node",
          "(its cases: case \"SSR\", case \"SFA\"", "17 more)"}},
        {"root 0x0008 -s 0=155 --raw", 1, {"hint: setting 0 is 155, and it matches no case"}},
        {"drv 0x100E --raw",
         1,
         {"hint: setting 4 is 0, and it matches no case of the switch at node",
          "(its cases: case 4, case 6)"}},
    };
    for (const TextCase& c : cases) ExpectText(c);
    // Two requests that are answered and one for an undefined key. The undefined key fails before
    // any setting is read, so there is no setting to name.
    for (const char* quiet : {"root 0x0002", "root 0x0001", "drv 0x1001 -s 28=9"})
        EXPECT_EQ(Kvzq(quiet).out.find("hint:"), std::string::npos) << quiet;
    // The same line in the JSON document.
    const ToolRun json = Kvzq("drv 0x1001 --settings 10 --json");
    // The JSON value starts directly with the setting, without the "hint: " that opens the text
    // line. The searched text has no closing quote because the sentence goes on after "missing".
    EXPECT_NE(json.out.find("\"hint\": \"setting 28 is missing"), std::string::npos) << json.out;
}

// Each step of an explanation names the line of the description that made
// its node: the case chosen for setting 0 = 154 is the line of data/root.kvz
// that writes case 154.
TEST(KvzqAsk, ExplainNamesTheLineOfEveryNode) {
    // The line number is taken from the tool's own output and then looked up in the description,
    // so editing data/root.kvz above case 154 does not break this test. Only a position that leads
    // to some other line does.
    const ToolRun run = Kvzq("root 0x0008 -s 0=154 --explain");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string marker = "chooses case 154";
    // The search for the position starts at this step, not at the top of the output. Earlier
    // steps, such as the entry into the key, carry positions of their own, and the first one in
    // the output would belong to a different node.
    const size_t step = run.out.find(marker);
    ASSERT_NE(step, std::string::npos) << run.out;
    const size_t open = run.out.find("(data/root.kvz:", step);
    ASSERT_NE(open, std::string::npos) << run.out;
    // std::stoul stops at the first character that is no digit, so whatever follows the line
    // number in the output does no harm.
    const size_t line = std::stoul(run.out.substr(open + std::strlen("(data/root.kvz:")));
    std::ifstream in(std::string(KVZQ_SOURCE_DIR) + "/data/root.kvz");
    std::string text;
    for (size_t n = 0; n < line && std::getline(in, text);) ++n;
    EXPECT_NE(text.find("case 154"), std::string::npos) << "line " << line << ": " << text;
    // The JSON steps carry the same position.
    const ToolRun json = Kvzq("root 0x0008 -s 0=154 --explain --json");
    EXPECT_NE(json.out.find("\"source\": \"data/root.kvz:" + std::to_string(line) + ":"),
              std::string::npos)
        << json.out;
}

// The "answered by" line tells three routes apart: the entry node being the key's own leaf, the
// decision table, and the walk. Key 0x0008 falls back to the walk when the context holds no
// settings, and the reason is then given in parentheses. The case that expects a plain "the walk"
// includes the newline, so a line with such a reason does not pass for it.
TEST(KvzqAsk, ExplainShowsThePathTheEngineTook) {
    const TextCase cases[] = {
        {"root 0x0008 -s 0=154 --explain --raw",
         0,
         {"path:", "key 0x0008 enters at node", "setting 0 = 154", "chooses case 154",
          "answers: NK_TEXT of key 0x0008: \"VtqUI_SilentModeTime\""}},
        {"root 0x0012 -t 0=SSR --explain",
         0,
         {"NK_SWITCH_STRING on string 0", "chooses case \"SSR\"", "answers: NK_TEXT"}},
        {"root 0x0012 -t 0=ssr --explain --raw", 1, {"no case of 25 on string 0 is chosen"}},
        {"root 0x0012 --strings 0 --explain --raw",
         1,
         {"needs string 0, which the request lacks", "fails with DB_NO_STRING_SETTING"}},
        {"root 0x0008 --settings 0 --explain --raw",
         1,
         {"needs setting 0, which the request lacks",
          "answered by: the walk (the context is too short for the key's decision table)"}},
        {"root 0x0002 --explain --raw",
         0,
         {"answered by: the entry node, the key's own leaf",
          "answers: NK_TEXT of key 0x0002: \"1.62\""}},
        // The library answers from the key's table; the path is the walk the
        // table records.
        {"drv 0x1001 -s 28=9 --explain",
         0,
         {"answered by: the key's decision table", "takes the group guarded by 9", "20320, 28900"}},
        {"root 0x0012 -t 0=SSR --explain", 0, {"answered by: the walk\n"}},
    };
    for (const TextCase& c : cases) ExpectText(c);
    // The path of an answer that needs no selector holds no selector step.
    const ToolRun plain = Kvzq("root 0x0002 --explain");
    // "chooses" is the word that steps through a switch print, as in "chooses case 154". Key
    // 0x0002 enters at its own leaf, so no switch lies on its path.
    EXPECT_EQ(plain.out.find("chooses"), std::string::npos) << plain.out;
}

TEST(KvzqImage, TreeKeysSweepAndHelp) {
    // A sweep ends with status 0 although some of its rows are DB_NOT_FOUND: its status does not
    // follow the single lookups. In the --dot output the case label contains its own quotes, so
    // they appear escaped inside the quoted label. The fragments for check leave out the counts,
    // which change with the data.
    const TextCase cases[] = {
        {"--help", 0, {"Examples:", "kvzq sweep", "Exit status: 0 for DB_OK"}},
        {"tree 0x0012",
         0,
         {"key 0x0012 (root index)", "NK_SWITCH_STRING on string 0, 25 cases", "\"SSR\" -> [",
          "NK_TEXT of key 0x0012: \"VtqSLM_SSR\""}},
        {"tree 0x0008", 0, {"154 -> [", "\"VtqUI_SilentModeTime\""}},
        {"tree 0x0012 --dot",
         0,
         {"digraph \"key 0x0012\" {", " -> n", "[label=\"\\\"SSR\\\"\"]", "VtqSLM_SSR"}},
        {"keys root --raw", 0, {"0x0002  root", "0x0012  root"}},
        {"keys --raw", 0, {"0x0008  root"}},
        {"check", 0, {"the built-in image holds: ", " nodes, ", " keys checked\n"}},
        {"sweep root 0x0008 --over 0 --raw",
         0,
         {"root key 0x0008 over setting 0", "154", "\"VtqUI_SilentModeTime\"",
          "\"VtqUI_CustomECPMode\"", "DB_NOT_FOUND", "a value that no case names"}},
    };
    for (const TextCase& c : cases) ExpectText(c);
    // Every value the sweep lists is one the key's switch names.
    const ToolRun sweep = Kvzq("sweep root 0x0008 --over 0");
    // The inner search gives the place of the first "0 *" and the outer one looks for "DB_OK "
    // from there on, so successful rows printed before that place do not count.
    EXPECT_EQ(sweep.out.find("DB_OK ", sweep.out.find("0 *")), std::string::npos) << sweep.out;
}

TEST(KvzqUsage, ErrorsGoToStandardErrorWithStatusTwo) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "a data base and a key are needed"},
        {"foo 2", "unknown data base 'foo'"},
        {"root zz", "key 'zz' is not a number"},
        {"root 0x1G", "key '0x1G' is not a number"},
        {"root 99999999999", "is not a number"},
        {"root 2 -s 28", "setting '28' is not INDEX=VALUE"},
        {"root 2 -s a=1", "setting index 'a' is not a number"},
        {"root 2 -s 0=x", "setting value 'x' is not a number"},
        {"root 2 -s 0=99999999999", "does not fit 32 bits"},
        {"root 2 -t SSR", "is not INDEX=TEXT"},
        {"root 2 --frob", "--frob"},
        {"root 2 --settings 1 -s 3=1", "setting 3 lies beyond --settings 1"},
        {"root 2 --strings 1 -t 2=A", "string 2 lies beyond --strings 1"},
        {"root 2 --data X=1", "--data needs --printer"},
        {"root 2 --printer P --data X", "is not VALUE_NAME=NUMBER"},
        {"root 2 --printer P --data X=hex:1", "odd hex digits"},
        {"root 2 --time 2020-13-01T00:00:00", "is not YYYY-MM-DDTHH:MM:SS"},
        {"root 2 --time noon", "is not YYYY-MM-DDTHH:MM:SS"},
        {"root 2 --country xx", "country code 'xx' is not a number"},
        {"tree", "key is required"},
        {"tree zz", "key 'zz' is not a number"},
        {"keys bogus", "unknown data base 'bogus'"},
        {"sweep root 8", "--over is required"},
        {"sweep root 8 --over x", "--over"},
        {"sweep mars 8 --over 0", "unknown data base 'mars'"},
        // Setting and string indexes: the image names 0 to 65535 (the 16-bit
        // selector index), and nothing is taken modulo 2^32.
        {"root 2 -s -1=0", "setting index '-1' must not be negative"},
        {"root 2 -s 65536=0", "setting index 65536 is beyond 65535"},
        {"root 2 -s 0x10000=0", "setting index 0x10000 is beyond 65535"},
        {"root 2 -s 0xFFFFFFFF=0", "setting index 0xFFFFFFFF is beyond 65535"},
        {"root 2 -s 2147483647=1", "setting index 2147483647 is beyond 65535"},
        {"root 2 -s 4294967296=1", "setting index 4294967296 is beyond 65535"},
        {"root 2 -s 99999999999999999999999=1", "is beyond 65535"},
        {"root 2 -s 0=1,65536=2", "setting index 65536 is beyond 65535"},
        {"root 2 -s +1=0", "setting index '+1' is not a number"},
        {"root 2 -s =0", "setting index '' is not a number"},
        {"root 2 -s 0x=0", "setting index '0x' is not a number"},
        {"root 2 -t -1=A", "string index '-1' must not be negative"},
        {"root 2 -t 65536=A", "string index 65536 is beyond 65535"},
        {"root 2 -t 4294967296=A", "string index 4294967296 is beyond 65535"},
        {"root 2 -t x=A", "string index 'x' is not a number"},
        // Counts: a context holds at most 65536 settings and strings.
        {"root 2 --settings -1", "--settings '-1' must not be negative"},
        {"root 2 --settings 65537", "--settings 65537 is beyond 65536"},
        {"root 2 --settings 2147483647", "--settings 2147483647 is beyond 65536"},
        {"root 2 --settings 4294967296", "--settings 4294967296 is beyond 65536"},
        {"root 2 --settings 18446744073709551616", "is beyond 65536"},
        {"root 2 --settings abc", "--settings 'abc' is not a number"},
        {"root 2 --settings 1e3", "--settings '1e3' is not a number"},
        {"root 2 --settings ''", "--settings '' is not a number"},
        {"root 2 --strings -1", "--strings '-1' must not be negative"},
        {"root 2 --strings 65537", "--strings 65537 is beyond 65536"},
        {"root 2 --strings 100000000", "--strings 100000000 is beyond 65536"},
        {"root 2 --strings 4294967296", "--strings 4294967296 is beyond 65536"},
        {"root 2 --strings x", "--strings 'x' is not a number"},
        {"root 2 --settings 65537", "the image names indexes 0 to 65535"},
        // The swept setting is an index like any other.
        {"sweep root 8 --over -1", "--over '-1' must not be negative"},
        {"sweep root 8 --over=-1", "--over '-1' must not be negative"},
        {"sweep root 8 --over 65536", "--over 65536 is beyond 65535"},
        {"sweep root 8 --over 4294967296", "--over 4294967296 is beyond 65535"},
        {"sweep root 8 --over x", "--over 'x' is not a number"},
        {"sweep root 8 --over 0 -s 65536=1", "setting index 65536 is beyond 65535"},
        {"sweep root 8 --over 0 -t 65536=A", "string index 65536 is beyond 65535"},
        {"sweep root 8 --over 0 --settings 4294967296", "--settings 4294967296 is beyond 65536"},
        {"sweep root 8 --over 0 --strings 65537", "--strings 65537 is beyond 65536"},
        {"sweep root 8 --over 0 --settings 0", "setting 0 lies beyond --settings 0"},
        // keys and tree ignore the request, but not a malformed one.
        {"tree 0x0012 --settings 4294967296", "--settings 4294967296 is beyond 65536"},
        {"tree 0x0012 -s 65536=1", "setting index 65536 is beyond 65535"},
        {"keys root --strings -1", "--strings '-1' must not be negative"},
        {"keys -t 4294967296=A", "string index 4294967296 is beyond 65535"},
    };
    // Under --json the same message is a JSON object on standard output.
    for (const char* json : {"", " --json"}) {
        for (const auto& [args, message] : cases) {
            SCOPED_TRACE(std::string("kvzq ") + args + json);
            ExpectUsageError(Kvzq(std::string(args) + json), message, *json != 0);
        }
    }
    // A key that the image does not hold is a result, not a usage error.
    const ToolRun missing = Kvzq("tree 0x0FFF");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("DB_UNDEFINED_KEY"), std::string::npos);
}

// One run with --json and the values to find in its document. A pointer such as "/explain/1/value"
// takes member explain, its element 1 and that element's member value. A negative status means
// that the exit status is not checked. Only the loop in EveryCommandGivesTheSameContent knows that
// meaning; ExpectJson compares the status as it stands, so such a case must not be handed to it.
struct JsonCase {
    const char* args;
    int status;
    std::vector<std::pair<const char*, Json>> fields;  // JSON pointer, value
};

// Compares only the listed fields, so a document may hold more than a case names. Standard error
// is shown when the status is wrong but is not required to be empty. The ASSERT checks leave this
// function only, so the caller's loop goes on with its next case.
void ExpectJson(const JsonCase& c) {
    SCOPED_TRACE(std::string("kvzq ") + c.args);
    const ToolRun run = Kvzq(c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    // The last argument turns exceptions off: text that is not JSON gives a discarded value, and
    // the check below can then print what the tool really wrote.
    const Json doc = Json::parse(run.out, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << run.out;
    for (const auto& [pointer, value] : c.fields) {
        const Json::json_pointer p(pointer);
        // This must come before the read below. The document is const, so operator[] cannot create
        // a missing member, and using it on a path that is not there breaks its precondition
        // instead of failing the test.
        ASSERT_TRUE(doc.contains(p)) << pointer << " in\n" << run.out;
        EXPECT_EQ(doc[p], value) << pointer;
    }
}

TEST(KvzqJson, EveryCommandGivesTheSameContent) {
    // The cases with status -1 pin the context each database gets when no count is given: 106
    // settings and no strings for drv, 14 and 5 for lm. An index beyond the default widens the
    // context to just hold it, so -s 200=1 turns 106 settings into 201.
    const JsonCase cases[] = {
        {"root 0x0002 --json",
         0,
         {{"/result", "DB_OK"},
          {"/code", 0},
          {"/size", 10},
          {"/answer/form", "text"},
          {"/answer/kind", "NK_TEXT"},
          {"/answer/text", "1.62"},
          {"/request/settingCount", 1},
          {"/request/stringCount", 1}}},
        {"drv 0x1002 --json", -1, {{"/request/settingCount", 106}, {"/request/stringCount", 0}}},
        {"lm 0x2001 --json", -1, {{"/request/settingCount", 14}, {"/request/stringCount", 5}}},
        {"mnt 0x3001 --json", -1, {{"/request/settingCount", 1}, {"/request/stringCount", 0}}},
        {"pa 0x4001 --json", -1, {{"/request/settingCount", 4}, {"/request/stringCount", 0}}},
        {"sm 0x6001 --json", -1, {{"/request/settingCount", 17}, {"/request/stringCount", 9}}},
        {"drv 0x1002 -s 200=1 --json", -1, {{"/request/settingCount", 201}}},
        {"root 0x0012 -t 0=SSR --json", 0, {{"/answer/text", "VtqSLM_SSR"}}},
        {"root 0x0012 -t 0=ssr --json", 1, {{"/result", "DB_NOT_FOUND"}, {"/code", 1}}},
        {"root 0x0012 --strings 0 --json", 1, {{"/result", "DB_NO_STRING_SETTING"}, {"/code", -2}}},
        {"drv 0x1001 -s 28=9 --explain --json",
         0,
         {{"/answeredBy",
           "the key's decision table, which the image compiler made from this walk"}}},
        {"root 0x0008 -s 0=154 --explain --json",
         0,
         {{"/explain/0/step", "entry"},
          {"/explain/0/key", "0x0008"},
          {"/explain/1/step", "value read"},
          {"/explain/1/index", 0},
          {"/explain/1/value", 154},
          {"/explain/2/step", "case chosen"},
          {"/explain/2/case", "case 154"},
          {"/explain/3/step", "leaf answered"}}},
        {"tree 0x0012 --json",
         0,
         {{"/key", "0x0012"},
          {"/roots/0/kind", "NK_SWITCH_STRING"},
          {"/roots/0/children/0/edge", "\"SSR\""},
          {"/roots/0/children/0/thisKey", true}}},
        {"sweep root 0x0008 --over 0 --json",
         0,
         {{"/over", 0}, {"/rows/0/value", 1}, {"/rows/0/result", "DB_OK"}}},
        {"check --json", 0, {{"/holds", true}, {"/result", "DB_OK"}, {"/image", "built-in"}}},
    };
    for (const JsonCase& c : cases) {
        // These requests are there for their default counts, which the document reports whether or
        // not the lookup finds an answer. The status is therefore left open and ExpectJson is
        // bypassed.
        if (c.status < 0) {  // only the request's shape is looked at
            const ToolRun run = Kvzq(c.args);
            const Json doc = Json::parse(run.out, nullptr, false);
            ASSERT_FALSE(doc.is_discarded()) << c.args << "\n" << run.out;
            for (const auto& [pointer, value] : c.fields)
                EXPECT_EQ(doc[Json::json_pointer(pointer)], value) << c.args << " " << pointer;
            continue;
        }
        ExpectJson(c);
    }
    // The explained path ends where the answer came from.
    const Json explained =
        Json::parse(Kvzq("root 0x0012 -t 0=RDC --explain --json").out, nullptr, false);
    // Guards the const reads below, which need the explain member to exist. The last step must be
    // a leaf and must name the same node as the answer, so a path that stops early or ends at
    // another leaf is caught.
    ASSERT_TRUE(explained.contains("explain"));
    EXPECT_EQ(explained["explain"].back()["step"], "leaf answered");
    EXPECT_EQ(explained["explain"].back()["node"], explained["answer"]["node"]);
    // keys: what key 0x0008 needs.
    const Json keys = Json::parse(Kvzq("keys root --json").out, nullptr, false);
    // Without this flag the checks on key 0x0008 would pass unnoticed if the list did not contain
    // that key at all.
    bool seen = false;
    for (const Json& k : keys["keys"]) {
        EXPECT_EQ(k["db"], "root");
        if (k["key"] == "0x0008") {
            seen = true;
            // The list holds setting indexes, not values. Reading index 0 takes a context of one
            // setting, hence the count of 1 beside it.
            EXPECT_EQ(k["settings"], Json::array({0}));
            EXPECT_EQ(k["settingCount"], 1);
            EXPECT_EQ(k["kinds"], Json::array({"NK_TEXT"}));
        }
        if (k["key"] == "0x0012") {
            EXPECT_EQ(k["strings"], Json::array({0}));
        }
    }
    EXPECT_TRUE(seen);
    // The sweep's row for 154 carries the decoded answer.
    const Json sweep = Json::parse(Kvzq("sweep root 0x0008 --over 0 --json").out, nullptr, false);
    // As with the keys above, the flag makes a missing row for 154 a failure. The row is found by
    // its value, so the order of the rows does not matter here.
    bool found = false;
    for (const Json& row : sweep["rows"])
        if (row["value"] == 154) {
            found = true;
            EXPECT_EQ(row["answer"]["text"], "VtqUI_SilentModeTime");
        }
    EXPECT_TRUE(found);
}

TEST(KvzqLimits, TheLargestCountsAndIndexesAreAccepted) {
    const JsonCase cases[] = {
        {"root 0x0008 --settings 65536 -s 0=154 -s 65535=7 --json",
         0,
         {{"/request/settingCount", 65536},
          {"/request/settings/65535", 7},
          {"/answer/text", "VtqUI_SilentModeTime"}}},
        // Naming the highest index widens the context to the most it holds.
        {"root 0x0008 -s 0=154,0xFFFF=7 --json",
         0,
         {{"/request/settingCount", 65536}, {"/answer/text", "VtqUI_SilentModeTime"}}},
        {"root 0x0012 -t 0=SSR -t 65535=x --json",
         0,
         {{"/request/stringCount", 65536},
          {"/request/strings/65535", "x"},
          {"/answer/text", "VtqSLM_SSR"}}},
        {"root 0x0012 --strings 65536 -t 0=SSR --json",
         0,
         {{"/request/stringCount", 65536}, {"/answer/text", "VtqSLM_SSR"}}},
        // Counts are decimal (a leading 0 is no octal) or hex with 0x.
        {"root 0x0002 --settings 010 --json", 0, {{"/request/settingCount", 10}}},
        {"root 0x0002 --settings 0x10 --strings 0X2 --json",
         0,
         {{"/request/settingCount", 16}, {"/request/stringCount", 2}}},
        {"sweep root 0x0008 --over 0 --settings 65536 --json",
         0,
         {{"/over", 0}, {"/rows/0/value", 1}, {"/rows/0/result", "DB_OK"}}},
    };
    for (const JsonCase& c : cases) ExpectJson(c);
    // Key 0x0008 reads setting 0 only: the highest index is taken as an
    // index, and refused as one that the key never reads.
    for (const char* over : {"65535", "0xFFFF"})
        ExpectUsageError(Kvzq(std::string("sweep root 0x0008 --over ") + over),
                         "key 0x0008 value_name never reads setting 65535", false);
    ExpectText({"tree 0x0012 --settings 65536 -s 65535=1", 0, {"NK_SWITCH_STRING on string 0"}});
}

// Whether numbers holds the expected values one after another.
bool HoldsInOrder(const Json& numbers, const std::vector<int>& expected) {
    // The bound adds instead of subtracting because sizes are unsigned. With one number and two
    // expected, 0 + 2 <= 1 is false and the loop is skipped, while 1 - 2 would wrap to a huge
    // value and read past the end. The values must be adjacent: 20320, 5, 28900 does not hold
    // 20320, 28900. An empty expected list is found at once.
    for (size_t start = 0; start + expected.size() <= numbers.size(); ++start) {
        bool all = true;
        for (size_t i = 0; i < expected.size() && all; ++i) all = numbers[start + i] == expected[i];
        if (all) return true;
    }
    return false;
}

TEST(KvzqDrv, PageGeometryAndCommands) {
    // GTEST_SKIP returns from the test, so none of the lookups below run while the data file is
    // absent.
    if (!HasDataFile("drv.kvz")) GTEST_SKIP() << "data/drv.kvz not written yet";
    // The first two rows differ only in setting 52, and only the second number moves, from 28900
    // to 29700. They also cover both ways to give several settings, one -s with a comma and a
    // repeated -s.
    const std::pair<const char*, std::vector<int>> numbers[] = {
        {"drv 0x1001 -s 28=9,52=0 --json", {20320, 28900}},
        {"drv 0x1001 -s 28=9 -s 52=5 --json", {20320, 29700}},
        {"drv 0x1003 -s 28=9 --json", {21000, 29700}},
    };
    for (const auto& [args, expected] : numbers) {
        SCOPED_TRACE(args);
        const ToolRun run = Kvzq(args);
        EXPECT_EQ(run.status, 0) << run.err;
        const Json doc = Json::parse(run.out, nullptr, false);
        ASSERT_TRUE(doc.contains("answer")) << run.out;
        // The answer may hold further numbers before or after the expected pair, so only the
        // adjacent run is looked for.
        EXPECT_TRUE(HoldsInOrder(doc["answer"]["numbers"], expected)) << doc["answer"].dump();
    }
    // Setting 52 is left at its default of 0, which gives the same numbers as the first row above.
    ExpectText({"drv 0x1001 -s 28=9", 0, {"20320", "28900"}});
    // The same two bytes are shown raw and decoded: in ASCII, 1B is the escape character and 40 is
    // @.
    ExpectText({"drv 0x101B", 0, {"1B 40", "ESC @"}});
    ExpectJson({"drv 0x101B --json",
                0,
                {{"/answer/hex", "1B 40"}, {"/answer/commands/0/command", "ESC @"}}});
}

TEST(KvzqDrv, ControlModeBlocksShowTheirLines) {
    if (!HasDataFile("drv.kvz")) GTEST_SKIP() << "data/drv.kvz not written yet";
    // The time is fixed on the command line so that the output does not depend on the clock. It
    // appears with its separators dropped: 2026-01-02T03:04:05 becomes 20260102030405. The printer
    // and its data value supply the number that one component reads.
    ExpectText({"drv 0x1018 --printer P1 --data VtqUI_CustomECPMode=0 --time 2026-01-02T03:04:05",
                0,
                {"ESC [ K  count 2: 00 1F", "| XKWSTART", "| SetTime=20260102030405", "| XKWEND"}});
    // Without a printer the port-mode component cannot read its number.
    ExpectText({"drv 0x1018", 1, {"DB_BAD_CONTEXT"}});
}

// Key 0x101E's record field by field: every part in record order, each field
// at its offset in its part with its width in bits, numbers unsigned, the
// table file name as text, opaque and reserved bytes as a count of zeros.
TEST(KvzqDrv, PrintModeRecordFieldByField) {
    if (!HasDataFile("drv_tables.kvz")) GTEST_SKIP() << "data/drv_tables.kvz not written yet";
    // offset is in bytes from the start of the field's own block and starts again at 0 in the next
    // one, while width is in bits. In block C the field at 8 is 32 bits wide, which is 4 bytes, so
    // the next stands at 12. value is a Json so that one table can hold both numbers and text.
    struct Field {
        const char* block;
        int offset, width;
        Json value;
    };
    // The rows cover the record without gaps. The blocks end at 48, 40, 36, 48 and 20 bytes, which
    // adds up to the size of 192 that the text form reports. A field added or widened here has to
    // keep both the offsets within its block and that total in step.
    const Field expected[] = {
        {"A", 0, 16, 82},
        {"A", 2, 16, 0},
        {"A", 4, 16, 22},
        {"A", 6, 16, 23},
        {"A", 8, 16, 9},
        {"A", 10, 16, 0},
        {"A", 12, 16, 2},
        {"A", 14, 16, 1},
        {"A", 16, 16, 0},
        {"A", 18, 16, 720},
        {"A", 20, 16, 720},
        {"A", 22, 16, 720},
        {"A", 24, 16, 720},
        {"A", 26, 16, 2},
        {"A", 28, 160, "KVZMODE1.TBL"},
        {"B", 0, 320, "40 zero bytes"},
        {"C", 0, 16, 3},
        {"C", 2, 16, 7},
        {"C", 4, 16, 3},
        {"C", 6, 16, 5},
        {"C", 8, 32, 21000},
        {"C", 12, 32, 29700},
        {"C", 16, 32, 4},
        {"C", 20, 128, "16 zero bytes"},
        {"D", 0, 384, "48 zero bytes"},
        {"tail", 0, 160, "20 zero bytes"},
    };
    // The JSON and the text run share these settings, so both describe the same record.
    const char* const settings = "drv 0x101E -s 4=4,5=1,6=1,8=2,9=0,81=0";
    const ToolRun run = Kvzq(std::string(settings) + " --json");
    EXPECT_EQ(run.status, 0) << run.err;
    const Json doc = Json::parse(run.out, nullptr, false);
    ASSERT_TRUE(doc.contains("answer")) << run.out;
    EXPECT_EQ(doc["answer"]["form"], "print-mode record");
    const Json& fields = doc["answer"]["fields"];
    // This has to stop the test when it fails: the loop below indexes fields by the length of the
    // expected table, and a shorter list would be read past its end. It also catches extra fields,
    // which the loop would not see.
    ASSERT_EQ(fields.size(), std::size(expected)) << fields.dump();
    for (size_t i = 0; i < std::size(expected); ++i) {
        const Field& e = expected[i];
        SCOPED_TRACE(std::string(e.block) + " " + std::to_string(e.offset));
        EXPECT_EQ(fields[i]["block"], e.block);
        EXPECT_EQ(fields[i]["offset"], e.offset);
        EXPECT_EQ(fields[i]["width"], e.width);
        // Json compares numbers by value across its integer types, so the signed numbers in the
        // table match the unsigned ones parsed from the output. A number never equals text, so a
        // field decoded in the wrong form fails here.
        EXPECT_EQ(fields[i]["value"], e.value);
    }
    // The text form is the same list, one field to a line.
    ExpectText({(std::string(settings) + " --raw").c_str(),
                0,
                {"drv key 0x101E: DB_OK (0), size 192\nprint-mode record:\n"
                 "  block offset  bits  value\n  A     0       16    82\n",
                 "\n  A     26      16    2\n  A     28      160   KVZMODE1.TBL\n"
                 "  B     0       320   40 zero bytes\n",
                 "\n  C     16      32    4\n  C     20      128   16 zero bytes\n",
                 "\n  tail  0       160   20 zero bytes\n"}});
}

}  // namespace
}  // namespace kvzq::test
