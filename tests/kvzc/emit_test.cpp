// SPDX-License-Identifier: MIT
// The generated source, compiled into this test by the build, holds the same
// image as the compiler's own; absent and empty members look as documented.
#include "emit.h"

#include <gtest/gtest.h>

#include <string>

#include "kvzc_test_util.h"

namespace kvzc_test {
// Both accessors are declared by hand, so each name and namespace must match the symbol that the
// generated source defines, or the test does not link. One sits in a namespace and the other at
// global scope, the two forms that the namespace test below asks EmitSource for.
const kvz::DataImage* TutorialImage();
}
const kvz::DataImage* RootImageForTest();

namespace kvzc::test {
namespace {

TEST(KvzcEmit, GeneratedTablesHoldTheCompiledImage) {
    auto tutorial = MustCompile(ReadSource("tools/kvzc/examples/tutorial.kvz"));
    // The flat tables are turned back into an Image and compared as a whole, so a difference in
    // one pool or side table fails here without saying which.
    EXPECT_TRUE(ImageFromDataImage(*kvzc_test::TutorialImage()) == tutorial->image);
    auto root = MustCompile(ReadSource("data/root.kvz"));
    EXPECT_TRUE(ImageFromDataImage(*RootImageForTest()) == root->image);
}

TEST(KvzcEmit, AbsentTablesAreNullAndEmptyPoolsArePresent) {
    const kvz::DataImage* root = RootImageForTest();
    EXPECT_FALSE(kvz::HasItemLists(root->itemLists));
    EXPECT_FALSE(kvz::HasComponents(root->components));
    EXPECT_FALSE(kvz::HasPrintModes(root->printModes));
    EXPECT_EQ(root->itemLists.listIds, nullptr);
    EXPECT_EQ(root->printModes.blocksA, nullptr);
    EXPECT_NE(root->int32Pool, nullptr);  // no int32 leaf: present, count 0
    EXPECT_EQ(root->int32Count, 0u);
    const kvz::DataImage* tutorial = kvzc_test::TutorialImage();
    EXPECT_TRUE(kvz::HasItemLists(tutorial->itemLists));
    EXPECT_TRUE(kvz::HasComponents(tutorial->components));
    EXPECT_TRUE(kvz::HasPrintModes(tutorial->printModes));
}

TEST(KvzcEmit, OpensTheNamespacesOfTheSymbol) {
    auto c = MustCompile("database root\nkey 0x0002 = 1\n");
    // The symbol splits at its last "::": a::b becomes the opened namespace and Image the
    // function. The search text includes the blank line, so a change of layout in the emitter
    // shows up here too.
    std::string qualified = EmitSource(c->image, "a::b::Image");
    EXPECT_NE(
        qualified.find("namespace a::b {\n\nconst kvz::DataImage* Image() { return &kImage; }"),
        std::string::npos);
    std::string plain = EmitSource(c->image, "Image");
    EXPECT_EQ(plain.find("namespace a"), std::string::npos);
    EXPECT_NE(plain.find("\nconst kvz::DataImage* Image() { return &kImage; }"), std::string::npos);
    // Nothing follows the last "::" in the first symbol and the second starts with a digit, so
    // neither ends in a C++ identifier.
    EXPECT_THROW(EmitSource(c->image, "a::"), InternalError);
    EXPECT_THROW(EmitSource(c->image, "9lives"), InternalError);
}

TEST(KvzcEmit, SameDescriptionSameBytes) {
    std::string text = ReadSource("tools/kvzc/examples/tutorial.kvz");
    // The text is compiled anew for each side, so an unstable order in the compiler or in the
    // emitter would make the two strings differ.
    EXPECT_EQ(EmitSource(MustCompile(text)->image, "kvz::BuiltinImage"),
              EmitSource(MustCompile(text)->image, "kvz::BuiltinImage"));
}

}  // namespace
}  // namespace kvzc::test
