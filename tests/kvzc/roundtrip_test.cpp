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
        "key 0x1001 = group {\n"
        "    switch setting 5 { case 1: @pair case 2: @pair default: group { } }\n"
        "    group { @pair 7 }\n"
        "    switch setting 3 { }\n"
        "    switch setting 3 mask 0xFF { }\n"
        "    filter setting 4 { g: when 2 { 0x5008 = 3 } when 3 { 1 } 9 }\n"
        "    \"text with \\\"quotes\\\" and \\x01\"\n"
        "    bytes <>\n"
        "    int32 []\n"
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

}  // namespace
}  // namespace kvzc::test
