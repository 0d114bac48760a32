// SPDX-License-Identifier: MIT
// Number leaves take the narrowest kind that holds all their values, unless
// the description names one; the pools hold the values' bit patterns.
#include <gtest/gtest.h>

#include <string>

#include "kvzc_test_util.h"

namespace kvzc::test {
namespace {

// Each test here compiles a tiny description, takes the entry node of a key and checks its kind,
// its element count or the pool entries it points to. KindCase pairs the text written after the
// equals sign with the kind expected for it, and serves both the table of chosen kinds and the one
// of named kinds. Leaf is the shared way from a compiled image to a node, and the node's kind then
// decides which pool its offset counts in.
struct KindCase {
    const char* values;
    uint32_t kind;
};

// Each boundary of the order sbyte, ubyte, int16, uint16, int32.
const KindCase kNarrowest[] = {
    {"-129", kvz::NK_INT16},
    {"-128", kvz::NK_SBYTE},
    {"127", kvz::NK_SBYTE},
    {"128", kvz::NK_UBYTE},
    {"255", kvz::NK_UBYTE},
    {"256", kvz::NK_INT16},
    {"32767", kvz::NK_INT16},
    {"32768", kvz::NK_UINT16},
    {"65535", kvz::NK_UINT16},
    {"65536", kvz::NK_INT32},
    {"-32768", kvz::NK_INT16},
    {"-32769", kvz::NK_INT32},
    // A list takes the kind that holds every one of its values.
    {"-1, 255", kvz::NK_INT16},
    {"0, 65535, -1", kvz::NK_INT32},
    {"1, 200", kvz::NK_UBYTE},
    {"[]", kvz::NK_SBYTE},
    {"0x80000000", kvz::NK_INT32},
};

// Gives the leaf itself when the key's whole tree is a single leaf, as in these descriptions. The
// key must have a root, since -1 is no index into the nodes.
kvz::DbNode Leaf(const Image& im, uint32_t key) {
    int64_t root = RootOf(im, key);
    EXPECT_GE(root, 0);
    return im.nodes[static_cast<size_t>(root)];
}

TEST(KvzcKinds, NarrowestKindAtEveryBoundary) {
    for (const KindCase& k : kNarrowest) {
        auto c = MustCompile(std::string("database root\nkey 0x0002 = ") + k.values);
        // MustCompile has already recorded the failure with its diagnostics; the remaining rows
        // are still tried.
        if (!c->ok()) continue;
        EXPECT_EQ(kvz::NodeKindOf(Leaf(c->image, 2)), k.kind) << k.values;
    }
}

TEST(KvzcKinds, PoolsHoldTheValuesBitPatterns) {
    auto c = MustCompile(
        "database root\n"
        "key 0x0002 = -129, 40000\n"  // int32: 40000 is beyond int16 and -129 beyond uint16
        "key 0x0004 = -129, 300\n"    // int16
        "key 0x0005 = -2\n"           // sbyte
        "key 0x0006 = 254\n"          // ubyte
        "key 0x0007 = 0x7FFFFFFF, 0xFFFFFFFF\n");  // int32 bit patterns: the largest and -1
    const Image& im = c->image;
    kvz::DbNode n = Leaf(im, 2);
    // The kind is asserted before the pool is read because the offset counts elements of that
    // kind's own pool.
    ASSERT_EQ(kvz::NodeKindOf(n), kvz::NK_INT32);
    EXPECT_EQ(im.int32Pool[kvz::PoolOffset(n)], -129);
    EXPECT_EQ(im.int32Pool[kvz::PoolOffset(n) + 1], 40000);
    n = Leaf(im, 4);
    ASSERT_EQ(kvz::NodeKindOf(n), kvz::NK_INT16);
    // The 16-bit pool is compared as unsigned words: -129 is stored as 65536 - 129 = 65407, which
    // is 0xFF7F.
    EXPECT_EQ(im.int16Pool[kvz::PoolOffset(n)], 0xFF7F);
    EXPECT_EQ(im.int16Pool[kvz::PoolOffset(n) + 1], 300);
    EXPECT_EQ(kvz::ElementCount(n), 2u);
    n = Leaf(im, 5);
    EXPECT_EQ(im.bytePool[kvz::PoolOffset(n)], 0xFE);
    n = Leaf(im, 6);
    EXPECT_EQ(kvz::NodeKindOf(n), kvz::NK_UBYTE);
    EXPECT_EQ(im.bytePool[kvz::PoolOffset(n)], 0xFE);
    EXPECT_EQ(kvz::PoolOffset(Leaf(im, 5)), kvz::PoolOffset(Leaf(im, 6)));  // one byte, two kinds
    n = Leaf(im, 7);
    EXPECT_EQ(im.int32Pool[kvz::PoolOffset(n)], 2147483647);
    EXPECT_EQ(im.int32Pool[kvz::PoolOffset(n) + 1], -1);
}

TEST(KvzcKinds, ANamedKindIsKept) {
    // The value 1 would fit sbyte, so any other kind shows that the written name won. An empty
    // list would likewise become sbyte without its name.
    const KindCase named[] = {{"sbyte 1", kvz::NK_SBYTE},      {"ubyte 1", kvz::NK_UBYTE},
                              {"int16 1", kvz::NK_INT16},      {"uint16 1", kvz::NK_UINT16},
                              {"int32 1", kvz::NK_INT32},      {"int32 []", kvz::NK_INT32},
                              {"uint16 65535", kvz::NK_UINT16}};
    for (const KindCase& k : named) {
        auto c = MustCompile(std::string("database root\nkey 0x0002 = ") + k.values);
        EXPECT_EQ(kvz::NodeKindOf(Leaf(c->image, 2)), k.kind) << k.values;
    }
}

TEST(KvzcKinds, TextCountsItsNulAndBytesDoNot) {
    auto c = MustCompile(
        "database mnt\n"
        "key 0x3001 = \"1.62\"\n"
        "key 0x3002 = bytes <1B \"AB\" 0A>\n"
        "key 0x3003 = text <41 42>\n"
        "key 0x3004 = \"\"\n"
        "key 0x3005 = \"a\\x01\\\"\\\\\"\n");
    const Image& im = c->image;
    // Copies ElementCount bytes from the leaf's offset, so a NUL inside or at the end stays in the
    // string and counts in the comparison.
    auto slice = [&](uint32_t key) {
        kvz::DbNode n = Leaf(im, key);
        auto from = im.bytePool.begin() + kvz::PoolOffset(n);
        return std::string(from, from + kvz::ElementCount(n));
    };
    EXPECT_EQ(kvz::NodeKindOf(Leaf(im, 0x3001)), kvz::NK_TEXT);
    // The explicit length 5 keeps the closing NUL, which a plain literal would lose on conversion.
    EXPECT_EQ(slice(0x3001), std::string("1.62\0", 5));
    EXPECT_EQ(kvz::NodeKindOf(Leaf(im, 0x3002)), kvz::NK_BYTES);
    // The literal is split because a hex escape takes in all hex digits that follow, and A and B
    // are such digits.
    EXPECT_EQ(slice(0x3002),
              "\x1b"
              "AB\n");
    EXPECT_EQ(kvz::NodeKindOf(Leaf(im, 0x3003)), kvz::NK_TEXT);
    // Text given as bytes gets no NUL added: two bytes in, two bytes stored, although the kind is
    // text.
    EXPECT_EQ(slice(0x3003), "AB");
    EXPECT_EQ(slice(0x3004), std::string("\0", 1));
    EXPECT_EQ(slice(0x3005), std::string("a\x01\"\\\0", 5));
}

}  // namespace
}  // namespace kvzc::test
