// SPDX-License-Identifier: MIT
// kvzq's model of the declarations beside the image, on a small document of
// its own: lookups by index, number and name in each data base (Drv and
// internal one scope), the closest names, quantities in their units, the
// documents it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "metadata.h"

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

const Metadata& Fixture() {
    static const Metadata m = [] {
        std::string error;
        std::optional<Metadata> parsed = Metadata::Parse(kDocument, &error);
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
        ASSERT_EQ(s != nullptr, c.name != nullptr);
        if (s == nullptr) continue;
        EXPECT_EQ(s->name, c.name);
        EXPECT_EQ(m.Setting(c.db, std::string_view(c.name)), s);
    }
    EXPECT_EQ(m.Setting("drv", std::string_view("Paper_Size")), nullptr);  // names are exact

    const SettingMeta& paper = *m.Setting("drv", 28);
    EXPECT_EQ(ValueByName(paper, "A4")->value, 9);
    EXPECT_EQ(ValueByName(paper, "A4")->label, "A4 (210 × 297 mm)");
    EXPECT_EQ(ValueByNumber(paper, 77)->name, "A4_rotated");
    EXPECT_EQ(ValueByName(paper, "a4"), nullptr);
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
    EXPECT_EQ(StringValueByText(*pair, "BK"), nullptr);

    // Keys by number (the upper bits ignored) and by name; internal keys in
    // the Drv scope and Drv keys in the internal one.
    EXPECT_EQ(m.Key("drv", 0x1001)->name, "printable_area");
    EXPECT_EQ(m.Key("drv", 0x00011001)->name, "printable_area");
    EXPECT_EQ(m.Key("drv", std::string_view("item_name_number"))->key, 0x500Eu);
    EXPECT_EQ(m.Key("internal", std::string_view("printable_area"))->key, 0x1001u);
    EXPECT_EQ(m.Key("root", 0x1001), nullptr);
    EXPECT_EQ(m.Key("mnt", 0x3001)->layout->each.size(), 3u);
    EXPECT_EQ(m.Key("mnt", 0x3001)->layout->each[1].unit, "s");
    EXPECT_FALSE(m.Key("drv", 0x1033)->layout.has_value());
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
    EXPECT_EQ(ClosestNames("a4", values, 1), std::vector<std::string>{"A4"});
}

TEST(KvzqMetadata, QuantitiesTakeOneDecimalPerPowerOfTenOfTheDivisor) {
    const Metadata& m = Fixture();
    struct Case {
        int64_t number;
        const char* unit;
        const char* expected;
    };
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
    EXPECT_EQ(FormatMagnitude(-1, 40), "-0.03");
    EXPECT_EQ(FormatMagnitude(-1, 300), "-0.003");
    EXPECT_EQ(FormatMagnitude(-1, 3000), "-0.0003");
    EXPECT_EQ(FormatMagnitude(-1, 30000), "-0.00003");  // a unit's smallest step shows
    EXPECT_EQ(FormatMagnitude(4294967295, 100), "42949672.95");
    EXPECT_EQ(DisplayWidth("A4 (210 × 297 mm)"), 17u);
}

TEST(KvzqMetadata, RefusesAMalformedDocument) {
    // Each case changes one thing in a small document that is well formed.
    const std::string units =
        R"("units": [{"name": "0.01mm", "dimension": "length", "symbol": "mm", "divisor": 100}])";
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
        std::string error;
        ASSERT_TRUE(Metadata::Parse(document(empty), &error)) << error;
        ASSERT_TRUE(Metadata::Parse(document(setting(paper)), &error)) << error;
    }
    struct Case {
        std::string text, fault;
    };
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
        EXPECT_NE(error.find(c.fault), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace kvzq::test
