// SPDX-License-Identifier: MIT
// kvzq's model of the declarations beside the image, on a small document of
// its own: lookups by index, number and name in each data base (Drv and
// internal one scope), the closest names, quantities in their units, the
// documents it refuses; and what it does with them: requests written in
// names, keys by name, answers in units and by record layout, item names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvzq.h"

namespace kvzq::test {
namespace {

const char* const kDocument = R"json({
  "format": 1,
  "units": [
    {"name": "0.01mm", "dimension": "length", "symbol": "mm", "divisor": 100},
    {"name": "0.1mm", "dimension": "length", "symbol": "mm", "divisor": 10},
    {"name": "1/60in", "dimension": "length", "symbol": "in", "divisor": 60},
    {"name": "1/360in", "dimension": "length", "symbol": "in", "divisor": 360},
    {"name": "s", "dimension": "time", "symbol": "s", "divisor": 1}
  ],
  "dataBases": [
    {"name": "root",
     "settings": [{"index": 0, "name": "value_name_number", "meaning": "the value-name number",
                   "unit": null, "source": "data/root.kvz:14:1",
                   "values": [{"name": "silent_time", "value": 154, "label": null,
                               "source": "data/root.kvz:15:5"}]}],
     "strings": [],
     "keys": [{"key": 2, "name": "version", "meaning": "the version text", "unit": null,
               "source": "data/root.kvz:20:1", "layout": null}]},
    {"name": "drv",
     "settings": [
       {"index": 28, "name": "paper_size", "meaning": "the paper size", "unit": null,
        "source": "data/drv.kvz:40:1",
        "values": [{"name": "A5", "value": 11, "label": "A5 (148 × 210 mm)", "source": "s"},
                   {"name": "A4", "value": 9, "label": "A4 (210 × 297 mm)", "source": "s"},
                   {"name": "A4_rotated", "value": 77, "label": "A4 rotated", "source": "s"},
                   {"name": "user_defined", "value": 256, "label": "User-defined size",
                    "source": "s"}]},
       {"index": 52, "name": "margins", "meaning": "the margin mode", "unit": null,
        "source": "data/drv.kvz:50:1",
        "values": [{"name": "borderless", "value": 5, "label": "Borderless", "source": "s"}]},
       {"index": 8, "name": "quality", "meaning": "the print quality", "unit": null,
        "source": "data/drv.kvz:60:1",
        "values": [{"name": "draft", "value": 1, "label": "Draft", "source": "s"},
                   {"name": "fine", "value": -2, "label": "Fine", "source": "s"}]},
       {"index": 96, "name": "custom_width", "meaning": "the user-defined width",
        "unit": "0.01mm", "source": "data/drv.kvz:70:1", "values": []}
     ],
     "strings": [{"index": 1, "name": "pair_code", "meaning": "the pair code", "source": "p",
                  "values": [{"name": "black_colour", "value": "BK,VC",
                              "label": "black and colour", "source": "p"}]}],
     "keys": [
       {"key": 4097, "name": "printable_area", "meaning": "the printable width and length",
        "unit": "0.01mm", "source": "data/drv.kvz:100:1",
        "layout": {"fields": [{"name": "width", "unit": "0.01mm", "type": null},
                              {"name": "length", "unit": "0.01mm", "type": null}],
                   "each": []}},
       {"key": 4147, "name": "page_length", "meaning": "the paper length", "unit": "1/60in",
        "source": "data/drv.kvz:110:1", "layout": null},
       {"key": 4113, "name": "paper_sizes", "meaning": "the paper sizes", "unit": null,
        "source": "data/drv.kvz:120:1", "layout": null},
       {"key": 4150, "name": "sheet_header", "meaning": "a header of bytes", "unit": "0.1mm",
        "source": "data/drv.kvz:130:1",
        "layout": {"fields": [{"name": "width", "unit": "0.1mm", "type": "u16"},
                              {"name": "tag", "unit": null, "type": "be16"}],
                   "each": [{"name": "code", "unit": null, "type": "i8"}]}}
     ]},
    {"name": "lm", "settings": [], "strings": [], "keys": []},
    {"name": "mnt", "settings": [], "strings": [],
     "keys": [{"key": 12289, "name": "operations", "meaning": "the maintenance operations",
               "unit": null, "source": "data/mnt.kvz:19:1",
               "layout": {"fields": [],
                          "each": [{"name": "operation", "unit": null, "type": null},
                                   {"name": "duration", "unit": "s", "type": null},
                                   {"name": "command", "unit": null, "type": null}]}}]},
    {"name": "pa", "settings": [], "strings": [], "keys": []},
    {"name": "sm", "settings": [], "strings": [],
     "keys": [{"key": 24577, "name": "status_line", "meaning": "the status line", "unit": null,
               "source": "data/sm.kvz:26:1",
               "layout": {"fields": [{"name": "zero", "unit": null, "type": null},
                                     {"name": "icon", "unit": null, "type": null},
                                     {"name": "message", "unit": null, "type": null}],
                          "each": []}}]},
    {"name": "internal", "settings": [], "strings": [],
     "keys": [{"key": 20494, "name": "item_name_number", "meaning": "an item's name number",
               "unit": null, "source": "data/drv.kvz:200:1", "layout": null}]}
  ]
})json";

