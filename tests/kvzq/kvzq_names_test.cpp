// SPDX-License-Identifier: MIT
// kvzq in the model's names, on the built-in model: requests that name
// settings, values and keys, answers in units and by record layout, item
// and sweep values by name, names in the key list, the path and the hint;
// --raw gives the text of the numbers alone, byte for byte, and --json
// carries the names beside every member it had without them.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "kvzq_run.h"

namespace kvzq::test {
namespace {

using Json = nlohmann::json;

// Runs whole kvzq command lines through Kvzq() and checks exit status, standard output and
// standard error. A Case pairs arguments with a status and the pieces of text that Expect() looks
// for, while JsonOf() adds --json and returns the parsed document for checks on single members.
// Other tests run one request twice, in names and in numbers, and compare the outputs whole. In
// the cases here status 0 is a success, 1 a request that ends with a hint on standard output, and
// 2 a usage error. args is a borrowed pointer, so a string built for it must outlive the Case.
struct Case {
    const char* args;
    int status;
    std::vector<std::string> fragments;  // each in standard output (status 2: standard error)
};

// Runs one case and picks the stream to search by its status: standard error for a usage error,
// standard output otherwise. The other stream has to be empty, so stray output fails the case even
// when every fragment is found. Usage errors asked for with --json take a different form and are
// handed to ExpectUsageError, one run checked against each fragment.
void Expect(const Case& c) {
    SCOPED_TRACE(std::string("kvzq ") + c.args);
    const ToolRun run = Kvzq(c.args);
    const std::string args = c.args;
    // The suffix is 7 characters long, counting its leading space. The size test has to come
    // first: with shorter arguments size() - 7 would wrap round to a huge position and substr
    // would throw.
    if (c.status == 2 && args.size() > 7 && args.substr(args.size() - 7) == " --json") {
        for (const std::string& f : c.fragments) ExpectUsageError(run, f, true);
        return;
    }
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    const std::string& text = c.status == 2 ? run.err : run.out;
    EXPECT_EQ(c.status == 2 ? run.out : run.err, "");
    for (const std::string& f : c.fragments)
        EXPECT_NE(text.find(f), std::string::npos) << "missing '" << f << "' in\n" << text;
}

// Parsing runs with exceptions turned off, so output that is not JSON gives a discarded value and
// a failure that shows both streams, instead of an exception without that context. The caller
// still receives the document.
Json JsonOf(const std::string& args) {
    const ToolRun run = Kvzq(args + " --json");
    const Json doc = Json::parse(run.out, nullptr, false);
    EXPECT_FALSE(doc.is_discarded()) << args << "\n" << run.out << run.err;
    return doc;
}

// A request written in names is the request written in numbers.
TEST(KvzqNames, NamesInARequestAreTheirNumbers) {
    // Each row holds two spellings of one request. Names and numbers may be mixed within a single
    // list, as in the 0x101E row, and repeating -s is the same as joining with commas. The comma
    // in pair_code=BK,VC belongs to the string value and does not start another pair.
    const std::pair<const char*, const char*> same[] = {
        {"drv printable_area -s paper_size=A4", "drv 0x1001 -s 28=9"},
        {"drv printable_area -s 28=A4", "drv 0x1001 -s 28=9"},
        {"drv printable_area -s paper_size=9", "drv 0x1001 -s 28=9"},
        {"drv printable_area -s paper_size=A4,margins=borderless,8=2",
         "drv 0x1001 -s 28=9,52=5,8=2"},
        {"drv printable_area -s paper_size=A4 -s margins=borderless", "drv 0x1001 -s 28=9,52=5"},
        {"drv media_list -s ink_set=four_inks,colour_mode=greyscale", "drv 0x100E -s 4=4,9=1"},
        {"drv 0x101E -s ink_set=six_inks,5=1,6=1,quality=2,colour_mode=colour,"
         "print_mode_variant=0",
         "drv 0x101E -s 4=6,5=1,6=1,8=2,9=0,81=0"},
        {"sm status_line -s status_line_number=12 -t pair_code=BK,VC",
         "sm 0x6001 -s 5=12 -t 1=BK,VC"},
        // A declared string value's name stands for its text.
        {"sm status_line -s status_line_number=12 -t pair_code=black_colour",
         "sm 0x6001 -s 5=12 -t 1=BK,VC"},
        {"mnt command_text -s command_number=101", "mnt 0x300B -s 0=101"},
        {"root value_name -s value_name_number=154", "root 0x0008 -s 0=154"},
        {"root status_value_name -t status_field_code=SSR", "root 0x0012 -t 0=SSR"},
        {"root version", "root 2"},
        {"sweep drv printable_area --over paper_size", "sweep drv 0x1001 --over 28"},
        {"sweep drv printable_area --over margins -s paper_size=A4",
         "sweep drv 0x1001 --over 52 -s 28=9"},
    };
    for (const auto& [names, numbers] : same) {
        SCOPED_TRACE(std::string(names) + " | " + numbers);
        const ToolRun a = Kvzq(names), b = Kvzq(numbers);
        EXPECT_EQ(a.status, b.status);
        EXPECT_EQ(a.out, b.out);
        // Usage errors are written to standard error, so requiring it to be empty here keeps a
        // pair from passing merely because a name was refused.
        EXPECT_EQ(a.err, "");
        // The JSON must match as well, which means the document does not record whether the
        // request was spelt in names or in numbers.
        EXPECT_EQ(Kvzq(std::string(names) + " --json").out,
                  Kvzq(std::string(numbers) + " --json").out);
    }
}

// A name the model does not declare is a usage error that says what is
// close, or which data base has it; names are per data base.
TEST(KvzqNames, AMisspeltOrForeignNameIsAUsageError) {
    // Many fragments stop before the closing bracket, since the built-in model may offer further
    // close names after the first. A name used in the wrong place is told what it is:
    // printable_area after -s is a key, and paper_size in the key's place is a setting. tree has
    // no data base and accepts any declared name, while keys mnt has one and accepts just mnt's;
    // the first tree row is the one case in this table that succeeds.
    const Case cases[] = {
        {"drv printable_area -s paper_sise=A4", 2, {"the closest: paper_size"}},
        {"drv printable_area -s paper_size=A44",
         2,
         {"setting value 'A44' is not a number, nor a value of paper_size (setting 28) (the "
          "closest: A4"}},
        {"drv printable_area -s paper_size=a4", 2, {"(the closest: A4"}},
        {"drv printable_area -s paper_size=A4,margins=bordrless", 2, {"the closest: borderless"}},
        {"drv printable_area -s colour_mode=grey", 2, {"the closest: greyscale"}},
        {"drv media_list -s ink_set=four", 2, {"the closest: four_inks"}},
        {"drv printable_area -s printable_area=1", 2, {"printable_area is a key (0x1001)"}},
        {"drv printable_are -s paper_size=A4",
         2,
         {"key 'printable_are' is not a number, nor the name of a drv key (the closest: "
          "printable_area"}},
        {"drv paper_size", 2, {"paper_size is a setting: -s paper_size=VALUE"}},
        {"root printable_area", 2, {"printable_area is a drv key: kvzq drv printable_area"}},
        {"sm operations", 2, {"operations is a mnt key: kvzq mnt operations"}},
        {"mnt status_line", 2, {"status_line is a sm key: kvzq sm status_line"}},
        {"drv version", 2, {"version is a root key: kvzq root version"}},
        {"sweep root printable_area --over 0", 2, {"printable_area is a drv key"}},
        {"sweep drv printable_area --over paper_sise",
         2,
         {"--over 'paper_sise' is not a number, nor the name of a drv setting (the closest: "
          "paper_size"}},
        // Names are per data base.
        {"root 2 -s paper_size=A4", 2, {"nor the name of a root setting"}},
        {"mnt operations -s status_line_number=2", 2, {"nor the name of a mnt setting"}},
        {"sm status_line -t status_field_code=SSR", 2, {"nor the name of a sm string setting"}},
        // A command without a data base takes the names of any, no others.
        {"tree printable_area -s paper_size=A4", 0, {"key 0x1001 (root index)"}},
        {"keys mnt -s paper_size=A4", 2, {"nor the name of a mnt setting"}},
        {"tree printable_area -s paper_sise=A4", 2, {"nor the name of any setting"}},
        {"tree printable_are", 2, {"nor the name of any key (the closest: printable_area"}},
    };
    for (const char* json : {"", " --json"}) {
        for (const Case& c : cases) {
            // In the second pass *json is a space, not the terminator. The succeeding case is
            // skipped there because its fragment is plain text output, which Expect() would look
            // for in JSON.
            if (c.status != 2 && *json) continue;
            Case with = c;
            // with.args points into this string, so it has to stay alive until Expect() returns; a
            // temporary passed straight to c_str() would already be gone.
            const std::string args = std::string(c.args) + json;
            with.args = args.c_str();
            Expect(with);
        }
    }
}

TEST(KvzqNames, AnswersInTheirUnitsAndFields) {
    // The headings are split around the brackets so that the wording of a key's meaning is not
    // pinned here. With borderless margins the printable length grows from 28900 to 29700, the
    // full 297.00 mm of the sheet. The 70 numbers of mnt operations make 7 records because each
    // record has ten fields, the ten columns after the # in the table.
    const Case cases[] = {
        {"drv printable_area -s paper_size=A4",
         0,
         {"drv key 0x1001 printable_area (", "): DB_OK (0), size 8\n",
          "): 203.20 × 289.00 mm (20320, 28900)\n  width   203.20 mm (20320)\n"
          "  length  289.00 mm (28900)\n"}},
        {"drv printable_area -s paper_size=A4,margins=borderless",
         0,
         {"203.20 × 297.00 mm (20320, 29700)"}},
        {"drv sheet_size -s paper_size=A4", 0, {"210.00 × 297.00 mm (21000, 29700)"}},
        {"drv printable_offset -s paper_size=A4", 0, {"\n  top ", "\n  left "}},
        // 702 in 1/60 in: two decimals.
        {"drv page_length -s paper_size=A4,margins=borderless", 0, {"): 11.70 in (702)\n"}},
        // Each operation a numbered record, its duration in seconds.
        {"mnt operations",
         0,
         {"mnt key 0x3001 operations (", "): 70 numbers, 7 records\n",
          "\n  #  operation  position  dialog  confirm  duration  ink_use  idle  steps  "
          "help_topic  command\n"
          "  1  0          1         3101    1        60 s      1        1     4      201        "
          " 100\n"
          "  2  1          2         3102    1        120 s     2        1     6      202        "
          " 200\n",
          "\n  7  10         7         3107    0        0 s       0        0     1      207        "
          " 1200\n"}},
        {"sm status_line -s status_line_number=2", 0, {"sm key 0x6001 status_line (", "icon"}},
        // The items of key 0x1011 are paper sizes, with their names and labels.
        {"drv paper_sizes",
         0,
         {"drv key 0x1011 paper_sizes (", "  item    value1    value2    value3    mark  name ",
          " A4 ", "A4 (210 × 297 mm)\n"}},
        {"drv media_list -s ink_set=four_inks", 0, {"drv key 0x100E media_list ("}},
    };
    for (const Case& c : cases) Expect(c);

    // The status line of line 2, field by field in record order, whichever
    // fields are leading and which repeat.
    const Json line = JsonOf("sm status_line -s status_line_number=2");
    std::vector<std::pair<std::string, int>> fields;
    const Json& layout = line["answer"]["layout"];
    for (const Json& f : layout["fields"]) fields.emplace_back(f["name"], f["value"]);
    // layout is a const reference, and operator[] on a const Json requires the member to exist, so
    // records is asked for with contains() first. The order of the two loops keeps leading fields
    // ahead of repeated ones.
    if (layout.contains("records"))
        for (const Json& r : layout["records"])
            for (const Json& f : r["fields"]) fields.emplace_back(f["name"], f["value"]);
    const std::vector<std::pair<std::string, int>> expected = {
        {"zero", 0},    {"icon", 4201},        {"message", 6001},
        {"buttons", 1}, {"default_button", 1}, {"help_topic", 27102}};
    EXPECT_EQ(fields, expected) << layout.dump();

    // The row of A4 in the paper list.
    const Json sizes = JsonOf("drv paper_sizes");
    bool a4 = false;
    for (const Json& r : sizes["answer"]["records"]) {
        // The row is found by its item number, so the test does not depend on where A4 stands in
        // the list. The a4 flag is needed because a list without item 9 would otherwise pass with
        // nothing checked.
        if (r["item"] != 9) continue;
        a4 = true;
        EXPECT_EQ(r["name"], "A4");
        EXPECT_EQ(r["label"], "A4 (210 × 297 mm)");
    }
    EXPECT_TRUE(a4);
    EXPECT_EQ(sizes["answer"]["itemSetting"], Json({{"index", 28}, {"name", "paper_size"}}));
}

TEST(KvzqNames, SweepKeysPathAndHintInNames) {
    // The cases with status 1 look for their hint on standard output. With --settings 10 the
    // request is too short to reach index 28, so the hint calls the setting missing; in drv
    // media_list the setting is there but is 0, which matches neither case 4 nor case 6, so the
    // hint lists the cases. In the first --explain case margins = 0 has no name in brackets, while
    // 9 and 5 are followed by A4 and borderless.
    const Case cases[] = {
        // Some paper sizes have no printable area: their rows say
        // DB_NOT_FOUND, and the sweep that ran is a success.
        {"sweep drv printable_area --over paper_size",
         0,
         {"drv key 0x1001 printable_area over setting 28 paper_size\n",
          "\n  9      A4 \"A4 (210 × 297 mm)\" ", " 203.20 × 289.00 mm (20320, 28900)\n",
          "\n  11     A5 ", "\n  256    user_defined "}},
        {"keys drv", 0, {"\n0x1001  printable_area ", "\n0x1033  page_length "}},
        {"keys mnt", 0, {"\n0x3001  operations ", "\n0x300B  command_text "}},
        {"keys", 0, {"\n0x0002  version ", "\n0x6001  status_line "}},
        // Every step names the setting, value and key it shows, and keeps
        // the line of its node.
        {"drv printable_area -s paper_size=A4 --explain",
         0,
         {"key 0x1001 printable_area enters at node ", "on setting 28 paper_size, ",
          "takes the group guarded by 9 (A4): setting 28 paper_size = 9 (A4)  (data/drv.kvz:",
          "skips the group guarded by 11 (A5): setting 28 paper_size = 9 (A4)  (data/",
          "setting 52 margins = 0  (data/", "passes over NK_INT16 of key 0x1003 sheet_size: ",
          "answers: NK_INT16 of key 0x1001 printable_area: 20320, 28900  (data/drv.kvz:"}},
        {"drv printable_area -s paper_size=A4,margins=borderless --explain",
         0,
         {"setting 52 margins = 5 (borderless)", "chooses case 5 (borderless), position "}},
        // The key-8 walk of a printer-data switch reads Root's setting 0,
        // whichever data base asks.
        {"drv 0x1018 --printer P1 --data VtqUI_CustomECPMode=0 --time 2026-01-02T03:04:05 "
         "--explain",
         0,
         {"setting 0 value_name_number = 2  (data/root.kvz:",
          "answers: NK_TEXT of key 0x0008 value_name: \"VtqUI_CustomECPMode\"",
          "looked up in key 0x0008 value_name: DB_OK"}},
        {"drv printable_area --settings 10",
         1,
         {"hint: setting 28 paper_size is missing: the request holds 10 numeric settings (give "
          "it with -s paper_size=VALUE)\n"}},
        {"drv media_list",
         1,
         {"hint: setting 4 ink_set is 0, and it matches no case of the switch at node ",
          "(its cases: case 4 (four_inks), case 6 (six_inks))"}},
        {"root value_name --settings 0", 1, {"hint: setting 0 value_name_number is missing"}},
    };
    for (const Case& c : cases) Expect(c);
    // No step of the drv request names a drv setting in Root's walk.
    const ToolRun port = Kvzq(
        "drv 0x1018 --printer P1 --data VtqUI_CustomECPMode=0 --time 2026-01-02T03:04:05 "
        "--explain");
    // Names have to follow the data base being walked, not the one that was asked. Index 0 appears
    // as value_name_number in this output although the command began with drv.
    EXPECT_EQ(port.out.find("cross_direction"), std::string::npos) << port.out;
}

// --raw is the text of the numbers alone, whatever the request names.
TEST(KvzqNames, RawIsTheTextWithoutNames) {
    struct Raw {
        const char* args;
        std::string first, last;  // the output begins and ends so; none of the names between
    };
    // Node numbers are left out by splitting the text around them, so first ends just before the
    // number and last starts right after it. The two may overlap: in the hint case last is simply
    // the tail of first.
    const Raw fixed[] = {
        {"drv 0x1001 -s 28=9 --raw", "drv key 0x1001: DB_OK (0), size 8\nnumbers (NK_INT16, node ",
         "): 20320, 28900\n"},
        {"drv printable_area -s paper_size=A4 --raw",
         "drv key 0x1001: DB_OK (0), size 8\nnumbers (NK_INT16, node ", "): 20320, 28900\n"},
        {"root version --raw", "root key 0x0002: DB_OK (0), size 10\ntext (NK_TEXT, node ",
         "): \"1.62\"\n"},
        {"drv page_length -s paper_size=A4,margins=borderless --raw",
         "drv key 0x1033: DB_OK (0), size 4\nnumbers (", "): 702\n"},
        {"drv printable_area --settings 10 --raw",
         "drv key 0x1001: DB_NO_SETTING (-3)\nhint: setting 28 is missing: the request holds 10 "
         "numeric settings (give it with -s 28=VALUE)\n",
         "(give it with -s 28=VALUE)\n"},
        {"keys drv --raw",
         "key     db        query              kinds                       settings             "
         "         strings  names  counts\n0x1001  drv       plain read ",
         "\n"},
        {"sweep drv 0x1001 --over 52 -s 28=9 --raw",
         "drv key 0x1001 over setting 52\n  value        result                size  answer\n"
         "  5            DB_OK                 8     20320, 29700\n"
         "  0 *          DB_OK                 8     20320, 28900\n",
         "  (* a value that no case names)\n"},
    };
    for (const Raw& r : fixed) {
        SCOPED_TRACE(r.args);
        const ToolRun run = Kvzq(r.args);
        EXPECT_EQ(run.err, "");
        // rfind with position 0 tries a match at the start alone, which makes this a test that the
        // output begins with r.first.
        EXPECT_EQ(run.out.rfind(r.first, 0), 0u) << run.out;
        // Has to stop the test before the next line: with output shorter than r.last the
        // subtraction would wrap round and substr would throw.
        ASSERT_GE(run.out.size(), r.last.size());
        EXPECT_EQ(run.out.substr(run.out.size() - r.last.size()), r.last) << run.out;
        for (const char* name : {"printable_area", "paper_size", "version", " mm", "A4"})
            EXPECT_EQ(run.out.find(name), std::string::npos) << name << " in\n" << run.out;
    }
    // The same request in names and in numbers, and the explanation too.
    const std::pair<const char*, const char*> same[] = {
        {"drv printable_area -s paper_size=A4,margins=borderless --explain --raw",
         "drv 0x1001 -s 28=9,52=5 --explain --raw"},
        {"mnt operations --raw", "mnt 0x3001 --raw"},
        {"sm status_line -s status_line_number=30,9=16 --raw", "sm 0x6001 -s 5=30,9=16 --raw"},
        {"sweep drv printable_area --over paper_size --raw", "sweep drv 0x1001 --over 28 --raw"},
        {"drv paper_sizes --raw", "drv 0x1011 --raw"},
    };
    for (const auto& [names, numbers] : same) {
        SCOPED_TRACE(names);
        const ToolRun a = Kvzq(names), b = Kvzq(numbers);
        EXPECT_EQ(a.out, b.out);
        EXPECT_EQ(a.status, b.status);
    }
    const ToolRun explained = Kvzq("drv 0x1001 -s 28=9,52=5 --explain --raw");
    // With names the same step reads setting 28 paper_size = 9 (A4). The raw text drops the index
    // along with the names and keeps just the value.
    EXPECT_NE(explained.out.find("takes the group guarded by 9: setting = 9  (data/drv.kvz:"),
              std::string::npos)
        << explained.out;
    EXPECT_EQ(explained.out.find("paper_size"), std::string::npos) << explained.out;
    // Where no declaration applies, the text is the raw one.
    for (const char* plain : {"drv 0x1FFF", "root 0x0001", "lm 0x2FFF", "tree 0x0012"}) {
        SCOPED_TRACE(plain);
        EXPECT_EQ(Kvzq(plain).out, Kvzq(std::string(plain) + " --raw").out);
    }
}

// --json keeps every member it had and adds the names beside them.
TEST(KvzqNames, JsonCarriesTheNamesBesideTheNumbers) {
    const Json area = JsonOf("drv printable_area -s paper_size=A4 --explain");
    // Each entry is a JSON pointer and the value expected there; in an array the numbers count
    // from 0, so /answer/layout/fields/1 is the second field. The first group holds what was there
    // without names, so a change to one of those values alters the output for readers that know
    // nothing of names.
    const std::pair<const char*, Json> members[] = {
        // as they were
        {"/key", "0x1001"},
        {"/request/settings/28", 9},
        {"/answer/form", "numbers"},
        {"/answer/kind", "NK_INT16"},
        {"/answer/numbers", Json({20320, 28900})},
        // beside them
        {"/declaration/name", "printable_area"},
        {"/declaration/unit", "0.01mm"},
        {"/request/named/settings/28/name", "paper_size"},
        {"/request/named/settings/28/value", "A4"},
        {"/request/named/settings/28/label", "A4 (210 × 297 mm)"},
        {"/answer/unit", "0.01mm"},
        {"/answer/symbol", "mm"},
        {"/answer/quantities", Json({"203.20 mm", "289.00 mm"})},
        {"/answer/layout/fields/0/name", "width"},
        {"/answer/layout/fields/0/value", 20320},
        {"/answer/layout/fields/0/quantity", "203.20 mm"},
        {"/answer/layout/fields/1/name", "length"},
        {"/explain/0/key", "0x1001"},
        {"/explain/0/named/key", "printable_area"},
    };
    for (const auto& [pointer, value] : members) {
        const Json::json_pointer p(pointer);
        // Ends the test before area[p] is evaluated, because area is const and looking up an
        // absent member cannot create it.
        ASSERT_TRUE(area.contains(p)) << pointer << " in\n" << area.dump(2);
        EXPECT_EQ(area[p], value) << pointer;
    }
    // Just the file part of the source is compared. The position after the colon shifts whenever
    // the declarations above it are edited.
    for (const char* source : {"/declaration/source", "/request/named/settings/28/source"})
        EXPECT_EQ(area[Json::json_pointer(source)].get<std::string>().rfind("data/drv.kvz:", 0), 0u)
            << source;
    // The guard steps: the numbers as they were, the names beside them.
    bool guard = false;
    for (const Json& s : area["explain"]) {
        // The checks below run for every guard that was taken, so this request may take no guard
        // other than the one for A4. The flag makes the test fail if there was none at all.
        if (s["step"] != "guard taken") continue;
        guard = true;
        EXPECT_EQ(s["what"], "takes the group guarded by 9: setting = 9");
        EXPECT_EQ(s["whatNamed"],
                  "takes the group guarded by 9 (A4): setting 28 paper_size = 9 (A4)");
        EXPECT_EQ(s["named"], Json({{"setting", "paper_size"}, {"guard", "A4"}, {"value", "A4"}}));
    }
    EXPECT_TRUE(guard);

    const Json failed = JsonOf("drv printable_area --settings 10");
    // The named hint is a second member, not a replacement: hint keeps its number-only wording,
    // down to the suggested -s 28=VALUE, and hintNamed gives the same advice as -s
    // paper_size=VALUE.
    EXPECT_EQ(failed["hint"],
              "setting 28 is missing: the request holds 10 numeric settings (give it with -s "
              "28=VALUE)");
    EXPECT_EQ(failed["hintNamed"],
              "setting 28 paper_size is missing: the request holds 10 numeric settings (give it "
              "with -s paper_size=VALUE)");

    const Json sweep = JsonOf("sweep drv printable_area --over paper_size");
    // over stays a plain number, and the name sits in a member of its own, overSetting. The rows
    // do the same, with valueName and label beside value.
    EXPECT_EQ(sweep["over"], 28);
    EXPECT_EQ(sweep["overSetting"]["name"], "paper_size");
    EXPECT_EQ(sweep["declaration"]["name"], "printable_area");
    bool a4 = false;
    for (const Json& row : sweep["rows"]) {
        if (row["value"] != 9) continue;
        a4 = true;
        EXPECT_EQ(row["valueName"], "A4");
        EXPECT_EQ(row["label"], "A4 (210 × 297 mm)");
        EXPECT_EQ(row["answer"]["numbers"], Json({20320, 28900}));
        EXPECT_EQ(row["answer"]["quantities"], Json({"203.20 mm", "289.00 mm"}));
    }
    EXPECT_TRUE(a4);

    const Json keys = JsonOf("keys drv");
    bool listed = false;
    for (const Json& k : keys["keys"]) {
        if (k["key"] != "0x1001") continue;
        listed = true;
        EXPECT_EQ(k["declaration"]["name"], "printable_area");
        EXPECT_EQ(k["settings"], Json({28, 52}));
        // settings is an array of numbers and settingNames an object beside it. JSON object
        // members are strings, so a reader has to turn 28 into "28" to find its name.
        EXPECT_EQ(k["settingNames"], Json({{"28", "paper_size"}, {"52", "margins"}}));
    }
    EXPECT_TRUE(listed);

    const Json ops = JsonOf("mnt operations");
    // The answer's numbers make whole records, each of the same fields.
    const Json& records = ops["answer"]["layout"]["records"];
    // Must be fatal, because the next line reads records[0].
    ASSERT_FALSE(records.empty());
    const size_t fields = records[0]["fields"].size();
    for (const Json& record : records) EXPECT_EQ(record["fields"].size(), fields);
    // With every record the same length, this product leaves no room for leading fields, left-over
    // numbers or a record cut short. For the answer shown earlier it is 7 records of 10 fields, 70
    // numbers.
    EXPECT_EQ(records.size() * fields, ops["answer"]["numbers"].size());
    // The second record's fifth field: operation, position, dialog and confirm come before
    // duration. Its 120 carries the unit s from the field itself.
    EXPECT_EQ(ops["answer"]["layout"]["records"][1]["fields"][4],
              Json({{"name", "duration"}, {"value", 120}, {"unit", "s"}, {"quantity", "120 s"}}));
}

}  // namespace
}  // namespace kvzq::test
