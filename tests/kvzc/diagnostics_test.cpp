// SPDX-License-Identifier: MIT
// The compiler's verdict on faulty descriptions: each error with its message
// and position, warnings that let the image through, and limits that the
// packed node words set.
#include <gtest/gtest.h>

#include <string>

#include "kvzc_test_util.h"

namespace kvzc::test {
namespace {

// A faulty description, a part of the message it must give, and where: the
// line, and the text at which the column lies (its first occurrence there).
struct Expected {
    // Printed with each failure, because all rows run in one test and only this tells them apart.
    const char* name;
    // A whole description, compiled alone under the file name bad.kvz. Messages that point back to
    // an earlier place therefore contain positions such as bad.kvz:2:1, and these change when the
    // text of the row does.
    const char* text;
    // Looked for as a part of the diagnostic's message, without its file, position and severity. A
    // row may thus leave out the tail of a long message, but what it gives must match to the
    // letter.
    const char* message;
    // Counted from 1, and it must be a line that the text really has, since ColumnOf walks the
    // newlines up to it.
    int line;
    // Since the first occurrence counts, a row adds the following characters when the same text
    // stands earlier on the line: "A4 = 10" passes over "A4 = 9", and "2: 3" passes over other
    // digits. An empty string means the position just after the last character: for "key 0x0002
    // =", 12 characters long, that is column 13.
    const char* at;
};

// Works out the expected column from the row's own text, so that the tables hold no counted
// columns. The result is counted from 1, in bytes, as find counts them.
int ColumnOf(const Expected& e) {
    std::string text = e.text;
    size_t start = 0;
    for (int l = 1; l < e.line; ++l) start = text.find('\n', start) + 1;
    size_t end = text.find('\n', start);
    // The last line often has no newline, and then everything from start on belongs to it.
    std::string line =
        text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (*e.at == '\0') return static_cast<int>(line.size()) + 1;  // the end of the line
    size_t at = line.find(e.at);
    // Text that is not on the line gives -1. No diagnostic has that column, so a mistyped row
    // fails instead of passing unnoticed.
    return at == std::string::npos ? -1 : static_cast<int>(at) + 1;
}

// The first diagnostic of the given severity, formatted; empty if none.
const Diagnostic* First(const Compilation& c, Severity s) {
    // Takes the first match in the order in which the compilation lists its diagnostics. Those of
    // the other severity are passed over, so an error row may also cause warnings and the search
    // still finds the error.
    for (const Diagnostic& d : c.diags.All())
        if (d.severity == s) return &d;
    // With no match the result is a null pointer, which the caller has to test before it reads the
    // message.
    return nullptr;
}

// Checks one row of either table. Only the first diagnostic of the severity is compared, so later
// ones that follow from the same fault do not matter, but a new diagnostic that comes earlier
// makes the row fail.
void ExpectDiagnostic(const Expected& e, Severity severity) {
    auto c = CompileText(e.text, "bad.kvz");
    const Diagnostic* d = First(*c, severity);
    // A fatal assertion leaves only this function, not the test that called it: the pointer is not
    // used when null, and the loop over the table goes on with the next row. Such an assertion
    // also requires the function to return void.
    ASSERT_NE(d, nullptr) << e.name << ": no diagnostic; all:\n" << c->diags.FormatAll();
    EXPECT_NE(d->message.find(e.message), std::string::npos)
        << e.name << ": got " << c->diags.Format(*d);
    EXPECT_EQ(d->loc.line, e.line) << e.name << ": " << c->diags.Format(*d);
    EXPECT_EQ(d->loc.column, ColumnOf(e)) << e.name << ": " << c->diags.Format(*d);
    // An error must stop the image and a warning must not. For a warning row this is also the
    // check that no error came along with it, since the search above looked at warnings alone.
    EXPECT_EQ(c->ok(), severity == Severity::Warning) << e.name << "\n" << c->diags.FormatAll();
}

const Expected kErrors[] = {
    // Lexical faults.
    {"stray character", "database root\nkey 0x0002 = $", "unexpected character '$'", 2, "$"},
    {"unterminated string", "database root\nkey 0x0002 = \"abc\n", "unterminated string", 2, "\""},
    {"unknown escape", "database root\nkey 0x0002 = \"a\\qb\"", "unknown escape '\\q'", 2, "\\q"},
    {"odd hex digits", "database mnt\nkey 0x3001 = bytes <1B 5B4>",
     "odd number of hexadecimal digits", 2, "5B4"},
    {"unterminated byte string", "database mnt\nkey 0x3001 = bytes <1B", "'>' expected", 2, "<"},
    // Syntax.
    {"tree before any data base", "key 0x0002 = 1", "no data base declared", 1, "key"},
    {"unknown data base", "database printer", "unknown data base 'printer'", 1, "printer"},
    {"missing node", "database root\nkey 0x0002 =", "a node expected, found the end of the file", 2,
     ""},
    {"unclosed group", "database root\nkey 0x0002 = group { 1", "'}' expected to close the group",
     2, ""},
    {"not a case", "database root\nkey 0x0002 = switch setting 0 { 1: 2 }",
     "'case' or 'default' expected", 2, "1:"},
    {"when outside a filter", "database root\nkey 0x0002 = group { when 1 { 1 } }",
     "'when' stands only inside a filter", 2, "when"},
    {"keyword as a name", "database root\nshared group = 1", "'group' is a keyword", 2, "group"},
    {"unknown word", "database root\nkey 0x0002 = sbytes 1", "unknown word 'sbytes'", 2, "sbytes"},
    {"key beyond 16 bits", "database root\nkey 0x10002 = 1", "key 65538 is outside 0 to 65535", 2,
     "0x10002"},
    // Numbers and kinds.
    {"value too wide for the named kind", "database root\nkey 0x0002 = sbyte 1, 128",
     "value 128 does not fit sbyte (-128 to 127)", 2, "128"},
    {"negative unsigned", "database root\nkey 0x0002 = uint16 -1", "value -1 does not fit uint16",
     2, "-1"},
    {"decimal beyond 32 bits", "database root\nkey 0x0002 = 2147483648", "does not fit 32 bits", 2,
     "2147"},
    {"hexadecimal beyond 32 bits", "database root\nkey 0x0002 = 0x100000000",
     "does not fit 32 bits", 2, "0x1000"},
    {"malformed number", "database root\nkey 0x0002 = 12ab", "malformed number '12ab'", 2, "12ab"},
    {"guard beyond 16 bits", "database drv\nkey 0x1001 = filter setting 1 { when 65536 { 1 } }",
     "guard value 65536 is outside 0 to 65535", 2, "65536"},
    {"unknown computed value", "database drv\nkey 0x1001 = computed CV_PAGE",
     "unknown computed value 'CV_PAGE'", 2, "CV_PAGE"},
    // Keys and data bases.
    {"root key outside its data base", "database root\nkey 0x1001 = 1",
     "key 0x1001 is outside the Root data base (0x0001 to 0x0FFF)", 2, "0x1001"},
    {"leaf key outside its data base",
     "database root\nkeys 0x0002 = group { 0x0002 = 1 0x2001 = 2 }",
     "key 0x2001 is outside the Root data base", 2, "0x2001"},
    {"internal key outside drv", "database lm\nkeys 0x2001 = group { 0x2001 = 1 0x5003 = 2 }",
     "key 0x5003 is outside the LM data base", 2, "0x5003"},
    {"first key below the range", "database drv\nkey 0x1000 = 1",
     "key 0x1000 is outside the Drv data base", 2, "0x1000"},
    {"default key outside", "database pa\ntree answers 0x3001 = group { 1 group { 2 } }",
     "key 0x3001 is outside the PA data base", 2, "0x3001"},
    {"leaf without a key", "database root\nkeys 0x0002, 0x0004 = group { 0x0002 = 1 2 }",
     "leaf without a key", 2, "2 }"},
    {"two roots for one key", "database root\nkey 0x0002 = 1\nkey 0x0002 = 2",
     "key 0x0002 already has a root", 3, "0x0002"},
    {"key 0x5008 declared", "database drv\nkey 0x5008 = 1", "key 0x5008 enters at node 0", 2,
     "0x5008"},
    {"leaf key without a root", "database root\nkey 0x0002 = group { 1 0x0004 = 2 }",
     "key 0x0004 has no root", 2, "0x0004"},
    {"root reaches no leaf of its key", "database root\nkey 0x0002 = 1\nkeys 0x0004 = 0x0002 = 3",
     "no leaf for key 0x0004 can be reached from its root", 3, "0x0004"},
    // Names.
    {"unknown name", "database root\nkey 0x0002 = @nothing", "unknown name 'nothing'", 2, "@"},
    {"name defined twice", "database root\nshared a = 1\nkey 0x0002 = a: 2",
     "name 'a' is already defined at bad.kvz:2:1", 3, "a:"},
    {"reference cycle", "database root\nshared a answers 0x0002 = group { 1 @a }\nkey 0x0002 = @a",
     "refers to a node that contains this reference", 2, "@a"},
    // Cycles made of references alone, used or not.
    {"shared subtree that is a reference to itself", "database root\nshared a = @a",
     "'a' refers to a node that contains this reference", 2, "@a"},
    {"two unused shared references to each other", "database root\nshared a = @b\nshared b = @a",
     "'a' refers to a node that contains this reference", 3, "@a"},
    {"labelled tree that refers to its own label", "database root\nkey 0x0002 = a: @a",
     "'a' refers to a node that contains this reference", 2, "@a"},
    {"cycle of three references through labels",
     "database root\nkey 0x0002 = a: @b\nshared b = c: @d\nshared d = @a",
     "'a' refers to a node that contains this reference", 4, "@a"},
    {"reference chain that ends in a cycle",
     "database root\nkey 0x0002 = @x\nshared x = @y\nshared y = @z\nshared z = @y",
     "'y' refers to a node that contains this reference", 5, "@y"},
    // Cases.
    {"string case in a numeric switch",
     "database root\nkey 0x0002 = switch setting 0 { case \"a\": 1 }",
     "a string case stands only in a switch on a string setting", 2, "\"a\""},
    {"number case in a string switch", "database root\nkey 0x0002 = switch string 0 { case 1: 1 }",
     "a switch on a string setting takes only string cases", 2, "1:"},
    {"empty range", "database root\nkey 0x0002 = switch setting 0 { case 5..4: 1 }",
     "empty range 5..4", 2, "5..4"},
    // Side tables.
    {"component of unknown name", "database drv\ncomponent_set 0x1018 { missing }",
     "unknown node name 'missing'", 2, "missing"},
    {"component set outside drv",
     "database drv\ntree answers 0x5008 = a: 1\ncomponent_set 0x2018 { a }",
     "component set key 0x2018 is outside the Drv data base", 3, "0x2018"},
    {"block out of order", "print_modes { block c 1 { } }",
     "block c 1 out of order: block c 0 expected", 1, "block"},
    {"row names a missing block",
     "print_modes { block a 0 { } block b 0 { } block c 0 { } block d 0 { } row 1, 2, 3, 4, 5, 6 : "
     "0, 0, 1, 0 }",
     "row names block c 1, but there is 1", 1, "1, 0 }"},
    {"unknown block field", "print_modes { block a 0 { w1 5 } }", "block a has no field 'w1'", 1,
     "w1"},
    {"field given twice", "print_modes { block a 0 { w18 5 resolution 1, 2, 3, 4 } }",
     "field resolution overlaps a field already given", 1, "resolution"},
    {"table file too long", "print_modes { block a 0 { table_file \"ABCDEFGHIJKLMNOPQRSTU\" } }",
     "table file name of 21 bytes exceeds 20", 1, "table_file"},
    {"named field in an opaque block", "print_modes { block b 0 { w0 1 } }",
     "blocks b and d have no named fields", 1, "w0"},
    {"second print-mode table", "print_modes { }\nprint_modes { }", "a second print_modes table", 2,
     "print_modes"},

    // Declarations: names, values, units and derived values.
    {"name declared twice", "database drv\nsetting 28 paper\nkey 0x1001 paper",
     "'paper' is declared twice: it is already the setting 28 at bad.kvz:2:12", 3, "paper"},
    {"setting declared twice", "database drv\nsetting 28 a\nsetting 28 b",
     "setting 28 of drv is declared twice: first as 'a' at bad.kvz:2:1", 3, "setting"},
    {"key declared twice", "database drv\nkey 0x1001 a\nkey 0x1001 b",
     "key 0x1001 is declared twice: first as 'a' at bad.kvz:2:1", 3, "key"},
    {"value name twice", "database drv\nsetting 28 p { A4 = 9, A4 = 10 }",
     "value 'A4' of p is declared twice (first at bad.kvz:2:16)", 2, "A4 = 10"},
    {"value number named twice", "database drv\nsetting 28 p { A4 = 9, B = 9 }",
     "value 9 of p is already named 'A4' at bad.kvz:2:16", 2, "B = 9"},
    {"value of another setting",
     "database drv\nsetting 28 p { A4 = 9 }\nsetting 9 c { colour = 0 }\n"
     "key 0x1007 k = filter setting c { when A4 { 1 } }",
     "'A4' is a value of p (declared at bad.kvz:2:16), not of c", 4, "A4"},
    {"misspelt value",
     "database drv\nsetting 28 p { A4 = 9 }\nkey 0x1007 k = switch setting p {\n"
     "case A5: 1 }",
     "unknown value 'A5' of p (did you mean 'A4'?)", 4, "A5"},
    {"value of an undeclared setting",
     "database drv\nkey 0x1007 k = switch setting 3 { case A4: 1 }",
     "setting 3 of drv is not declared, so its values have no names", 2, "A4"},
    {"misspelt setting",
     "database drv\nsetting 28 paper_size\nkey 0x1007 k = filter setting "
     "paper_sise { }",
     "unknown setting 'paper_sise' in drv (did you mean 'paper_size'?)", 3, "paper_sise"},
    {"string setting where a number is compared",
     "database lm\nstring 1 pair_code\nkey 0x2001 k = switch setting pair_code { default: 1 }",
     "'pair_code' is the string setting 1 (declared at bad.kvz:2:10), not a setting", 3,
     "pair_code {"},
    {"key of another data base",
     "database root\nkey 0x0002 version\ndatabase drv\n"
     "key 0x1007 = version = 1",
     "unknown key 'version' in drv (it is a key of root)", 4, "version"},
    {"unit on a key with none", "database drv\nkey 0x1007 k = 21mm",
     "'21mm': key k declares no unit", 2, "21mm"},
    {"unit on an undeclared key", "database drv\nkey 0x1007 = 21mm",
     "'21mm': key 0x1007 is not declared", 2, "21mm"},
    {"unit of another dimension", "database drv\nkey 0x1001 pa unit 0.01mm = 5s, 2mm",
     "'5s': a unit of time where 0.01mm (a unit of length) is stored", 2, "5s"},
    {"conversion with a remainder", "database drv\nkey 0x1001 pa unit 0.01mm = 210.005mm, 297mm",
     "'210.005mm': 210.005mm is not a whole number of 0.01mm", 2, "210.005mm"},
    {"field unit", "database mnt\nkey 0x3001 ops fields each op, duration in s = 1, 2.5s",
     "2.5s is not a whole number of s", 2, "2.5s"},
    {"field without a unit", "database mnt\nkey 0x3001 ops fields op, duration in s = 1mm, 2s",
     "'1mm': key ops declares no unit for this field", 2, "1mm"},
    {"fraction without a unit", "database drv\nkey 0x1001 pa unit 0.01mm = 2.5",
     "a number with a fraction needs a unit: '2.5'", 2, "2.5"},
    {"unknown unit", "database drv\nkey 0x1001 pa unit furlong", "unknown unit 'furlong'", 2,
     "furlong"},
    {"no unit on a string setting", "database lm\nstring 1 pc unit mm",
     "a string setting has no unit", 2, "unit"},
    {"unknown field type", "database drv\nkey 0x1046 t fields a: u12", "unknown field type 'u12'",
     2, "u12"},
    {"characters beyond ASCII in data", "database root\nkey 0x0002 = \"210 \xC3\x97 297\"",
     "characters beyond ASCII in a string that the image stores", 2, "\""},
    {"malformed UTF-8 in a label", "database drv\nsetting 28 p \"\xC3(\"",
     "character 0xC3 in a string", 2, "\xC3"},
    {"derivation without its source", "database drv\nkey 0x1033 = page_length of 0x1001",
     "page_length of 0x1001: no leaf of 0x1001 stands in this group or around it", 2,
     "page_length"},
    {"derivation from a leaf of one number",
     "database drv\nkeys 0x1001, 0x5008 = group {\n"
     "0x1001 = 5\n0x5008 = page_command of 0x1001 }",
     "must answer two numbers, the printable width and length", 4, "page_command"},
    {"stored value contradicting its derivation",
     "database drv\nkeys 0x1001, 0x1033 = group {\n0x1001 = 20320, 29700\n"
     "0x1033 = 701 as page_length of 0x1001 }",
     "the stored value contradicts its derivation: page_length of 0x1001 (20320, 29700 at "
     "bad.kvz:3:10) is 702",
     4, "701"},
    {"misspelt derivation",
     "database drv\nkeys 0x1001, 0x1033 = group {\n0x1001 = 1, 2\n"
     "0x1033 = page_lenght of 0x1001 }",
     "unknown derivation 'page_lenght' (did you mean 'page_length'?)", 4, "page_lenght"},
    // The model's rules: dead, wrong or unreachable parts.
    {"repeated guard",
     "database drv\nkey 0x1001 = filter setting 28 { when 9 { 1 }\nwhen 9 { 2 } }",
     "guard 9 repeats the guard at bad.kvz:2:34: write one group for each value", 3, "when"},
    {"key twice in one group", "database root\nkey 0x0002 = group { 1\n  2 }",
     "key 0x0002 is answered already by the leaf at bad.kvz:2:22: this leaf is never reached", 3,
     "2"},
    {"key three times under one case",
     "database root\nkey 0x0002 = switch setting 0 { case 1: group { 1 2 3 } }",
     "this leaf and 1 more after it are never reached", 2, "2 3"},
    {"setting beyond the working copy",
     "database drv\nkey 0x1001 = switch setting 152 { default: 1 }",
     "setting 152 lies beyond the 106 settings of the Drv working copy: the library would answer "
     "DB_NO_SETTING",
     2, "152"},
    {"computed value reading beyond the working copy", "database root\nkey 0x0002 = computed 3",
     "setting 25 lies beyond the 1 settings of the Root working copy", 2, "computed"},
    {"case value not declared",
     "database drv\nsetting 52 margins { borderless = 5 }\n"
     "key 0x1001 = switch setting margins { case 4: 1 }",
     "case 4 is not a value of margins (borderless = 5)", 3, "4:"},
    {"guard value not declared",
     "database drv\nsetting 28 p { A4 = 9 }\nkey 0x1001 = filter setting p { when 7 { 1 } }",
     "guard: 7 is not a value of p (A4 = 9)", 3, "when"},
    {"string case not declared",
     "database lm\nstring 1 pair_code { black_colour = \"BK,VC\" }\n"
     "key 0x2001 = switch string pair_code { case \"XX\": 1 }",
     "case \"XX\" is not a value of pair_code", 3, "\"XX\""},
    {"list key with an undeclared item", "database drv\nsetting 28 p { A4 = 9 }\nkey 0x1011 = 9, 3",
     "key 0x1011 lists the values of p: 3 is not a value of p", 3, "3"},
    {"item list with an undeclared item",
     "database drv\nsetting 28 p { A4 = 9 }\nitem_list 28 { 9: 1, 3: 2 }",
     "item 3 of item list 28: 3 is not a value of p", 3, "3:"},
    {"guard no context reaches",
     "database drv\nkey 0x1001 = filter setting 28 { when 9 { filter setting 28 { when 11 { 1 } } "
     "} }",
     "no context reaches this node: setting 28 is 9 here (bad.kvz:2:34), never 11", 2, "when 11"},
    {"case after the default took its value",
     "database drv\nkey 0x1001 = switch setting 52 { case 5: 1 default: switch setting 52 {\n"
     "case 5: 2 default: 3 } }",
     "no context reaches this node: setting 52 cannot be 5 here (bad.kvz:2:39)", 3, "2"},
    {"default after its case took the value",
     "database drv\nkey 0x1001 = switch setting 52 { case 5: switch setting 52 {\n"
     "case 5: 1 default: 2 } }",
     "setting 52 is 5 here (bad.kvz:2:39), which the case at bad.kvz:3:6 takes", 3, "2"},
    // Content rules ('check').
    {"check of an unknown key", "database drv\nsetting 28 p { A4 = 9 }\ncheck nosuch lists every p",
     "check: unknown key 'nosuch' in drv", 3, "nosuch"},
    {"check over a setting with open values",
     "database drv\nsetting 28 p { A4 = 9 ... }\nkey 0x1011 l = 9\ncheck l lists every p",
     "check: p must name all its values for the rule to range over them", 4, "p"},
    {"check whose second way is not the first turned round",
     "database drv\nsetting 0 c { a = 0, b = 1 }\nsetting 5 m\nsetting 28 p { A4 = 9 }\n"
     "key 0x1022 l = 1\ncheck l both ways: c = a lists p by m,\n  c = b lists p by m",
     "check: the second way must list m by p, the first way turned round", 7, "p by"},
    {"check without its form", "database drv\nkey 0x1022 l = 1\ncheck l covers p",
     "'lists' or 'both ways' expected after the checked key, found 'covers'", 3, "covers"},
    // Suggestions for what was probably meant.
    {"misspelt declaration word", "database root\nkee 0x0002 = 1",
     "found 'kee' (did you mean 'key'?)", 2, "kee"},
    {"misspelt node word", "database root\nkey 0x0002 = grup { 1 }",
     "unknown word 'grup' (did you mean 'group'?)", 2, "grup"},
    {"misspelt computed value", "database drv\nkey 0x1032 = computed CV_PRINT_AREO",
     "unknown computed value 'CV_PRINT_AREO' (did you mean 'CV_PRINT_AREA'", 2, "CV_PRINT_AREO"},
    {"misspelt selector", "database root\nkey 0x0002 = switch setings 0 { default: 1 }",
     "found 'setings' (did you mean 'setting'?)", 2, "setings"},
    {"misspelt reference", "database root\nshared paper = 1\nkey 0x0002 = @papr",
     "unknown name 'papr' (did you mean 'paper'?)", 3, "@papr"},
    {"bytes checked as numbers",
     "database drv\nkeys 0x1001, 0x5008 = group {\n0x1001 = 1, 2\n"
     "0x5008 = 5 as page_command of 0x1001 }",
     "page_command is a byte string", 4, "5 as"},
};

TEST(KvzcErrors, EachFaultGivesItsMessageAtItsPosition) {
    // Each row is compiled by itself, so nothing declared in one is known in another, and the rows
    // may stand in any order.
    for (const Expected& e : kErrors) ExpectDiagnostic(e, Severity::Error);
}

// A case is dead when the earlier cases together take all its values, whatever their order: 1..4,
// 6 and 5 cover 2..6, and 7..9, 1..3 and 4..6 cover 2..8, though no single one of them does. With
// the mask 0xF00 a setting can only yield bits inside it, and 0x1B00 also has the bit 0x1000, so
// it can never be equal. Repeated guards and repeated leaves are errors instead and stand in the
// table above.
const Expected kWarnings[] = {
    {"case after the default",
     "database root\nkey 0x0002 = switch setting 0 { default: 1 case 2: 3 }",
     "case can never be chosen: it follows the default case", 2, "2: 3"},
    {"value taken twice",
     "database root\nkey 0x0002 = switch setting 0 { case 1: 1 case 2: 2 case 1: 3 }",
     "case 1 can never be chosen: earlier cases already take this value", 2, "1: 3"},
    {"value inside an earlier range",
     "database root\nkey 0x0002 = switch setting 0 { case 1..9: 1 case 5: 2 }",
     "case 5 can never be chosen", 2, "5:"},
    {"range covered by earlier cases",
     "database root\nkey 0x0002 = switch setting 0 { case 1..4: 1 case 6: 2 case 5: 3 case 2..6: 4 "
     "}",
     "case range 2..6 can never be chosen", 2, "2..6"},
    {"range covered by adjacent earlier ranges given out of order",
     "database root\nkey 0x0002 = switch setting 0 { case 7..9: 1 case 1..3: 2 case 4..6: 3 "
     "case 2..8: 4 }",
     "case range 2..8 can never be chosen", 2, "2..8"},
    {"string taken twice",
     "database root\nkey 0x0002 = switch string 0 { case \"a\": 1 case \"a\": 2 }",
     "case \"a\" can never be chosen", 2, "\"a\": 2"},
    {"bits outside the mask",
     "database lm\nkey 0x2001 = switch setting 2 mask 0xF00 { case 0x1B00: 1 }",
     "case 0x1B00 can never be chosen: it has bits outside the mask 0xF00", 2, "0x1B00"},
    {"unused shared subtree", "database root\nshared spare = 0x0002 = 1\nkey 0x0002 = 2",
     "shared subtree 'spare' is never used", 2, "shared"},
    {"leaf hidden from its key's root",
     "database root\nkey 0x0002 = 1\nkeys 0x0004 = group { 0x0004 = 1 0x0002 = 9 }",
     "this leaf for key 0x0002 cannot be reached from the key's root", 3, "0x0002"},
    {"component that never answers",
     "database drv\ntree answers 0x5008 = group { a: group { } 1 }\ncomponent_set 0x1018 { a }",
     "component holds no leaf for key 0x5008", 3, "a }"},
    {"print-mode row that is never chosen",
     "print_modes { block a 0 { } block b 0 { } block c 0 { } block d 0 { }\n"
     "row 1, 2, 3, 4, 5, 6 : 0, 0, 0, 0\nrow 1, 2, 3, 4, 5, 6 : 0, 0, 0, 0 }",
     "row can never be chosen: the row at bad.kvz:2:1 has the same match values", 3, "row"},
    {"printer-data switch without value names",
     "database drv\nkey 0x1001 = switch printer 2 { default: 1 }",
     "printer-data switch without key 0x0008", 2, "switch"},
    {"value-name number that key 8 lacks",
     "database root\nkey 0x0008 = switch setting 0 { case 1: \"VtqA\" case 3: \"VtqC\" }\n"
     "database drv\nkey 0x1001 = group { switch printer 3 { default: 1 } switch printer 2 { "
     "default: 2 } }",
     "value-name number 2 is not listed by key 0x0008", 4, "switch printer 2"},
    {"item list id twice", "item_list 4 { 4: 1 }\nitem_list 4 { 6: 2 }",
     "item list 4 is never used", 2, "item_list"},
};

TEST(KvzcWarnings, NeverChosenCasesAndUnusedNamesAreWarnedAndTheImageIsBuilt) {
    // The severity passed here also turns round the check of ok(): these descriptions are odd but
    // must still give an image.
    for (const Expected& e : kWarnings) ExpectDiagnostic(e, Severity::Warning);
}

TEST(KvzcErrors, FormatNamesFileLineAndColumn) {
    // The name given here appears unchanged, directory included, at the head of the message.
    // Column 20 is the 3 of 300: "key 0x0002 = sbyte " takes up 19 characters.
    auto c = CompileText("database root\nkey 0x0002 = sbyte 300", "data/root.kvz");
    ASSERT_FALSE(c->ok());
    // Compared as a whole, unlike the rows of the tables, so this also fixes the separators, the
    // word "error", the closing newline and the fact that there is just one diagnostic.
    EXPECT_EQ(c->diags.FormatAll(),
              "data/root.kvz:2:20: error: value 300 does not fit sbyte (-128 to 127)\n");
}

TEST(KvzcErrors, ParsingGoesOnAtTheNextDeclaration) {
    auto c = CompileText(
        "database root\nkey 0x0002 = group { 1 2 \nkey 0x0004 = sbyte 999\nkey 0x0005 = 1 1\n"
        "key 0x0006 = 1");
    EXPECT_EQ(c->diags.FormatAll(),
              "test.kvz:3:1: error: a node expected, found 'key'\n"
              "test.kvz:3:20: error: value 999 does not fit sbyte (-128 to 127)\n"
              "test.kvz:4:16: error: a declaration expected (database, setting, string, key, "
              "keys, tree, shared, check, item_list, component_set, print_modes), found number "
              "1\n");
}

// One run reports the faults of every pass, in the order of the text, and
// stays silent about what a declaration that did not parse would have
// declared (its labels, shared names and keys).
TEST(KvzcErrors, EveryPassReportsItsFaultsInOneRun) {
    auto c = CompileText(
        "database drv\n"
        "shared a4 answers 0x1001 = group { 21000, \n"  // syntax: the group is not closed
        "key 0x1003 = filter setting paper_sise { }\n"  // names: no such setting
        "setting 28 paper_size\n"
        "keys 0x1001, 0x1002 = group { @a4\n"  // a4 is lost with its declaration
        "  @nowhere }\n"                       // resolution: no such name
        "key 0x1004 = 5mm\n");                 // units: key without a unit
    EXPECT_EQ(c->diags.FormatAll(),
              "test.kvz:3:1: error: a number expected for value, found 'key'\n"
              "test.kvz:3:29: error: unknown setting 'paper_sise' in drv (did you mean "
              "'paper_size'?)\n"
              "test.kvz:6:3: error: unknown name 'nowhere'\n"
              "test.kvz:7:14: error: '5mm': key 0x1004 is not declared, so it has no unit\n");
}

TEST(KvzcErrors, TheCommandLineShowsTheLineAndACaret) {
    auto c = CompileText("database root\n\tkey 0x0002 = 1 $\n", "bad.kvz");
    // The tab counts as one column, which puts the '$' in column 17. The caret's line copies the
    // tab instead of replacing it by a blank, so the caret stands below the character at whatever
    // width a terminal shows tabs.
    EXPECT_EQ(c->diags.FormatAll(/*withSource=*/true),
              "bad.kvz:2:17: error: unexpected character '$'\n"
              "    2 | \tkey 0x0002 = 1 $\n"
              "      | \t               ^\n");
    // A default location names no place in any source, so there is no line to show and the excerpt
    // is empty.
    EXPECT_EQ(c->diags.Excerpt(SrcLoc{}), "");
}

// The command line's excerpts come from one table of line starts per file:
// each message of several files, on a first, a CRLF and a last line without
// its newline, shows the line that Excerpt alone shows.
TEST(KvzcErrors, EveryMessageOfSeveralFilesShowsItsOwnLine) {
    auto c = Compile({{"a.kvz", "database root\r\nkey 0x0002 = 1 $\r\n\nkey 0x0003 = 2 $"},
                      {"b.kvz", "$ database root\nkey 0x0004 = 3 $\n"}});
    std::string expected;
    for (const Diagnostic* d : c->diags.Sorted())
        expected += c->diags.Format(*d) + "\n" + c->diags.Excerpt(d->loc);
    EXPECT_EQ(c->diags.Sorted().size(), 4u);
    EXPECT_EQ(c->diags.FormatAll(/*withSource=*/true), expected);
    EXPECT_NE(expected.find("    4 | key 0x0003 = 2 $\n"), std::string::npos) << expected;
    EXPECT_NE(expected.find("    1 | $ database root\n"), std::string::npos) << expected;
}

TEST(KvzcErrors, DiagnosticsNameTheFileOfSeveralOnes) {
    auto c = Compile({{"a.kvz", "database root\nkey 0x0002 = 1\n"},
                      {"b.kvz", "database root\n\nkey 0x0002 = 2\n"}});
    EXPECT_NE(c->diags.FormatAll().find(
                  "b.kvz:3:5: error: key 0x0002 already has a root, declared at a.kvz:2:5"),
              std::string::npos)
        << c->diags.FormatAll();
}

// The limits of the packed words: counts of 16 bits, operands of 24 bits.
TEST(KvzcLimits, CountsBeyondSixteenBitsAreErrors) {
    std::string many;
    // The loop adds 65536 elements and the line after it one more, which makes the 65537 of the
    // message. The comma after each number is what keeps them in one leaf.
    for (int i = 0; i < 65536; ++i) many += "1,";
    many += "1";
    auto leaf = CompileText("database root\nkey 0x0002 = " + many);
    EXPECT_NE(leaf->diags.FormatAll().find("leaf of 65537 elements exceeds the limit of 65535"),
              std::string::npos);

    std::string children;
    // The children are empty groups because 65536 leaves for one key would be repeated answers, a
    // fault of another kind. At 65536 the count is the first that 16 bits cannot hold.
    for (int i = 0; i < 65536; ++i) children += "group { } ";
    auto group = CompileText("database root\nkey 0x0002 = group { " + children + "}");
    // Searched for as a part, since a group without any leaf may draw other messages as well. The
    // position is that of the outer group, not of the child that went over the limit.
    EXPECT_NE(group->diags.FormatAll().find(
                  "test.kvz:2:14: error: group of 65536 children exceeds the limit"),
              std::string::npos)
        << group->diags.FormatAll().substr(0, 200);

    std::string exact;
    // One fewer than the limit here, and the last "1" below brings the leaf to exactly 65535
    // elements, which must still compile. Together with the 65537 above this keeps the limit from
    // being set too low.
    for (int i = 0; i < 65534; ++i) exact += "1,";
    EXPECT_TRUE(CompileText("database root\nkey 0x0002 = " + exact + "1")->ok());
}

TEST(KvzcLimits, AnOperandBeyondItsBitsIsADiagnosticNotATruncation) {
    // With the largest operand lowered, a small image meets the limit that
    // 24 bits set for a real one.
    const std::string text =
        "database mnt\n"
        "keys 0x3001, 0x3002 = group {\n"
        "    0x3001 = bytes <00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F>\n"
        "    0x3002 = bytes <10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F>\n"
        "}\n";
    // The first byte string fills the offsets 0 to 15, so the second begins at 16, beyond the
    // lowered limit of 10. The error points at the second leaf, whose operand is the one that does
    // not fit. As the whole text is compared, nothing else in this image may go beyond 10, so a
    // change to the description has to keep its other operands small.
    auto pool = Compile({{"pool.kvz", text}}, LayoutLimits{10});
    EXPECT_EQ(pool->diags.FormatAll(),
              "pool.kvz:4:14: error: operand exceeds 24 bits: BytePool offset 16 is beyond 10\n");

    const std::string four =
        "database root\nkeys 0x0002, 0x0003, 0x0004, 0x0005 = group { 0x0002 = 1 0x0003 = 2 "
        "0x0004 = 3 0x0005 = 4 }";
    // The group and its four leaves are five nodes. The message speaks of index 5, so they do not
    // start at 0, and the last one lies just beyond the limit of 4. The text still says 24 bits,
    // because that is the limit which the lowered number stands in for.
    auto nodes = Compile({{"nodes.kvz", four}}, LayoutLimits{4});
    EXPECT_NE(
        nodes->diags.FormatAll().find("error: operand exceeds 24 bits: node index 5 is beyond 4"),
        std::string::npos)
        << nodes->diags.FormatAll();
    // The counterpart that must pass: with one leaf fewer and a limit one higher, all operands
    // fit. Without it, a check that refused every image under a lowered limit would go unnoticed.
    EXPECT_TRUE(Compile({{"fits.kvz",
                          "database root\nkeys 0x0002, 0x0003, 0x0004 = group { "
                          "0x0002 = 1 0x0003 = 2 0x0004 = 3 }"}},
                        LayoutLimits{5})
                    ->ok());
}

}  // namespace
}  // namespace kvzc::test