// The model is parsed on the first call and kept until the program ends, so pointers that the
// tests take into it stay valid from one test to the next. A refused document is reported once, in
// whichever test calls first. After that the same empty Metadata is handed out, and later tests
// see it without the parse error being repeated.
const Metadata& Fixture() {
    static const Metadata m = [] {
        std::string error;
        std::optional<Metadata> parsed = Metadata::Parse(kDocument, &error);
        // ADD_FAILURE is used because a fatal ASSERT macro returns without a value, which a lambda
        // that must return a Metadata cannot do.
        if (!parsed) ADD_FAILURE() << "the fixture is refused: " << error;
        return parsed ? std::move(*parsed) : Metadata{};
    }();
    return m;
}

TEST(KvzqMetadata, LooksUpSettingsValuesAndKeysPerDataBase) {
    const Metadata& m = Fixture();
    struct SettingCase {
        const char* db;
        uint32_t index;
        const char* name;  // nullptr: not declared there
    };
    // The document gives internal no settings of its own, so finding 28 there shows that the
    // lookup reaches drv's. Root and drv do not share: root lacks 28 and drv lacks Root's 0. An
    // unknown data base name gives a null pointer like an undeclared index does.
    const SettingCase settings[] = {
        {"drv", 28, "paper_size"},
        {"drv", 52, "margins"},
        {"internal", 28, "paper_size"},
        {"root", 0, "value_name_number"},
        {"root", 28, nullptr},
        {"lm", 28, nullptr},
        {"drv", 0, nullptr},
        {"bogus", 28, nullptr},
    };
    for (const SettingCase& c : settings) {
        SCOPED_TRACE(std::string(c.db) + " " + std::to_string(c.index));
        const SettingMeta* s = m.Setting(c.db, c.index);
        // Compares whether a setting was found with whether one was expected, and ends the test on
        // a mismatch. Past the next line both s and c.name are therefore known to be non-null,
        // which the name comparison and the string_view built from c.name rely on.
        ASSERT_EQ(s != nullptr, c.name != nullptr);
        if (s == nullptr) continue;
        EXPECT_EQ(s->name, c.name);
        // Compares pointers, not contents: the lookup by name and the lookup by index must hand
        // back the same SettingMeta object.
        EXPECT_EQ(m.Setting(c.db, std::string_view(c.name)), s);
    }
    EXPECT_EQ(m.Setting("drv", std::string_view("Paper_Size")), nullptr);  // names are exact

    // Dereferenced without a check because the first row of the table above has already
    // established that drv declares setting 28; had it not, the ASSERT would have ended the test
    // there.
    const SettingMeta& paper = *m.Setting("drv", 28);
    EXPECT_EQ(ValueByName(paper, "A4")->value, 9);
    EXPECT_EQ(ValueByName(paper, "A4")->label, "A4 (210 × 297 mm)");
    EXPECT_EQ(ValueByNumber(paper, 77)->name, "A4_rotated");
    EXPECT_EQ(ValueByName(paper, "a4"), nullptr);
    // Numbers match exactly. 10 lies between the declared 9 (A4) and 11 (A5) and finds neither.
    EXPECT_EQ(ValueByNumber(paper, 10), nullptr);
    EXPECT_EQ(ValueByNumber(*m.Setting("drv", 8), -2)->name, "fine");
    // A value without a label is labelled by its name.
    EXPECT_EQ(ValueByNumber(*m.Setting("root", 0), 154)->label, "silent_time");
    EXPECT_EQ(m.Setting("drv", 96)->unit, "0.01mm");

    const StringMeta* pair = m.String("drv", std::string_view("pair_code"));
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(m.String("drv", 1), pair);
    EXPECT_EQ(StringValueByName(*pair, "black_colour")->value, "BK,VC");
    EXPECT_EQ(StringValueByText(*pair, "BK,VC")->name, "black_colour");
    // The text is compared as a whole, so BK, the first part of BK,VC, finds nothing.
    EXPECT_EQ(StringValueByText(*pair, "BK"), nullptr);

    // Keys by number (the upper bits ignored) and by name; internal keys in
    // the Drv scope and Drv keys in the internal one.
    EXPECT_EQ(m.Key("drv", 0x1001)->name, "printable_area");
    // The document writes its keys in decimal: 4097 there is 0x1001 here. 0x00011001 has bit 16
    // set as well; with that bit dropped it is 0x1001 again and finds the same key.
    EXPECT_EQ(m.Key("drv", 0x00011001)->name, "printable_area");
    EXPECT_EQ(m.Key("drv", std::string_view("item_name_number"))->key, 0x500Eu);
    EXPECT_EQ(m.Key("internal", std::string_view("printable_area"))->key, 0x1001u);
    EXPECT_EQ(m.Key("root", 0x1001), nullptr);
    EXPECT_EQ(m.Key("mnt", 0x3001)->layout->each.size(), 3u);
    EXPECT_EQ(m.Key("mnt", 0x3001)->layout->each[1].unit, "s");
    EXPECT_FALSE(m.Key("drv", 0x1033)->layout.has_value());
    // The result names the data base that declares the key, not every scope it can be reached
    // from. printable_area was found from internal just above, yet drv alone is listed, and
    // item_name_number lists internal although drv finds it too.
    EXPECT_EQ(m.DataBasesWithKey("printable_area"), std::vector<std::string>{"drv"});
    EXPECT_EQ(m.DataBasesWithKey("item_name_number"), std::vector<std::string>{"internal"});
    EXPECT_TRUE(m.DataBasesWithKey("nothing").empty());

    EXPECT_EQ(m.Unit("1/60in")->divisor, 60);
    EXPECT_EQ(m.Unit("1/60in")->symbol, "in");
    EXPECT_EQ(m.Unit("furlong"), nullptr);
}

