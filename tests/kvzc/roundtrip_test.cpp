// SPDX-License-Identifier: MIT
// Decompiling an image and compiling the result gives the same image, byte
// for byte, and the same generated source.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "compiler.h"
#include "emit.h"
#include "kvzc_test_util.h"
#include "reports.h"

namespace kvzc::test {
namespace {

void ExpectRoundTrip(const std::string& text, const std::string& what) {
    SCOPED_TRACE(what);
    auto first = MustCompile(text, what);
    ASSERT_TRUE(first->ok());
    std::string dumped = DumpDescription(first->image);
    auto second = CompileText(dumped, "dump.kvz");
    ASSERT_TRUE(second->ok()) << second->diags.FormatAll() << "\n" << dumped;
    EXPECT_TRUE(second->diags.All().empty()) << second->diags.FormatAll();
    EXPECT_TRUE(first->image == second->image) << dumped;
    EXPECT_EQ(EmitSource(first->image, "kvz::BuiltinImage"),
              EmitSource(second->image, "kvz::BuiltinImage"));
    // The dump of the dump is the dump: the text itself is stable.
    EXPECT_EQ(DumpDescription(second->image), dumped);
}

TEST(KvzcRoundTrip, Tutorial) {
    ExpectRoundTrip(ReadSource("tools/kvzc/examples/tutorial.kvz"), "tutorial");
}

TEST(KvzcRoundTrip, RootDataBase) { ExpectRoundTrip(ReadSource("data/root.kvz"), "root"); }

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The whole model, compiled from its files in the build's order: its dump
// compiles back to the very generated source the build made, accelerators
// and side tables included.
TEST(KvzcRoundTrip, WholeModelGivesTheBuiltGeneratedSource) {
    std::vector<SourceFile> files;
    std::stringstream list(KVZC_MODEL_FILES);
    for (std::string path; std::getline(list, path, '|');) {
        files.push_back(SourceFile{path, ReadFile(path)});
        ASSERT_FALSE(files.back().text.empty()) << path;
    }
    ASSERT_GE(files.size(), 2u);
    auto model = Compile(files);
    ASSERT_TRUE(model->ok()) << model->diags.FormatAll();
    const std::string built = ReadFile(KVZC_BUILTIN_SOURCE);
    ASSERT_FALSE(built.empty()) << KVZC_BUILTIN_SOURCE;
    EXPECT_EQ(EmitSource(model->image, "kvz::BuiltinImage"), built);

    const std::string dumped = DumpDescription(model->image);
    auto again = CompileText(dumped, "model-dump.kvz");
    ASSERT_TRUE(again->ok()) << again->diags.FormatAll();
    EXPECT_TRUE(again->diags.All().empty()) << again->diags.FormatAll();
    EXPECT_TRUE(model->image == again->image);
    EXPECT_EQ(EmitSource(again->image, "kvz::BuiltinImage"), built);
    EXPECT_EQ(DumpDescription(again->image), dumped);
}

TEST(KvzcRoundTrip, SharingLabelsAndEmptyRuns) {
    ExpectRoundTrip(
        "database drv\n"
        "shared pair answers 0x1001 = switch setting 9 { case 0: 1 case 1: 2 }\n"
        "shared only_component = group { 0x5008 = bytes <1B 40> }\n"
        "keys 0x1001, 0x1004, 0x1005 answers 0x1001 = group {\n"
        "    switch setting 5 { case 1: @pair case 2: @pair default: group { } }\n"
        "    group { @pair 7 }\n"
        "    switch setting 3 { }\n"
        "    switch setting 3 mask 0xFF { }\n"
        "    filter setting 4 { g: when 2 { 0x5008 = 3 } when 3 { 1 } 9 }\n"
        "    \"text with \\\"quotes\\\" and \\x01\"\n"
        "    0x1004 = bytes <>\n"
        "    0x1005 = int32 []\n"
        "}\n"
        "key 0x1002 = 0x1002 = 5\n"
        "key 0x1003 = 0x1003 = 5\n"  // identical-looking top-level trees of other keys
        "tree = group { @pair }\n"
        "tree = group { @pair }\n"  // two identical top-level trees, no key
        "tree answers 0x5008 = group { a: switch locale { case 81: \"ja\" } b: bytes <00> }\n"
        "shared common answers 0x5008 = bytes <1B 28>\n"  // a component leaf reached twice
        "tree = switch setting 1 { case 1: @common case 2: 0x5008 = 4 }\n"
        "tree = switch setting 2 { case 1: @common case 2: 0x5008 = 5 }\n"
        "component_set 0x1018 { a, only_component, g, b, common }\n"
        "component_set 0x1019 { }\n"
        "item_list 9 { }\n",
        "sharing");
}

TEST(KvzcRoundTrip, EveryKindOfCase) {
    ExpectRoundTrip(
        "database sm\n"
        "key 0x6001 = switch setting 11 {\n"
        "    case 0x80000001: int32 5\n"
        "    case 1..2147483647: 8, 72\n"
        "    case -2147483648..-1: 8, 72\n"
        "    default: uint16 [1, 2]\n"
        "}\n"
        "key 0x6002 = switch string 5 { case \"\": 0 case \"BK,VC\": 1 default: 2 }\n"
        "key 0x6003 = switch printer 154 { case 0: computed CV_SILENT_MODE_COMMAND default: "
        "computed 99 }\n"
        "database root\n"
        "key 0x0008 = switch setting 0 { case 154: \"VtqUI_SilentModeTime\" }\n",
        "cases");
}

// Every field of every block given a value of its own, the resolutions one
// by one, a table file name that is no clean text, opaque bytes up to the
// blocks' last byte: the dump writes each back where it came from.
constexpr const char* kEveryPrintModeField =
    "print_modes {\n"
    "    block a 0 { w0 1 w2 2 w4 3 w6 4 w8 5 w10 6 w12 7 w14 8 w16 65535 w18 10 w20 11 w22 12\n"
    "                w24 13 w26 -32768 table_file <\"A.TBL\" 00 01> }\n"
    "    block a 1 { resolution 1, 2, 3, 4 table_file \"ABCDEFGHIJKLMNOPQRST\" }\n"
    "    block b 0 { bytes <01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 12 13 14\n"
    "                       15 16 17 18 19 1a 1b 1c 1d 1e 1f 20 21 22 23 24 25 26 27 28> }\n"
    "    block c 0 { w0 1 w2 2 w4 3 w6 4 d8 4294967295 d12 -2147483648 d16 7 }\n"
    "    block d 0 { bytes <00 00 \"abc\" 00 ff> }\n"
    "    row 1, 2, 3, 4, 5, 6 : 0, 0, 0, 0\n"
    "    row 1, 2, 3, 4, 5, 7 : 1, 0, 0, 0\n"
    "}\n";

TEST(KvzcRoundTrip, EveryPrintModeField) { ExpectRoundTrip(kEveryPrintModeField, "print modes"); }

TEST(KvzcDump, RefusesPrintModeBlocksItCannotWrite) {
    auto base = MustCompile(kEveryPrintModeField);
    ASSERT_TRUE(base->image.printModes.has_value());
    struct Case {
        const char* what;
        int block;
        size_t byte;  // set to 1; past the end: the block is one byte longer
        const char* message;
    };
    const Case cases[] = {
        {"block c's reserved bytes, first", 2, 20,
         "print-mode block c 0 has bytes after its fields"},
        {"block c's reserved bytes, last", 2, 35,
         "print-mode block c 0 has bytes after its fields"},
        {"a block a byte too long", 0, 48,
         "the image is damaged: print-mode block of the wrong size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Image im = base->image;
        std::vector<uint8_t>& block = im.printModes->blocks[c.block][0];
        if (c.byte >= block.size()) block.resize(c.byte + 1);
        block[c.byte] = 1;
        try {
            DumpDescription(im);
            ADD_FAILURE() << "dumped";
        } catch (const DumpError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

}  // namespace
}  // namespace kvzc::test
