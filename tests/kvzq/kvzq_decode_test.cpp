// SPDX-License-Identifier: MIT
// kvzq's decoder on answers that the built-in model does not give: a
// print-mode record whose every part holds bytes, so that each field is read
// at its own offset and width and nothing spills into the next field.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drv/query_keys.h"
#include "kvzq.h"

namespace kvzq::test {
namespace {

// count bytes of hex, all 00 but the first and the last.
std::string HexEnds(const char* first, const char* last, int count) {
    std::string s = first;
    for (int i = 1; i < count - 1; ++i) s += " 00";
    return s + " " + last;
}

Json DecodeRecord(const std::vector<uint8_t>& bytes) {
    const kvz::DataImage image{};
    return DecodeAnswer(image, 1, kvz::kPrintModeKey, bytes, TraceLog{});
}

TEST(KvzqDecode, PrintModeRecordReadsEachFieldInPlace) {
    std::vector<uint8_t> b(192, 0);
    auto put = [&](size_t at, std::initializer_list<uint8_t> bytes) {
        for (uint8_t x : bytes) b[at++] = x;
    };
    put(0, {0xFE, 0xFF});   // A 0: unsigned, not -2
    put(18, {0xD0, 0x02});  // A 18: the first resolution
    put(26, {0x34, 0x12});  // A 26, just before the name
    put(28, {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J',
             'K', 'L', 'M', 'N', 'O', 'P', 'Q', 'R', 'S', 'T'});  // no NUL: all 20
    put(48, {0x11});                                              // B, first byte
    put(87, {0x22});                                              // B, last byte
    put(88, {0x01, 0x80});                                        // C 0
    put(96, {0xFF, 0xFF, 0xFF, 0xFF});                            // C 8: unsigned 32 bits
    put(104, {0x78, 0x56, 0x34, 0x12});                           // C 16
    put(108, {0x01});                                             // C's reserved bytes, first
    put(123, {0x02});                                             // and last
    put(191, {0xAB});                                             // the record's last byte
    const Json out = DecodeRecord(b);
    EXPECT_EQ(out["form"], "print-mode record");
    const Json& f = out["fields"];
    ASSERT_EQ(f.size(), 26u) << f.dump();
    struct Case {
        size_t index;
        const char* block;
        uint32_t offset, width;
        Json value;
    };
    const Case cases[] = {
        {0, "A", 0, 16, 65534},
        {1, "A", 2, 16, 0},
        {9, "A", 18, 16, 720},
        {13, "A", 26, 16, 4660},
        {14, "A", 28, 160, "ABCDEFGHIJKLMNOPQRST"},
        {15, "B", 0, 320, HexEnds("11", "22", 40)},
        {16, "C", 0, 16, 32769},
        {19, "C", 6, 16, 0},
        {20, "C", 8, 32, 4294967295u},
        {21, "C", 12, 32, 0},
        {22, "C", 16, 32, 305419896},
        {23, "C", 20, 128, HexEnds("01", "02", 16)},
        {24, "D", 0, 384, "48 zero bytes"},
        {25, "tail", 0, 160, HexEnds("00", "AB", 20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.block) + " " + std::to_string(c.offset));
        EXPECT_EQ(f[c.index]["block"], c.block);
        EXPECT_EQ(f[c.index]["offset"], c.offset);
        EXPECT_EQ(f[c.index]["width"], c.width);
        EXPECT_EQ(f[c.index]["value"], c.value);
    }
}

TEST(KvzqDecode, PrintModeNameEndsAtItsFirstNul) {
    std::vector<uint8_t> b(192, 0);
    const char name[] = "AB\0CD";
    for (size_t i = 0; i < sizeof name - 1; ++i) b[28 + i] = static_cast<uint8_t>(name[i]);
    EXPECT_EQ(DecodeRecord(b)["fields"][14]["value"], "AB");
}

TEST(KvzqDecode, ShortPrintModeAnswerHasNoFields) {
    const Json out = DecodeRecord(std::vector<uint8_t>(191, 0x55));
    EXPECT_EQ(out["form"], "print-mode record");
    EXPECT_TRUE(out["fields"].empty());
}

}  // namespace
}  // namespace kvzq::test