TEST(KvzqMetadata, SuggestsTheClosestNames) {
    const std::vector<std::string> settings = {"paper_size", "paper_source", "margins",
                                               "media",      "quality",      "colour_mode"};
    const std::vector<std::string> values = {"A5", "A4", "A4_rotated", "A3", "B5", "Letter"};
    const std::vector<std::string> keys = {"printable_area", "printable_offset", "sheet_size",
                                           "page_length"};
    struct Case {
        const char* wanted;
        const std::vector<std::string>* names;
        std::vector<std::string> expected;
    };
    // The order of the expected names matters as much as their choice. For a4, A4 comes first
    // because it differs in letter case alone; A5 and A3 are each one character away and follow in
    // the order of the list. For printable_ofset the name one letter away precedes the more
    // distant printable_area. A single x gets no suggestion, although the two-letter names are
    // just two edits from it.
    const Case cases[] = {
        {"paper_sise", &settings, {"paper_size"}},
        {"papersize", &settings, {"paper_size"}},
        {"margin", &settings, {"margins"}},
        {"colour", &settings, {"colour_mode"}},  // a name it begins
        {"a4", &values, {"A4", "A5", "A3"}},     // letter case aside, at most three
        {"A44", &values, {"A4"}},
        {"Leter", &values, {"Letter"}},
        {"print", &keys, {"printable_area", "printable_offset"}},
        {"printable_are", &keys, {"printable_area"}},
        {"printable_ofset", &keys, {"printable_offset", "printable_area"}},
        {"zzzzzz", &settings, {}},
        {"", &settings, {}},
        {"x", &values, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wanted);
        EXPECT_EQ(ClosestNames(c.wanted, *c.names), c.expected);
    }
    // The limit has to apply after ranking. A5 stands before A4 in the list, so cutting the list
    // off at the first match would give the wrong name.
    EXPECT_EQ(ClosestNames("a4", values, 1), std::vector<std::string>{"A4"});
}

TEST(KvzqMetadata, QuantitiesTakeOneDecimalPerPowerOfTenOfTheDivisor) {
    const Metadata& m = Fixture();
    struct Case {
        int64_t number;
        const char* unit;
        const char* expected;
    };
    // The number of decimals is the smallest whose power of ten reaches the divisor: 1 needs none,
    // 10 one, 60 and 100 two, 360 three. So 703 in sixtieths is 11.7166..., shown as 11.72. The
    // sign has to survive a whole part of zero: -1 / 100 is 0 in integer division, which carries
    // no sign, yet the text must read -0.01. The ends of the signed 32-bit range are included
    // because -2147483648 cannot be negated in 32 bits.
    const Case quantities[] = {
        {20320, "0.01mm", "203.20 mm"},
        {28900, "0.01mm", "289.00 mm"},
        {-350, "0.01mm", "-3.50 mm"},
        {-1, "0.01mm", "-0.01 mm"},
        {0, "0.01mm", "0.00 mm"},
        {702, "1/60in", "11.70 in"},
        {703, "1/60in", "11.72 in"},
        {1, "1/60in", "0.02 in"},
        {-1, "1/60in", "-0.02 in"},
        {60, "1/60in", "1.00 in"},
        {1, "1/360in", "0.003 in"},
        {2147483647, "1/360in", "5965232.353 in"},
        {5, "0.1mm", "0.5 mm"},
        {-2147483648, "0.1mm", "-214748364.8 mm"},
        {60, "s", "60 s"},
        {-3, "s", "-3 s"},
    };
    for (const Case& c : quantities) {
        SCOPED_TRACE(std::to_string(c.number) + " " + c.unit);
        EXPECT_EQ(FormatQuantity(c.number, *m.Unit(c.unit)), c.expected);
    }
    // Halves round away from zero.
    EXPECT_EQ(FormatMagnitude(1, 40), "0.03");
    // 1/40 is 0.025, an exact half at two decimals. It becomes 0.03, and the negative mirrors it
    // as -0.03 instead of rounding up to -0.02.
    EXPECT_EQ(FormatMagnitude(-1, 40), "-0.03");
    EXPECT_EQ(FormatMagnitude(-1, 300), "-0.003");
    EXPECT_EQ(FormatMagnitude(-1, 3000), "-0.0003");
    EXPECT_EQ(FormatMagnitude(-1, 30000), "-0.00003");  // a unit's smallest step shows
    // The largest unsigned 32-bit number must keep its value; squeezed into a signed 32-bit type
    // it would turn into -1.
    EXPECT_EQ(FormatMagnitude(4294967295, 100), "42949672.95");
    // Width is counted in characters, not bytes. The multiplication sign takes two bytes in UTF-8,
    // so the string is 18 bytes long but 17 columns wide, and table columns padded by byte count
    // would drift by one.
    EXPECT_EQ(DisplayWidth("A4 (210 × 297 mm)"), 17u);
}

