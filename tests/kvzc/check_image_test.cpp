// SPDX-License-Identifier: MIT
// The compiler's last check of a laid-out image, and the decompiler's
// refusal of images it cannot express: each fed one kind of damage.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "engine/image_check.h"
#include "kvzc_test_util.h"
#include "kvzmodel.h"
#include "layout.h"
#include "reports.h"

namespace kvzc::test {
namespace {

using kvz::MakeHead;
using kvz::MakeNode;

// Nodes: 0 group; 1 group of 2, 3, 4; 2 switch on setting 0 (cases 5, 6);
// 3 string switch (case 7, string node 12); 4 masked switch (mask 8, case
// 13); leaves 9, 10, 11, 14.  Int32Pool: the range pair 1, 5, then 7.
const char kBase[] =
    "database mnt\n"
    "key 0x3001 = group {\n"
    "    switch setting 0 { case 1..5: 1 default: \"x\" }\n"
    "    switch string 1 { case \"ab\": 2 }\n"
    "    switch setting 2 mask 0xFF { case 3: int32 7 }\n"
    "}\n";

// One way to break the base image, with the message the check must then give. The edit works in
// place, so it has to be given a copy of the base image.
struct Damage {
    const char* name;
    std::function<void(Image&)> apply;
    // The whole text that CheckImage returns, compared exactly, so the node number and the wording
    // both count. The node it names is the one where the check notices the fault, which need not
    // be the one edited: spoiling string node 12 is reported on node 7, the case that names it.
    const char* fault;
};

// The edits rely on the node numbers and pool order listed above kBase, so a change to that text
// or to the layout order means working them out again. Two traced: group 1 starts at node 2, so 20
// children would run to node 21, and 15 is the first number past the last node, 14. Leaf 14 starts
// at entry 2 of the Int32Pool, so a length of 2 needs entries 2 and 3, but the pool ends at entry
// 2.
const Damage kDamages[] = {
    {"child names its parent", [](Image& im) { im.nodes[1].head = MakeHead(kvz::NK_GROUP, 1); },
     "node 1: names node 1, which does not come after it"},
    {"children beyond the table", [](Image& im) { im.nodes[1].arg = 20; },
     "node 1: names node 15 beyond the node table"},
    {"case left outside its run", [](Image& im) { im.nodes[2].arg = kvz::MakeArg(0, 1); },
     "node 6: case node outside a case run"},
    {"leaf in a case run",
     [](Image& im) { im.nodes[2].head = MakeHead(kvz::NK_SWITCH_SETTING, 9); },
     "node 2: case run holds a node of kind 3"},
    {"masked switch without its mask",
     [](Image& im) { im.nodes[4].head = MakeHead(kvz::NK_SWITCH_MASKED, 9); },
     "node 4: masked switch does not name a mask node"},
    {"string case naming a text leaf", [](Image& im) { im.nodes[7].arg = 10; },
     "node 7: string case without a string node inside the StringPool"},
    {"string node beyond the StringPool",
     [](Image& im) { im.nodes[12] = MakeNode(kvz::NK_BYTES, 1, 0, 2); },
     "node 7: string case without a string node inside the StringPool"},
    {"leaf slice beyond its pool", [](Image& im) { im.nodes[10].arg = kvz::MakeArg(0x3001, 100); },
     "node 10: slice beyond the BytePool"},
    {"int32 slice beyond its pool", [](Image& im) { im.nodes[14].arg = kvz::MakeArg(0x3001, 2); },
     "node 14: slice beyond the Int32Pool"},
    {"range pair beyond the Int32Pool", [](Image& im) { im.nodes[5].arg = 2; },
     "node 5: range pair beyond the Int32Pool"},
    {"locale switch with another source",
     [](Image& im) { im.nodes[2] = MakeNode(kvz::NK_SWITCH_LOCALE, 5, 0x1234, 2); },
     "node 2: locale switch without the source 0x500F"},
    {"not a node kind", [](Image& im) { im.nodes[9].head = MakeHead(0, 0); },
     "node 9: kind 0 is not a node kind"},
    {"root key without a leaf",
     [](Image& im) {
         // Keys and nodes are parallel arrays, so both grow by one. Node 1 is a valid root, but
         // the leaves under it carry key 0x3001, which leaves 0x3002 without one.
         im.rootKeys.push_back(0x3002);
         im.rootNodes.push_back(1);
     },
     "RootIndex key 0x3002 has no leaf"},
    {"leaf key without a root", [](Image& im) { im.nodes[9].arg = kvz::MakeArg(0x3005, 1); },
     "leaf key 0x3005 is not in the RootIndex"},
    {"root key twice",
     [](Image& im) {
         // The second entry repeats the first exactly, node included, so the repeated key is the
         // only thing wrong.
         im.rootKeys.push_back(0x3001);
         im.rootNodes.push_back(1);
     },
     "RootIndex key 0x3001 twice"},
    {"root beyond the table", [](Image& im) { im.rootNodes[0] = 99; },
     "RootIndex entry of key 0x3001 beyond the node table"},
    {"mask node as a child", [](Image& im) { im.nodes[1].head = MakeHead(kvz::NK_GROUP, 8); },
     "node 8: mask node where no masked switch names it"},
    {"mask naming a case before it",
     [](Image& im) { im.nodes[8].head = MakeHead(kvz::NK_MASK, 5); },
     "node 8: mask names a case outside the table or before it"},
    {"string node as a child", [](Image& im) { im.nodes[1].head = MakeHead(kvz::NK_GROUP, 12); },
     "node 12: string node used as another node"},
    {"string case in a numeric switch",
     [](Image& im) { im.nodes[2].head = MakeHead(kvz::NK_SWITCH_SETTING, 7); },
     "node 2: case run holds a node of kind 16"},
    {"component beyond the table",
     [](Image& im) {
         // The table has 15 nodes, so 99 lies outside it.
         im.components = Image::Components{{0x1018}, {1}, {0}, {99}};
     },
     "component node 99 beyond the node table"},
};

// The undamaged image must pass first; otherwise a fault found later could come from the base and
// not from the edit.
TEST(KvzcCheckImage, FindsEachKindOfDamage) {
    auto base = MustCompileTestImage(kBase);
    ASSERT_EQ(CheckImage(base->image), "");
    for (const Damage& d : kDamages) {
        // A fresh copy for each entry keeps one edit from hiding or causing the fault of the next.
        Image im = base->image;
        d.apply(im);
        EXPECT_EQ(CheckImage(im), d.fault) << d.name;
    }
}

// The engine's check reads a DataImage as the library does: absent arrays
// are absent, not empty.
TEST(EngineCheckImage, ReadsAbsentArraysAsAbsent) {
    // The smallest tree with a key: group 0 has one child, node 1, a leaf of key 0x3001 with an
    // empty slice at offset 0.
    const kvz::DbNode nodes[] = {kvz::MakeNode(kvz::NK_GROUP, 1, 0, 1),
                                 kvz::MakeNode(kvz::NK_UBYTE, 0, 0x3001, 0)};
    const uint16_t keys[] = {0x3001};
    const uint32_t roots[] = {1};
    // Only the pointer matters here. No pool size is set below, so it stays zero, and the empty
    // slice still fits as long as the pool is present.
    const uint8_t bytes[] = {0};
    kvz::DataImage whole{};
    whole.nodes = nodes;
    whole.nodeCount = 2;
    whole.rootKeys = keys;
    whole.rootNodes = roots;
    whole.rootCount = 1;
    whole.bytePool = bytes;
    struct Case {
        const char* name;
        std::function<void(kvz::DataImage&)> apply;
        kvz::ImageFault fault;
        const char* text;
    };
    // Each case changes one pointer or count of the whole image. With the node count at zero no
    // node is left to fault, so the root entry naming node 1 is what gets reported.
    const Case cases[] = {
        {"whole", [](kvz::DataImage&) {}, kvz::ImageFault::NONE, ""},
        {"no node table", [](kvz::DataImage& im) { im.nodes = nullptr; },
         kvz::ImageFault::NODES_ABSENT, "a node count without a node table"},
        {"no RootIndex keys", [](kvz::DataImage& im) { im.rootKeys = nullptr; },
         kvz::ImageFault::ROOT_INDEX_ABSENT, "a RootIndex count without its arrays"},
        {"an empty slice of an absent pool", [](kvz::DataImage& im) { im.bytePool = nullptr; },
         kvz::ImageFault::SLICE_BEYOND_POOL, "node 1: slice beyond the BytePool"},
        {"no nodes, one key", [](kvz::DataImage& im) { im.nodeCount = 0; },
         kvz::ImageFault::ROOT_BEYOND_TABLE, "RootIndex entry of key 0x3001 beyond the node table"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvz::DataImage im = whole;
        c.apply(im);
        const kvz::ImageCheck check = kvz::CheckDataImage(&im);
        EXPECT_EQ(check.fault, c.fault);
        EXPECT_EQ(check.result, c.fault == kvz::ImageFault::NONE ? DB_OK : DB_ERROR);
        char text[96];
        // The return value is the length of the text without its terminator, 0 for an image
        // without a fault.
        EXPECT_EQ(kvz::DescribeImageFault(check, text, sizeof text), std::strlen(c.text));
        EXPECT_STREQ(text, c.text);
    }
    EXPECT_EQ(kvz::CheckDataImage(nullptr).fault, kvz::ImageFault::NO_IMAGE);
}

TEST(EngineCheckImage, DescriptionIsCutToTheBufferAndCountsTheWhole) {
    // The third field is the node number that the text shows.
    const kvz::ImageCheck check{DB_ERROR, kvz::ImageFault::CASE_OUTSIDE_RUN, 12345, 0};
    const std::string whole = "node 12345: case node outside a case run";
    char text[8];
    // Filled with a nonzero byte, so a terminator found later was put there by the call.
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(kvz::DescribeImageFault(check, text, sizeof text), whole.size());
    // Eight bytes hold seven characters and the terminator, "node 12", while the returned length
    // is still that of the full 40 characters.
    EXPECT_STREQ(text, whole.substr(0, 7).c_str());
    // A null buffer of size 0 asks for the length alone.
    EXPECT_EQ(kvz::DescribeImageFault(check, nullptr, 0), whole.size());
}

TEST(KvzcDump, RefusesImagesTheLanguageCannotExpress) {
    auto base = MustCompileTestImage(kBase);
    Image inner = base->image;
    // Node 2 is a child of group 1, not of group 0, whose children are the top-level trees.
    inner.rootNodes[0] = 2;  // a root that is no top-level tree
    EXPECT_THROW(
        {
            try {
                DumpDescription(inner);
            } catch (const DumpError& e) {
                // EXPECT_THROW checks only the type, so the text is compared here and the
                // exception rethrown for the outer macro to see.
                EXPECT_STREQ(e.what(), "the root of key 0x3001 is not a top-level tree");
                throw;
            }
        },
        DumpError);
    Image damaged = base->image;
    // The pair would need entries 2 and 3 of a pool with three entries.
    damaged.nodes[5].arg = 2;
    EXPECT_THROW(DumpDescription(damaged), DumpError);
}

}  // namespace
}  // namespace kvzc::test
