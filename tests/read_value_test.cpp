// SPDX-License-Identifier: MIT
// Read-out of the answering leaf: widening by kind and the size protocol.
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "fixture_image.h"

namespace kvz::test {
namespace {

// The tests lay out bytes and numbers in the pools of a fixture, describe a slice of them by a
// leaf node, and compare what ReadValue hands back with bytes written out by hand or widened by
// plain casts. A read takes two calls: one with a null buffer answers DB_MORE_DATA and the size,
// the next fills a buffer. Sentinels in the size word and the buffer (0xAA, 7, 99, 0xFFFFFFFF)
// show what a call left unwritten. The later tests turn to empty leaves, leaves that point outside
// their pool, and nodes that hold no value.
struct Answer {
    int32_t result;
    uint32_t size;
    std::vector<uint8_t> bytes;
};

// The two-call pattern: size query, then a read with exactly that size.
Answer ReadTwice(const DataImage& image, DbNode leaf) {
    const ValueRef ref{leaf.head, leaf.arg};
    uint32_t size = 0xFFFFFFFF;
    int32_t r = ReadValue(&image, nullptr, 0, nullptr, &size, &ref);
    if (r != DB_MORE_DATA) return {r, size, {}};
    // Eight spare bytes follow the answer to catch an overrun, though the read is told only the
    // exact size. They also keep data() non-null for a leaf of no elements, where a null pointer
    // would turn the read into a second size query.
    std::vector<uint8_t> buffer(size + 8, 0xAA);
    uint32_t got = 0xFFFFFFFF;
    r = ReadValue(&image, nullptr, size, buffer.data(), &got, &ref);
    // Nothing beyond the answer is touched.
    for (size_t i = size; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0xAA) << "byte " << i;
    buffer.resize(size);
    // The caller gets the size word of the second call, while the length of the bytes comes from
    // the first, so comparing both with the expectation checks the two calls separately.
    return {r, got, buffer};
}

TEST(ReadValue, WidensEachKindAsItsTableSays) {
    FixtureImage fx;
    // The explicit length keeps the closing NUL, which the string constructor would otherwise
    // drop.
    const uint32_t b = fx.Bytes(std::string("\xFE\x80\x7F\x00", 4));
    // Offsets into this pool count elements, not bytes: w + 2 names 29700, which is 0x7404 and
    // comes out as 04 74 00 00. 58420 lies above 32767, so a signed read would show as -7116.
    const uint32_t w = fx.Int16({0xFFFF, 0x8000, 29700, 58420});
    // The minimum is written as a difference because 2147483648 does not fit a 32-bit int, so its
    // negation would not be an int either.
    const uint32_t d = fx.Int32({-2147483647 - 1, 2147483647});
    const uint32_t t = fx.Bytes(std::string("1.62\0", 5));
    const DataImage image = fx.View();
    struct Case {
        const char* what;
        DbNode leaf;
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {
        {"bytes as they are", MakeNode(NK_BYTES, b, 1, 4), Bytes({0xFE, 0x80, 0x7F, 0x00})},
        {"sbyte 0xFE is -2", MakeNode(NK_SBYTE, b, 1, 1), Bytes({0xFE, 0xFF, 0xFF, 0xFF})},
        {"sbyte 0x80 is -128", MakeNode(NK_SBYTE, b + 1, 1, 1), Bytes({0x80, 0xFF, 0xFF, 0xFF})},
        {"sbyte 0x7F is 127", MakeNode(NK_SBYTE, b + 2, 1, 1), Bytes({0x7F, 0, 0, 0})},
        {"ubyte 0xFE is 254", MakeNode(NK_UBYTE, b, 1, 1), Bytes({0xFE, 0, 0, 0})},
        {"ubyte 0x80 is 128", MakeNode(NK_UBYTE, b + 1, 1, 1), Bytes({0x80, 0, 0, 0})},
        {"int16 0xFFFF is -1, 0x8000 is -32768", MakeNode(NK_INT16, w, 1, 2),
         Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x80, 0xFF, 0xFF})},
        {"uint16 0xFFFF is 65535, 0x8000 is 32768", MakeNode(NK_UINT16, w, 1, 2),
         Bytes({0xFF, 0xFF, 0, 0, 0x00, 0x80, 0, 0})},
        {"uint16 29700, 58420", MakeNode(NK_UINT16, w + 2, 1, 2),
         Bytes({0x04, 0x74, 0x00, 0x00, 0x34, 0xE4, 0x00, 0x00})},
        {"int32 extremes", MakeNode(NK_INT32, d, 1, 2),
         Bytes({0, 0, 0, 0x80, 0xFF, 0xFF, 0xFF, 0x7F})},
        {"text as UTF-16 with its NUL", MakeNode(NK_TEXT, t, 1, 5),
         Bytes({'1', 0, '.', 0, '6', 0, '2', 0, 0, 0})},
        {"two leaves sharing a slice, other kind", MakeNode(NK_UBYTE, t, 2, 1),
         Bytes({'1', 0, 0, 0})},
    };
    for (const Case& c : cases) {
        const Answer a = ReadTwice(image, c.leaf);
        EXPECT_EQ(a.result, DB_OK) << c.what;
        EXPECT_EQ(a.size, c.expected.size()) << c.what;
        EXPECT_EQ(a.bytes, c.expected) << c.what;
    }
}

// Every count of 8- and 16-bit numbers that the inline copy widens (up to
// 16, the copies of four and of eight at a time overlapping their last
// ones) and the first one past it, each kind against its own widening:
// numbers that differ at every position and have their sign bit set in
// turn show a block copied to the wrong place or widened the wrong way.
TEST(ReadValue, WidensEveryShortCountInPlace) {
    FixtureImage fx;
    std::string bytes;
    // Even positions have the top bit set and odd ones do not: 0x81, 0x12, 0x83, 0x14 and so on,
    // with no value repeated.
    for (int i = 0; i < 20; ++i)
        bytes.push_back(static_cast<char>(i % 2 == 0 ? 0x81 + i : 0x11 + i));
    const uint32_t b = fx.Bytes(bytes);
    // Taken before the numbers are pushed, so it is the element index of the first of them.
    const uint32_t w = static_cast<uint32_t>(fx.int16Pool.size());
    for (int i = 0; i < 20; ++i) {
        fx.int16Pool.push_back(
            static_cast<uint16_t>(i % 2 == 0 ? 0x8101 + 0x0102 * i : 0x1101 + i));
    }
    // The view comes after the last push, since the image points at the pools and a growing pool
    // may move its storage.
    const DataImage image = fx.View();
    for (const uint32_t kind : {NK_SBYTE, NK_UBYTE, NK_INT16, NK_UINT16}) {
        for (uint32_t count = 0; count <= 17; ++count) {
            // Cycles through 1, 2 and 3. Count 17 starts at 3 and so ends exactly on the last of
            // the 20 entries; a higher limit on the count needs longer pools.
            const uint32_t first = 1 + count % 3;  // not at the pool's start
            std::vector<uint8_t> expected;
            for (uint32_t i = 0; i < count; ++i) {
                // The signed 64-bit value carries the sign into the upper bytes: 0x83 becomes -125
                // and gives 83 FF FF FF as NK_SBYTE, but 131 and 83 00 00 00 as NK_UBYTE.
                int64_t v = 0;
                if (kind == NK_SBYTE) v = static_cast<int8_t>(bytes[first + i]);
                if (kind == NK_UBYTE) v = static_cast<uint8_t>(bytes[first + i]);
                if (kind == NK_INT16) v = static_cast<int16_t>(fx.int16Pool[w + first + i]);
                if (kind == NK_UINT16) v = fx.int16Pool[w + first + i];
                for (int k = 0; k < 4; ++k) expected.push_back(static_cast<uint8_t>(v >> (8 * k)));
            }
            const uint32_t at = kind == NK_INT16 || kind == NK_UINT16 ? w + first : b + first;
            const Answer a = ReadTwice(image, MakeNode(kind, at, 1, count));
            EXPECT_EQ(a.result, DB_OK) << "kind " << kind << ", " << count << " numbers";
            EXPECT_EQ(a.bytes, expected) << "kind " << kind << ", " << count << " numbers";
        }
    }
}

TEST(ReadValue, SizeProtocol) {
    FixtureImage fx;
    const uint32_t t = fx.Bytes(std::string("abc\0", 4));
    const DataImage image = fx.View();
    const DbNode leaf = MakeNode(NK_TEXT, t, 2, 4);  // 8 bytes of UTF-16
    const ValueRef ref{leaf.head, leaf.arg};
    std::vector<uint8_t> buffer(16, 0xAA);
    struct Case {
        const char* what;
        uint32_t bufferSize;
        bool withBuffer;
        int32_t expected;
    };
    const Case cases[] = {
        {"null buffer, large size", 1000, false, DB_MORE_DATA},
        {"null buffer, size 0", 0, false, DB_MORE_DATA},
        {"one byte short", 7, true, DB_MORE_DATA},
        {"exact", 8, true, DB_OK},
        {"larger", 16, true, DB_OK},
    };
    for (const Case& c : cases) {
        // The cases share one buffer, so what an earlier read left must not pass for the work of
        // this one.
        std::fill(buffer.begin(), buffer.end(), 0xAA);
        uint32_t size = 0xFFFFFFFF;
        EXPECT_EQ(ReadValue(&image, nullptr, c.bufferSize, c.withBuffer ? buffer.data() : nullptr,
                            &size, &ref),
                  c.expected)
            << c.what;
        // The needed size is reported on success as well as when the buffer is missing or short,
        // and it is the size of the answer, not of the buffer: 8 even when 16 are offered.
        EXPECT_EQ(size, 8u) << c.what;
        if (c.expected == DB_MORE_DATA) {
            EXPECT_EQ(buffer[0], 0xAA) << c.what << ": short buffer written";
        } else {
            EXPECT_EQ(buffer[0], 'a') << c.what;
            EXPECT_EQ(buffer[8], 0xAA) << c.what << ": written past the answer";
        }
    }
}

TEST(ReadValue, EmptyLeafNeedsZeroBytes) {
    FixtureImage fx;
    const DataImage image = fx.View();
    for (uint32_t kind : {1u, 2u, 3u, 4u, 5u, 6u, 7u}) {
        const DbNode leaf = MakeNode(kind, 0, 1, 0);
        const ValueRef ref{leaf.head, leaf.arg};
        uint32_t size = 99;
        EXPECT_EQ(ReadValue(&image, nullptr, 0, nullptr, &size, &ref), DB_MORE_DATA);
        EXPECT_EQ(size, 0u);
        // A real pointer with size 0 makes this a read, which succeeds because nothing is needed;
        // the null pointer above, with the same size, is still a query.
        uint8_t one = 0xAA;
        size = 99;
        EXPECT_EQ(ReadValue(&image, nullptr, 0, &one, &size, &ref), DB_OK) << "kind " << kind;
        EXPECT_EQ(size, 0u);
        EXPECT_EQ(one, 0xAA);
    }
}

TEST(ReadValue, DamagedLeavesFailOnlyAtTheRead) {
    // The offsets in the cases are literals that count on these pools holding just four bytes, two
    // 16-bit and two 32-bit numbers. NK_BYTES at 2 with 3 elements, for example, would end at 5,
    // one past the pool.
    FixtureImage fx;
    fx.Bytes("abcd");
    fx.Int16({1, 2});
    fx.Int32({1, 2});
    struct Case {
        const char* what;
        DbNode leaf;
        void (*damage)(DataImage&);
        uint32_t size;
    };
    const Case cases[] = {
        {"bytes past the pool", MakeNode(NK_BYTES, 2, 1, 3), [](DataImage&) {}, 3},
        {"text past the pool", MakeNode(NK_TEXT, 4, 1, 1), [](DataImage&) {}, 2},
        {"sbyte, offset at the 24-bit limit", MakeNode(NK_SBYTE, kMaxOperand, 1, 0xFFFF),
         [](DataImage&) {}, 4 * 0xFFFF},
        {"int16 past the pool", MakeNode(NK_INT16, 1, 1, 2), [](DataImage&) {}, 8},
        {"uint16 pool absent", MakeNode(NK_UINT16, 0, 1, 1),
         [](DataImage& i) { i.int16Pool = nullptr; }, 4},
        {"int32 past the pool", MakeNode(NK_INT32, 0, 1, 3), [](DataImage&) {}, 12},
        {"int32 pool absent", MakeNode(NK_INT32, 0, 1, 1),
         [](DataImage& i) { i.int32Pool = nullptr; }, 4},
        {"byte pool absent", MakeNode(NK_UBYTE, 0, 1, 1),
         [](DataImage& i) { i.bytePool = nullptr; }, 4},
    };
    for (const Case& c : cases) {
        // A fresh view for each case keeps a pool removed by one from being absent in the next.
        DataImage image = fx.View();
        c.damage(image);
        const ValueRef ref{c.leaf.head, c.leaf.arg};
        uint32_t size = 7;
        // The size query works from the kind and count alone and never notices the damage: 3
        // numbers of NK_INT32 need 12 bytes, 1 byte of NK_TEXT needs 2.
        EXPECT_EQ(ReadValue(&image, nullptr, 0, nullptr, &size, &ref), DB_MORE_DATA) << c.what;
        EXPECT_EQ(size, c.size) << c.what;
        std::vector<uint8_t> buffer(c.size, 0xAA);
        size = 7;
        EXPECT_EQ(ReadValue(&image, nullptr, c.size, buffer.data(), &size, &ref), DB_ERROR)
            << c.what;
        EXPECT_EQ(size, 7u) << c.what << ": size word written on failure";
        for (uint8_t byte : buffer) ASSERT_EQ(byte, 0xAA) << c.what << ": buffer written";
    }
}

TEST(ReadValue, RefThatIsNoLeafIsAnError) {
    FixtureImage fx;
    fx.Bytes("abcd");
    const DataImage image = fx.View();
    for (uint32_t kind : {0u, 8u, 9u, 11u, 15u, 17u, 19u, 20u, 21u, 22u}) {
        const DbNode node = MakeNode(kind, 0, 1, 1);
        const ValueRef ref{node.head, node.arg};
        uint32_t size = 7;
        uint8_t buffer[8];
        // Unlike a damaged leaf, a node of the wrong kind already fails at the size query, and
        // neither call touches the size word.
        EXPECT_EQ(ReadValue(&image, nullptr, 0, nullptr, &size, &ref), DB_ERROR) << kind;
        EXPECT_EQ(ReadValue(&image, nullptr, 8, buffer, &size, &ref), DB_ERROR) << kind;
        EXPECT_EQ(size, 7u);
    }
}

TEST(ReadValue, ComputedIdWithoutAValue) {
    // An id that has no value: the size query learns 0, the read answers
    // DB_NOT_FOUND and leaves the size word as it was.
    FixtureImage fx;
    const DataImage image = fx.View();
    const DbNode leaf = MakeNode(NK_COMPUTED, 0, 0x1032, 0xFFFF);
    const ValueRef ref{leaf.head, leaf.arg};
    uint32_t size = 7;
    // The query answers just as it does for an empty leaf, so a size of 0 alone does not tell
    // whether there is a value; only the read separates DB_OK from DB_NOT_FOUND.
    EXPECT_EQ(ReadValue(&image, nullptr, 0, nullptr, &size, &ref), DB_MORE_DATA);
    EXPECT_EQ(size, 0u);
    uint8_t buffer[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    size = 7;
    // Four bytes are offered where 0 were asked for, so the failure cannot come from a lack of
    // room.
    EXPECT_EQ(ReadValue(&image, nullptr, 4, buffer, &size, &ref), DB_NOT_FOUND);
    EXPECT_EQ(size, 7u);
    EXPECT_EQ(buffer[0], 0xAA);
}

}  // namespace
}  // namespace kvz::test