TEST(KvzqMetadata, RefusesAMalformedDocument) {
    // Each case changes one thing in a small document that is well formed.
    const std::string units =
        R"("units": [{"name": "0.01mm", "dimension": "length", "symbol": "mm", "divisor": 100}])";
    // drv is placed inside the drv data base's object, after its name. more goes behind that
    // object's closing brace, so a further data base passed there has to begin with a comma.
    auto document = [&](const std::string& drv, const std::string& more = "") {
        return R"({"format": 1, )" + units + R"(, "dataBases": [{"name": "drv", )" + drv + "}" +
               more + "]}";
    };
    const std::string empty = R"("settings": [], "strings": [], "keys": [])";
    auto key = [](const std::string& k) {
        return R"("settings": [], "strings": [], "keys": [)" + k + "]";
    };
    auto setting = [](const std::string& s) {
        return R"("settings": [)" + s + R"(], "strings": [], "keys": [])";
    };
    const std::string paper =
        R"({"index": 28, "name": "paper_size", "meaning": "m", "unit": null, "values": []})";
    {
        // The control for all the cases below: the empty data base and the one with a single
        // setting have to parse, or a refusal later could come from the shared frame instead of
        // the one thing that was changed.
        std::string error;
        ASSERT_TRUE(Metadata::Parse(document(empty), &error)) << error;
        ASSERT_TRUE(Metadata::Parse(document(setting(paper)), &error)) << error;
    }
    struct Case {
        std::string text, fault;
    };
    // The fault is a piece of the message, often the path to the offending member with positions
    // counted from 0. The paper setting given twice repeats both index and name, and the index is
    // what gets reported; the next case moves the index to 29 so that the name check is reached.
    // 4294967296 is 2 to the power 32, one more than 32 bits can hold. The keys of the last case
    // carry no unit, layout or source, and the repeated name is still the fault expected.
    const Case cases[] = {
        {"", "not JSON"},
        {"{\"format\": 1,", "not JSON"},
        {"[]", "the document: is not an object"},
        {R"({"format": 2, "units": [], "dataBases": []})", "format: is not 1"},
        {R"({"format": "1", "units": [], "dataBases": []})", "format: is not 1"},
        {R"({"format": 1, "dataBases": []})", "has no member 'units'"},
        {R"({"format": 1, "units": {}, "dataBases": []})", "units: is not an array"},
        {R"({"format": 1, "units": [{"name": "mm", "dimension": "length", "symbol": "mm",
            "divisor": 0}], "dataBases": []})",
         "units[0].divisor: 0 lies outside 1 to"},
        {R"({"format": 1, "units": [], "dataBases": [{"name": "floppy", "settings": [],
            "strings": [], "keys": []}]})",
         "dataBases[0].name: 'floppy' is no data base"},
        {document(empty, R"(, {"name": "drv", "settings": [], "strings": [], "keys": []})"),
         "dataBases[1].name: 'drv' is described twice"},
        {document(R"("settings": [], "keys": [])"), "has no member 'strings'"},
        {document(setting(R"({"index": 28, "name": "1paper", "meaning": "m", "values": []})")),
         "settings[0].name: '1paper' is not a name"},
        {document(setting(R"({"index": 70000, "name": "p", "meaning": "m", "values": []})")),
         "settings[0].index: 70000 lies outside 0 to 65535"},
        {document(setting(R"({"index": 1, "name": "p", "meaning": "m", "unit": "furlong",
                    "values": []})")),
         "settings[0].unit: 'furlong' is not in the table of units"},
        {document(setting(paper + "," + paper)), "setting 28 is declared twice"},
        {document(setting(
             paper + R"(, {"index": 29, "name": "paper_size", "meaning": "m", "values": []})")),
         "setting name 'paper_size' is declared twice"},
        {document(setting(R"({"index": 28, "name": "p", "meaning": "m", "values": [
                    {"name": "big", "value": 4294967296}]})")),
         "values[0].value: 4294967296 lies outside"},
        {document(setting(R"({"index": 28, "name": "p", "meaning": "m", "values": [
                    {"name": "a", "value": 1}, {"name": "a", "value": 2}]})")),
         "value name 'a' is declared twice in p"},
        {document(key(R"({"key": 4097, "name": "k", "meaning": "m",
                    "layout": {"fields": [{"name": "w", "type": "u64"}], "each": []}})")),
         "keys[0].layout.fields[0].type: 'u64' is no field type"},
        {document(key(R"({"key": 4097, "name": "k", "meaning": "m",
                    "layout": {"fields": {}, "each": []}})")),
         "keys[0].layout.fields: is not an array"},
        {document(key(R"({"key": 4097, "name": "k", "meaning": "m",
                    "layout": {"fields": [], "each": []}})")),
         "keys[0].layout: holds no field"},
        {document(key(R"({"key": 4097, "name": "k", "meaning": 5})")),
         "keys[0].meaning: is not a string"},
        // Drv and internal are one scope of names.
        {document(key(R"({"key": 4097, "name": "k", "meaning": "m"})"),
                  R"(, {"name": "internal", "settings": [], "strings": [],
                     "keys": [{"key": 20494, "name": "k", "meaning": "m"}]})"),
         "dataBases[1].keys[0].name: key name 'k' is declared twice in the drv scope"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        EXPECT_FALSE(Metadata::Parse(c.text, &error).has_value());
        // A substring search, because the expected pieces often leave out the start of the path:
        // settings[0].unit, for example, stands for a setting inside dataBases[0].
        EXPECT_NE(error.find(c.fault), std::string::npos) << error;
    }
}

