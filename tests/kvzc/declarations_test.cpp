// SPDX-License-Identifier: MIT
// Declarations are for the tools: a description written with names, units
// and derived values compiles to the same image, byte for byte, as the one
// written with bare numbers, and the document beside the image says what the
// names mean.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "computed/page_geometry.h"
#include "emit.h"
#include "engine/computed_values.h"
#include "engine/engine.h"
#include "image.h"
#include "kvzc_test_util.h"
#include "metadata.h"
#include "units.h"

namespace kvzc::test {
namespace {

// The declarations that the cases below share.
const char kDrvNames[] =
    "database drv\n"
    "setting 28 paper_size \"the paper size\" {\n"
    "    A4 = 9 \"A4 (210 \xC3\x97 297 mm)\"\n"
    "    Letter = 1 \"Letter (8.5 \xC3\x97 11 in)\"\n"
    "    user_defined = 256\n"
    "}\n"
    "setting 52 margins \"the margin mode\" { borderless = 5 }\n"
    "setting 9 colour_mode { colour = 0, greyscale = 1 }\n"
    "key 0x1001 printable_area \"the printable width and length\" unit 0.01mm fields width, "
    "length\n"
    "key 0x1003 sheet_size unit 0.01mm fields width, length\n"
    "key 0x1033 page_length unit 1/60in\n"
    "key 0x1007 dots_per_line\n"
    "key 0x1011 paper_sizes\n"
    "key 0x5008 fragments\n";

// One pair of descriptions that must compile to the same image. The named text follows kDrvNames,
// which ends inside the drv data base, and the plain text follows a bare "database drv" line, so
// both start in the same place. A row may open another data base itself, as the one for string
// values does with lm.
struct Equivalent {
    const char* name;
    const char* named;    // after kDrvNames
    const char* numbers;  // the same description without names, units or derivations
};

// Lengths are stored in hundredths of a millimetre, so 8.5in is 8.5 * 2540 = 21590 and 2mm, 3mm
// become 200, 300, too large for a byte and hence int16. Page lengths are sixtieths of an inch:
// 11.7 * 60 = 702, and 29700 / 2540 * 60 = 701.6 also gives 702. A width of 30000 would be about
// 709 sixtieths, yet the expected value is 684, so this row covers the upper bound. In the
// nearest-leaf row 200 gives 4.7, stored as 5; the outer leaf's 100 could not give that.
const Equivalent kEquivalent[] = {
    {"guards and cases by value name",
     "keys sheet_size, 0x1007 = filter setting paper_size {\n"
     "  when A4 { sheet_size = 21000, 29700 }\n"
     "  when Letter { switch setting colour_mode { case colour: 0x1007 = 24\n"
     "                                             case greyscale: 0x1007 = 8 } } }",
     "keys 0x1003, 0x1007 = filter setting 28 {\n"
     "  when 9 { 0x1003 = 21000, 29700 }\n"
     "  when 1 { switch setting 9 { case 0: 0x1007 = 24\n case 1: 0x1007 = 8 } } }"},
    {"ranges by value name", "key dots_per_line = switch setting paper_size { case Letter..A4: 1 }",
     "key 0x1007 = switch setting 28 { case 1..9: 1 }"},
    {"lengths in units",
     "key sheet_size = filter setting 28 {\n"
     "  when 9 { 210mm, 29.7cm }\n  when 1 { 8.5in, 279.4mm }\n  when 256 { 0.01mm, -3.5mm } }",
     "key 0x1003 = filter setting 28 {\n  when 9 { 21000, 29700 }\n  when 1 { 21590, 27940 }\n"
     "  when 256 { 1, -350 } }"},
    {"a unit picks the narrowest kind after conversion", "key sheet_size = 2mm, 3mm",
     "key 0x1003 = int16 [200, 300]"},
    {"a named kind keeps its kind", "key sheet_size = int32 [2mm, 1mm]",
     "key 0x1003 = int32 [200, 100]"},
    {"page lengths in sixtieths of an inch", "key page_length = 11.7in", "key 0x1033 = 702"},
    {"derived page command and length",
     "keys printable_area, page_length = group {\n"
     "  printable_area = 203.2mm, 297mm\n"
     "  page_length = page_length of printable_area\n"
     "  tree_part: group { 0x5008 = page_command of printable_area }\n}\n"
     "tree answers fragments = group { 0x5008 = page_width of printable_area\n"
     "  printable_area = 30000, 100 }",
     "keys 0x1001, 0x1033 = group {\n"
     "  0x1001 = 20320, 29700\n"
     "  0x1033 = 702\n"
     "  tree_part: group { 0x5008 = bytes <1B 28 70 08 00 02 BE 00 00 01 E0 00 00> }\n}\n"
     "tree answers 0x5008 = group { 0x5008 = 684\n  0x1001 = 30000, 100 }"},
    {"a checked stored value",
     "keys printable_area, page_length = group { printable_area = 20320, 28900\n"
     "  page_length = 683 as page_length of printable_area }",
     "keys 0x1001, 0x1033 = group { 0x1001 = 20320, 28900\n  0x1033 = 683 }"},
    {"the nearest source leaf wins",
     "keys printable_area, 0x1007 = group {\n  group { printable_area = 200, 508\n"
     "    0x1007 = page_width of printable_area }\n  printable_area = 100, 254 }",
     "keys 0x1001, 0x1007 = group {\n  group { 0x1001 = 200, 508\n"
     "    0x1007 = 5 }\n  0x1001 = 100, 254 }"},
    {"keys, answers and item lists by name",
     "keys printable_area, sheet_size answers sheet_size = group { 5, 6\n"
     "  printable_area = 1, 2 }\n"
     "item_list paper_size { A4: 15760, Letter: 15751, 256: 15744 }",
     "keys 0x1001, 0x1003 answers 0x1003 = group { 5, 6\n  0x1001 = 1, 2 }\n"
     "item_list 28 { 9: 15760, 1: 15751, 256: 15744 }"},
    {"a declaration that is also the key's tree",
     "key 0x1006 resolution \"the base resolution\" unit dpi = 360, 360", "key 0x1006 = 360, 360"},
    {"string values by name",
     "database lm\nstring 1 pair_code { black_colour = \"BK,VC\" }\n"
     "key 0x2002 pairs = switch string pair_code { case black_colour: 1 default: 0 }",
     "database lm\nkey 0x2002 = switch string 1 { case \"BK,VC\": 1 default: 0 }"},
};

// Emits the image as C++ source, always under the same symbol, so that two results differ only
// where the images do. A description that fails to compile gives empty text.
std::string Source(const std::string& text) {
    auto c = MustCompile(text);
    return c->ok() ? EmitSource(c->image, "kvzc_test::Image") : "";
}

TEST(KvzcDeclarations, NamesUnitsAndDerivationsGiveTheSameImageAsNumbers) {
    for (const Equivalent& e : kEquivalent) {
        const std::string named = Source(std::string(kDrvNames) + e.named);
        const std::string plain = Source(std::string("database drv\n") + e.numbers);
        // Two failed compilations would both give empty text and compare equal, so one side must
        // be shown to be non-empty first.
        EXPECT_FALSE(named.empty()) << e.name;
        EXPECT_EQ(named, plain) << e.name;
    }
}

// The compiler derives a paper size's page command with the arithmetic that
// the library runs for the user-defined size: a sheet's printable area is
// the sheet less 6.80 mm across and 8.00 mm down (the whole length without
// margins), and both must give the same 13 bytes and the same page length.
TEST(KvzcDeclarations, DerivedPageCommandsAreTheLibrarysOwn) {
    struct Sheet {
        int32_t width, length;
        bool borderless;
    };
    // The widths 29636 and 29637 straddle a boundary: less 680 they are 28956 and 28957, and 28956
    // / 2540 * 60 is exactly 684, the bound on the page width. The sheet of 681 by 801 leaves a
    // printable area of 1 by 1, the smallest positive one.
    const Sheet kSheets[] = {
        {21000, 29700, false}, {21000, 29700, true},  {21590, 27940, false}, {29700, 42000, true},
        {29636, 42000, false}, {29637, 42000, false}, {10000, 14800, false}, {42000, 59400, true},
        {681, 801, false},     {14800, 21000, true},
    };
    for (const Sheet& s : kSheets) {
        // A sheet of 21000 by 29700 with margins gives 20320 by 28900; borderless it keeps the
        // length of 29700 but still loses the 680 in width.
        const int32_t printableWidth = s.width - 680;
        const int32_t printableLength = s.borderless ? s.length : s.length - 800;
        // Key 0x1004 stands in for a fragment of key 0x5008, which only the
        // component sets read.
        const std::string text =
            std::string(kDrvNames) + "keys printable_area, page_length, 0x1004 = group {\n" +
            "  printable_area = " + std::to_string(printableWidth) + ", " +
            std::to_string(printableLength) + "\n  page_length = page_length of printable_area\n" +
            "  0x1004 = page_command of printable_area }";
        auto c = MustCompile(text);
        ASSERT_TRUE(c->ok());
        const ImageView view(c->image);
        // The Drv working copy holds 106 settings, and the indices set below must stay inside it.
        // The context points into this vector, so it must not be resized before the last call that
        // uses the context.
        std::vector<int32_t> settings(106, 0);
        // These feed only the library's arithmetic. The compiled tree holds constants worked out
        // from the printable area in the text and reads no setting, so the two results are reached
        // independently. The 5 is the value that kDrvNames calls borderless.
        settings[96] = s.width;
        settings[97] = s.length;
        settings[52] = s.borderless ? 5 : 0;
        AccessContext context{};
        context.settingCount = settings.size();
        context.settings = settings.data();
        uint8_t derived[64] = {}, derivedLength[4] = {};
        uint32_t derivedSize = 0, lengthSize = 0;
        ASSERT_EQ(kvz::ReadKey(view.get(), 0x1004, &context, sizeof derived, derived, &derivedSize),
                  DB_OK);
        ASSERT_EQ(kvz::ReadKey(view.get(), 0x1033, &context, sizeof derivedLength, derivedLength,
                               &lengthSize),
                  DB_OK);
        uint8_t command[kvz::kPageCommandBytes] = {};
        uint32_t size = 0;
        ASSERT_EQ(
            kvz::ComputePageCommand(kvz::CV_PAGE_COMMAND, &context, sizeof command, command, &size),
            DB_OK);
        // Comparing vectors checks the length as well as the bytes. This has to come before the
        // next call, which reuses size for the page length.
        EXPECT_EQ(std::vector<uint8_t>(derived, derived + derivedSize),
                  std::vector<uint8_t>(command, command + size))
            << s.width << " x " << s.length;
        uint8_t length[4] = {};
        ASSERT_EQ(
            kvz::ComputePageCommand(kvz::CV_PAGE_LENGTH, &context, sizeof length, length, &size),
            DB_OK);
        // Both buffers start zeroed, so a byte that a call leaves untouched counts as zero when
        // the four are read as one number.
        EXPECT_EQ(kvz::GetLittleEndian32(derivedLength), kvz::GetLittleEndian32(length))
            << s.width << " x " << s.length;
    }
}

// A setting may name only the values that are known ('...' stands for the
// others), and a field may be called by any word but 'each'.
TEST(KvzcDeclarations, OpenValueListsAndFieldNames) {
    auto c = MustCompile(
        "database sm\nsetting 9 connection \"the connection\" { network = 0xD010 ... }\n"
        "key 0x6001 line fields each group, default, text = switch setting connection {\n"
        "  case network: 1 case 16: 2 }");
    ASSERT_TRUE(c->ok());
    // The '...' sets this flag, and it is what lets case 16 through although only 0xD010 has a
    // name.
    EXPECT_TRUE(c->declarations.settings[0].open);
    ASSERT_EQ(c->declarations.keys[0].each.size(), 3u);
    // The word is a keyword inside a switch, yet it is kept as an ordinary name in a field list.
    EXPECT_EQ(c->declarations.keys[0].each[1].name, "default");
    // Without the '...', 16 is not a value of the setting.
    EXPECT_FALSE(CompileText("database sm\nsetting 9 connection { network = 0xD010 }\n"
                             "key 0x6001 = switch setting connection { case 16: 2 }")
                     ->ok());
}

TEST(KvzcDeclarations, ConversionsAreExactOrRefused) {
    struct Case {
        // The quantity is the exact fraction num/den, so 8.5 is written 85, 10 and no rounding
        // enters. 85/10 in is 21590 hundredths of a millimetre; 1 mm is 60/25.4 sixtieths of an
        // inch, which is not whole, so it is refused; 21005/1000 mm would be 2100.5 hundredths and
        // is refused too. An empty value stands for a refusal, also between units of length and
        // time.
        int64_t num, den;
        const char* from;
        const char* to;
        std::optional<int64_t> value;
    };
    const Case kCases[] = {
        {210, 1, "mm", "0.01mm", 21000},  {85, 10, "in", "0.01mm", 21590},
        {148, 10, "cm", "0.01mm", 14800}, {117, 10, "in", "1/60in", 702},
        {1, 1, "in", "1/360in", 360},     {254, 10, "mm", "1/60in", 60},
        {1, 1, "mm", "1/60in", {}},       {21005, 1000, "mm", "0.01mm", {}},
        {2, 1, "min", "s", 120},          {1500, 1, "ms", "s", {}},
        {1, 1, "s", "0.01mm", {}},        {-35, 10, "mm", "0.01mm", -350},
    };
    for (const Case& c : kCases) {
        Quantity q;
        q.num = c.num;
        q.den = c.den;
        q.unit = FindUnit(c.from);
        ASSERT_NE(q.unit, nullptr) << c.from;
        // The target unit is dereferenced without a check, so the last column of units may name
        // only those that FindUnit knows.
        const Conversion got = Convert(q, *FindUnit(c.to));
        EXPECT_EQ(got.value, c.value) << QuantityText(q) << " in " << c.to << ": " << got.why;
        // A refusal must come with a reason, since the value alone cannot tell a remainder from a
        // wrong dimension.
        if (!c.value) {
            EXPECT_FALSE(got.why.empty()) << QuantityText(q);
        }
    }
}

TEST(KvzcDeclarations, TheDocumentBesideTheImageSaysWhatNamesMean) {
    auto c =
        MustCompile(std::string(kDrvNames) +
                        "database mnt\nkey 0x3001 operations \"the operations\" fields each op, "
                        "duration in s\n"
                        "database lm\nstring 1 pair_code \"cartridges\" { black_colour = "
                        "\"BK,VC\" \"black and colour\" }\n"
                        "database drv\nkey 0x1003 = 1, 2",
                    "data/test.kvz");
    ASSERT_TRUE(c->ok());
    const auto doc = nlohmann::json::parse(MetadataJson(c->declarations, {"data/test.kvz"}, ""));
    EXPECT_EQ(doc["format"], 1);
    // All seven data bases appear, in a fixed order, even those such as root and pa for which this
    // text declares nothing. The indices used below rely on that order.
    ASSERT_EQ(doc["dataBases"].size(), 7u);
    std::vector<std::string> order;
    for (const auto& db : doc["dataBases"]) order.push_back(db["name"]);
    EXPECT_EQ(order,
              (std::vector<std::string>{"root", "drv", "lm", "mnt", "pa", "sm", "internal"}));

    const auto& drv = doc["dataBases"][1];
    ASSERT_EQ(drv["settings"].size(), 3u);  // in index order: 9, 28, 52
    EXPECT_EQ(drv["settings"][1]["name"], "paper_size");
    EXPECT_EQ(drv["settings"][1]["index"], 28);
    // The setting stands on the second line of kDrvNames, so a line added above it there changes
    // this position.
    EXPECT_EQ(drv["settings"][1]["source"], "data/test.kvz:2:1");
    // Values keep the order of the declaration: A4 comes first although its number, 9, is larger
    // than Letter's 1.
    const auto& a4 = drv["settings"][1]["values"][0];
    EXPECT_EQ(a4["name"], "A4");
    EXPECT_EQ(a4["value"], 9);
    EXPECT_EQ(a4["label"], "A4 (210 \xC3\x97 297 mm)");
    EXPECT_EQ(drv["settings"][1]["values"][2]["label"], "user_defined");  // no label: the name

    const auto& area = drv["keys"][0];
    EXPECT_EQ(area["key"], 0x1001);
    EXPECT_EQ(area["unit"], "0.01mm");
    EXPECT_EQ(area["layout"]["fields"][1]["name"], "length");
    // The declaration gives one unit for the whole key, and each field without a unit of its own
    // takes it over.
    EXPECT_EQ(area["layout"]["fields"][1]["unit"], "0.01mm");
    EXPECT_TRUE(area["layout"]["each"].empty());
    // Key 0x5008 is internal, declared in a Drv file.
    EXPECT_EQ(doc["dataBases"][6]["keys"][0]["name"], "fragments");

    const auto& ops = doc["dataBases"][3]["keys"][0];
    // A list opened with 'each' describes a record that repeats, so its names go under "each" and
    // "fields" stays empty. Only duration was given a unit; op has null rather than an inherited
    // one, because the key declares none.
    EXPECT_TRUE(ops["layout"]["fields"].empty());
    EXPECT_EQ(ops["layout"]["each"][1]["unit"], "s");
    EXPECT_TRUE(ops["layout"]["each"][0]["unit"].is_null());
    const auto& pair = doc["dataBases"][2]["strings"][0];
    EXPECT_EQ(pair["values"][0]["value"], "BK,VC");
    EXPECT_EQ(pair["values"][0]["label"], "black and colour");

    // The divisor turns a stored number into one in the shown symbol: 21000 / 100 is 210 mm. The
    // flag stays false if the unit is not listed at all.
    bool hundredths = false;
    for (const auto& u : doc["units"])
        if (u["name"] == "0.01mm") hundredths = u["symbol"] == "mm" && u["divisor"] == 100;
    EXPECT_TRUE(hundredths);
}

}  // namespace
}  // namespace kvzc::test