// --- requests in names ------------------------------------------------------

Request DrvRequest() {
    Request r;
    // The request stores the address of the entry that DataBaseByName refers to. It does not own
    // the entry. A request whose db is left alone counts as having no data base, which other tests
    // below use.
    r.db = &DataBaseByName("drv");
    return r;
}

TEST(KvzqMetadataRequest, SettingsAndStringsByNameOrNumber) {
    const Metadata& m = Fixture();
    struct Case {
        const char* text;
        std::vector<std::pair<uint32_t, int32_t>> settings;
    };
    // A number is taken as written, declared or not. Setting 8 declares 1 and -2, yet 8=2 passes;
    // setting 96 declares no values and takes 0x10 as 16. A negative value is accepted, whereas a
    // negative index is refused in the next test. The pairs keep the order they were written in,
    // as 28, 52, 8 shows.
    const Case cases[] = {
        {"paper_size=A4", {{28, 9}}},
        {"28=9", {{28, 9}}},
        {"28=A4", {{28, 9}}},
        {"paper_size=9", {{28, 9}}},
        {"paper_size=A4,margins=borderless,8=2", {{28, 9}, {52, 5}, {8, 2}}},
        {"quality=fine,96=0x10", {{8, -2}, {96, 16}}},
        {"paper_size=-1", {{28, -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Request r = DrvRequest();
        AddSettings(r, c.text, m);
        EXPECT_EQ(r.settings, c.settings);
    }
    struct StringCase {
        const char* text;
        uint32_t index;
        const char* value;
    };
    // Unlike AddSettings, AddString reads one pair and leaves commas in the value, so BK,VC stays
    // whole. A value that is no declared name is not an error but literal text: NO passes through,
    // and black_colour,x is kept because the whole text, not its first part, is compared with the
    // names. Under index 0, which drv does not declare, black_colour has no meaning as a name and
    // stays literal too.
    const StringCase strings[] = {
        {"pair_code=BK,VC", 1, "BK,VC"},
        {"pair_code=black_colour", 1, "BK,VC"},
        {"1=black_colour", 1, "BK,VC"},
        {"pair_code=NO", 1, "NO"},
        {"pair_code=", 1, ""},
        {"0=black_colour", 0, "black_colour"},
        {"pair_code=black_colour,x", 1, "black_colour,x"},
    };
    for (const StringCase& c : strings) {
        SCOPED_TRACE(c.text);
        Request r = DrvRequest();
        AddString(r, c.text, m);
        ASSERT_EQ(r.strings.size(), 1u);
        EXPECT_EQ(r.strings[0].first, c.index);
        EXPECT_EQ(r.strings[0].second, c.value);
    }
    // A command with no data base takes the names of any.
    Request any;
    // One request mixes a Root name and a drv name. Root's silent_time gives 0=154 and drv's A5
    // gives 28=11, each value looked up in the setting that was named before it.
    AddSettings(any, "value_name_number=silent_time,paper_size=A5", m);
    EXPECT_EQ(any.settings, (std::vector<std::pair<uint32_t, int32_t>>{{0, 154}, {28, 11}}));
}

TEST(KvzqMetadataRequest, AMisspeltNameSaysTheClosestNames) {
    const Metadata& m = Fixture();
    struct Case {
        const char* db;  // nullptr: no data base
        bool string;
        const char* text;
        const char* message;
    };
    // Suggestions come from the scope in question: the data base's settings for an index, the
    // named setting's values for a value. That is why a4 yields A4 and A5 but no A3, which this
    // paper_size does not declare. The row that misspells margin after a correct paper_size checks
    // that a good first pair does not hide a fault in the second. Where a setting has no declared
    // values, as with 9, the message says so instead of listing anything.
    const Case cases[] = {
        {"drv", false, "paper_sise=A4",
         "setting index 'paper_sise' is not a number, nor the name of a drv setting (the "
         "closest: paper_size)"},
        {"drv", false, "paper_size=A44",
         "setting value 'A44' is not a number, nor a value of paper_size (setting 28) (the "
         "closest: A4)"},
        {"drv", false, "paper_size=a4", "(the closest: A4, A5)"},
        {"drv", false, "margins=bordered",
         "nor a value of margins (setting 52) (the closest: "
         "borderless)"},
        // Nothing close: a setting's few values are listed.
        {"drv", false, "margins=none",
         "nor a value of margins (setting 52) (there are: "
         "borderless)"},
        {"drv", false, "9=colour",
         "setting value 'colour' is not a number, and setting 9 has no declared values to name"},
        {"drv", false, "value_name_number=1", "nor the name of a drv setting"},  // Root's
        {"root", false, "paper_size=A4", "nor the name of a root setting"},
        {"lm", false, "paper_size=A4",
         "nor the name of a lm setting (lm declares no setting names)"},
        {nullptr, false, "paper_sise=1", "nor the name of any setting (the closest: paper_size)"},
        {"drv", false, "paper_size=A4,margin=borderless", "(the closest: margins)"},
        {"drv", true, "pair_cod=BK",
         "string index 'pair_cod' is not a number, nor the name of a "
         "drv string setting (the closest: pair_code)"},
        // What is no name is read as a number, as before.
        {"drv", false, "-1=0", "setting index '-1' must not be negative"},
        {"drv", false, "28=0x", "setting value '0x' is not a number"},
        {"drv", false, "28=4A", "setting value '4A' is not a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Request r;
        // Without a data base the wording changes from the name of a drv setting to the name of
        // any setting, so the null row needs db left unset.
        if (c.db) r.db = &DataBaseByName(c.db);
        try {
            if (c.string)
                AddString(r, c.text, m);
            else
                AddSettings(r, c.text, m);
            // Reached when the call returns instead of throwing. Just UsageError is caught below;
            // an exception of another type leaves the loop and fails the test.
            ADD_FAILURE() << "accepted";
        } catch (const UsageError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(KvzqMetadataRequest, KeysByName) {
    const Metadata& m = Fixture();
    const DataBaseInfo* drv = &DataBaseByName("drv");
    const DataBaseInfo* root = &DataBaseByName("root");
    EXPECT_EQ(ResolveKey("printable_area", drv, m), 0x1001u);
    // The question is put to Root, which declares no 0x1001. Numbers are not checked against the
    // declarations, so undeclared keys can still be asked; names have to be declared.
    EXPECT_EQ(ResolveKey("0x1001", root, m), 0x1001u);  // a number is asked as it is
    EXPECT_EQ(ResolveKey("item_name_number", drv, m), 0x500Eu);
    EXPECT_EQ(ResolveKey("printable_area", nullptr, m), 0x1001u);
    EXPECT_EQ(ResolveKey("version", nullptr, m), 0x0002u);
    struct Case {
        const DataBaseInfo* db;
        const char* text;
        const char* message;
    };
    // A name that another data base declares is answered with the command that would work, ahead
    // of any spelling suggestion. An internal key has no such command, so its message gives the
    // number instead. The same item_name_number resolves without complaint from drv above, because
    // drv and internal share one scope; it is asking from Root that fails.
    const Case cases[] = {
        {root, "printable_area", "printable_area is a drv key: kvzq drv printable_area"},
        {&DataBaseByName("sm"), "operations", "operations is a mnt key: kvzq mnt operations"},
        {root, "item_name_number",
         "item_name_number is an internal key (0x500E), which no export answers"},
        {drv, "printable_are",
         "key 'printable_are' is not a number, nor the name of a drv key (the closest: "
         "printable_area)"},
        {drv, "zz", "key 'zz' is not a number"},
        {&DataBaseByName("lm"), "zz", "(lm declares no key names)"},
        {nullptr, "page_lenght", "nor the name of any key (the closest: page_length)"},
        {drv, "0x1G", "key '0x1G' is not a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            ResolveKey(c.text, c.db, m);
            ADD_FAILURE() << "accepted";
        } catch (const UsageError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

// --- answers in names ---------------------------------------------------------

Json Named(const char* db, uint32_t key, Json answer, const std::vector<uint8_t>& bytes = {}) {
    // NameAnswer edits its argument in place. answer is a by-value copy, so the caller's document
    // stays as it was and can be compared with the result afterwards. bytes matters for answers
    // that are byte strings and is left empty for the others.
    NameAnswer(answer, Fixture(), db, key, bytes);
    return answer;
}

// An ask document around an answer, as AskDocument makes it.
Json Document(const char* db, uint32_t key, const Json& answer, size_t size) {
    // Result and code are fixed to success. The size is whatever the caller passes and is not
    // derived from the answer; the tests keep it plausible at four bytes a number, such as 8 for
    // two numbers and 28 for seven.
    Json doc = {{"db", db},  {"key", KeyText(key)}, {"result", "DB_OK"},
                {"code", 0}, {"size", size},        {"answer", answer}};
    // The declaration is added just for keys the model knows. Without it AskText has no name or
    // meaning to print, so an undeclared key's heading reads the same with and without raw.
    if (const KeyMeta* k = Fixture().Key(db, key)) doc["declaration"] = KeyDeclaration(*k);
    return doc;
}

TEST(KvzqMetadataAnswer, NumbersInTheirUnitAndByField) {
    const Json numbers = {
        {"form", "numbers"}, {"numbers", {20320, 28900}}, {"node", 7}, {"kind", "NK_INT16"}};
    const Json area = Named("drv", 0x1001, numbers);
    // What the decoding wrote is kept as it was.
    for (const auto& [member, value] : numbers.items()) EXPECT_EQ(area[member], value) << member;
    EXPECT_EQ(area["unit"], "0.01mm");
    // One text per number, in the same order: 20320 / 100 is 203.20 and 28900 / 100 is 289.00. The
    // unit is the one declared for the key itself, not one gathered from its fields.
    EXPECT_EQ(area["quantities"], Json({"203.20 mm", "289.00 mm"}));
    EXPECT_EQ(
        area["layout"]["fields"][1],
        Json(
            {{"name", "length"}, {"value", 28900}, {"unit", "0.01mm"}, {"quantity", "289.00 mm"}}));
    const Json doc = Document("drv", 0x1001, area, 8);
    // In the summary line the symbol is written once after the last quantity and the undivided
    // numbers follow in brackets. The field names are padded to the longest, so width gets one
    // more space than length.
    EXPECT_EQ(AskText(doc),
              "drv key 0x1001 printable_area (the printable width and length): DB_OK (0), size 8\n"
              "numbers (NK_INT16): 203.20 × 289.00 mm (20320, 28900)\n"
              "  width   203.20 mm (20320)\n"
              "  length  289.00 mm (28900)\n");
    // The node's number only in --raw, which stays as it was.
    EXPECT_EQ(AskText(doc, true),
              "drv key 0x1001: DB_OK (0), size 8\nnumbers (NK_INT16, node 7): 20320, 28900\n");
    // BriefAnswer gives the summary line without the form and kind in front, and its second
    // argument selects the bare numbers as it does for AskText.
    EXPECT_EQ(BriefAnswer(area), "203.20 × 289.00 mm (20320, 28900)");
    EXPECT_EQ(BriefAnswer(area, true), "20320, 28900");

    // This key has a unit but a null layout, so its one number gets a quantity, 702 / 60 = 11.70,
    // and no field lines. The answer carries no kind either, and the brackets after the word
    // numbers disappear with it.
    const Json length = Named("drv", 0x1033, {{"form", "numbers"}, {"numbers", {702}}});
    EXPECT_FALSE(length.contains("layout"));
    EXPECT_EQ(AskText(Document("drv", 0x1033, length, 4)),
              "drv key 0x1033 page_length (the paper length): DB_OK (0), size 4\n"
              "numbers: 11.70 in (702)\n");
    // More numbers than the layout has fields are the rest.
    const Json longer = Named("drv", 0x1001, {{"form", "numbers"}, {"numbers", {1, 2, 3}}});
    // The layout has two fields and nothing that repeats, so 1 and 2 fill width and length and 3
    // is left over. It still gets a quantity, because the unit belongs to the key and covers every
    // number.
    EXPECT_EQ(longer["layout"]["rest"], Json({3}));
    EXPECT_EQ(longer["quantities"], Json({"0.01 mm", "0.02 mm", "0.03 mm"}));
    // Fewer: the fields there are numbers for.
    const Json shorter = Named("sm", 0x6001, {{"form", "numbers"}, {"numbers", {0, 4201}}});
    // status_line declares three fields and two numbers arrive: zero takes 0, icon takes 4201, and
    // message is left out instead of being filled with a made-up value.
    EXPECT_EQ(shorter["layout"]["fields"].size(), 2u);
    EXPECT_FALSE(shorter.contains("quantities"));  // the key has no unit
}

TEST(KvzqMetadataAnswer, RepeatedRecordsAreNumberedWithTheirFieldsUnits) {
    const Json ops =
        Named("mnt", 0x3001, {{"form", "numbers"}, {"numbers", {0, 60, 100, 1, 120, 200, 2}}});
    // A field's own unit: no one unit for the whole answer.
    EXPECT_FALSE(ops.contains("quantities"));
    // The layout has no leading fields and three repeating ones, so seven numbers make two whole
    // records, 0, 60, 100 and 1, 120, 200, and a third that holds just the 2. Record numbers start
    // at 1 while array positions start at 0, so records[1] is record 2.
    const Json& records = ops["layout"]["records"];
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1]["record"], 2);
    EXPECT_EQ(records[1]["fields"][1],
              Json({{"name", "duration"}, {"value", 120}, {"unit", "s"}, {"quantity", "120 s"}}));
    EXPECT_TRUE(records[2]["partial"].get<bool>());
    EXPECT_EQ(records[2]["fields"].size(), 1u);
    // The partial member is absent from a whole record, not present and false, so code that reads
    // it has to test for it first.
    EXPECT_FALSE(records[0].contains("partial"));
    EXPECT_EQ(AskText(Document("mnt", 0x3001, ops, 28)),
              "mnt key 0x3001 operations (the maintenance operations): DB_OK (0), size 28\n"
              "numbers: 7 numbers, 3 records\n"
              "  #  operation  duration  command\n"
              "  1  0          60 s      100\n"
              "  2  1          120 s     200\n"
              "  3  2  (cut short)\n");
}

TEST(KvzqMetadataAnswer, ItemRecordsNameTheirItems) {
    // Just the item number varies. The other four members are zero so that any difference between
    // the finished rows comes from the naming.
    auto record = [](uint32_t item) {
        return Json{{"item", item}, {"value1", 0}, {"value2", 0}, {"value3", 0}, {"mark", 0}};
    };
    const Json list = {{"form", "item records"}, {"records", {record(9), record(999), record(11)}}};
    // Key 0x1011's items are paper sizes (its list is setting 28's).
    const Json named = Named("drv", 0x1011, list);
    EXPECT_EQ(named["itemSetting"], Json({{"index", 28}, {"name", "paper_size"}}));
    EXPECT_EQ(named["records"][0]["name"], "A4");
    EXPECT_EQ(named["records"][0]["label"], "A4 (210 × 297 mm)");
    // 999 is not a value of paper_size. The record gets no name member, its row in the table ends
    // after mark, and the record after it is still named.
    EXPECT_FALSE(named["records"][1].contains("name"));
    EXPECT_EQ(named["records"][2]["name"], "A5");
    EXPECT_EQ(AskText(Document("drv", 0x1011, named, 60)),
              "drv key 0x1011 paper_sizes (the paper sizes): DB_OK (0), size 60\n"
              "item records: 3\n"
              "  item    value1    value2    value3    mark  name  label\n"
              "  9       0         0         0         0     A4    A4 (210 × 297 mm)\n"
              "  999     0         0         0         0\n"
              "  11      0         0         0         0     A5    A5 (148 × 210 mm)\n");
    // Key 0x1016 lists setting 8's values; key 0x1014's family has no list.
    EXPECT_EQ(Named("drv", 0x1016, list)["itemSetting"]["name"], "quality");
    // ItemSettingOf is given the key number alone, so the link from list key to setting does not
    // come from the document. Key 0x1016 just above is not declared in the fixture and is still
    // tied to setting 8, and settings 4 and 5 are returned here although the fixture declares
    // neither.
    EXPECT_EQ(ItemSettingOf(0x100E), 5u);
    EXPECT_EQ(ItemSettingOf(0x100D), 4u);
    EXPECT_FALSE(ItemSettingOf(0x1014).has_value());
    EXPECT_FALSE(ItemSettingOf(0x1001).has_value());
    EXPECT_EQ(Named("drv", 0x1014, list), list);
}

TEST(KvzqMetadataAnswer, TypedFieldsReadAByteString) {
    // width u16 little-endian, tag be16, then i8 codes.
    const std::vector<uint8_t> bytes = {0x34, 0x08, 0x12, 0x34, 0xFF, 0x05};
    // The same six bytes go in twice, as hex text in the answer and as the vector. Change both
    // together, or the answer will contradict itself.
    const Json named =
        Named("drv", 0x1036, {{"form", "bytes"}, {"hex", "34 08 12 34 FF 05"}}, bytes);
    const Json& layout = named["layout"];
    EXPECT_EQ(layout["fields"][0]["value"], 0x0834);
    EXPECT_EQ(layout["fields"][0]["quantity"], "210.0 mm");
    EXPECT_EQ(layout["fields"][1]["value"], 0x1234);
    EXPECT_EQ(layout["records"][0]["fields"][0]["value"], -1);
    EXPECT_EQ(layout["records"][1]["fields"][0]["value"], 5);
    // A byte string that ends inside a field is left as bytes.
    EXPECT_FALSE(Named("drv", 0x1036, {{"form", "bytes"}, {"hex", "34 08 12"}}, {0x34, 0x08, 0x12})
                     .contains("layout"));
}

TEST(KvzqMetadataAnswer, WhatTheModelDoesNotDeclareStaysAsItWas) {
    const Json numbers = {{"form", "numbers"}, {"numbers", {1, 2}}};
    // Comparing whole documents shows that nothing at all was added, not even an empty member,
    // which a check for single members could miss.
    EXPECT_EQ(Named("drv", 0x1002, numbers), numbers);  // no declaration
    EXPECT_EQ(Named("lm", 0x1001, numbers), numbers);   // another data base's key number
    const Json text = {{"form", "text"}, {"text", "1.62"}};
    EXPECT_EQ(Named("root", 0x0002, text), text);  // declared, but nothing to add
    const Json doc = Document("drv", 0x1002, numbers, 8);
    EXPECT_EQ(AskText(doc), AskText(doc, true));
}

}  // namespace
}  // namespace kvzq::test
