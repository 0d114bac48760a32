// SPDX-License-Identifier: MIT
// The entry table: which record the compiler makes for each key, that the
// access path answers through it exactly what it answers without it, that
// only images above the size threshold get one, and that a damaged table is
// an error or refused by the image check, never a read outside its arrays.
#include "engine/entry_table.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "accelerate.h"
#include "api/access.h"
#include "emit.h"
#include "engine/byte_order.h"
#include "engine/data_bases.h"
#include "engine/image_check.h"
#include "kvzc_test_util.h"

namespace kvzc::test {
namespace {

// Stored leaves of every kind, of answers that fit a record (up to 12
// bytes) and longer ones, a computed value, and keys that enter at a
// selector, with a decision table and without.
const char* const kDescription = R"(
database mnt
key 0x3001 = 5
key 0x3002 = -1, 2, -3
key 0x3003 = 1, 2, 3, 4
key 0x3004 = int16 [7, 30000]
key 0x3005 = int16 [1, 2, 3, 4, 5, 6, 7]
key 0x3006 = 100000, 200000, 300000
key 0x3007 = 100000, 200000, 300000, 400000
key 0x3008 = "abcde"
key 0x3009 = "a text longer than sixteen characters"
key 0x300A = bytes <01 02 03 04 05 06 07 08 09 0A 0B 0C>
key 0x300B = bytes <01 02 03 04 05 06 07 08 09 0A 0B 0C 0D>
key 0x300C = switch setting 3 {
    case 1: 7
    case 2: "two"
    default: 1, 2, 3, 4, 5
}
key 0x300D = switch string 0 {
    case "a": 1
    default: 2
}
)";

AccelerationLimits Always() {
    AccelerationLimits limits;
    limits.entryTableMinReadBytes = 0;
    return limits;
}

// The record of key, or null.
const kvz::EntryRecord* RecordOf(const kvz::DataImage* image, uint16_t key) {
    bool damaged = false;
    return kvz::FindEntryRecord(image->entries, key, &damaged);
}

struct Answer {
    int32_t result;
    uint32_t size;
    std::vector<uint8_t> bytes;
    bool operator==(const Answer&) const = default;
};

int32_t DataBaseOf(uint32_t key) {
    for (const kvz::DataBaseInfo& db : kvz::kDataBases)
        if (key >= db.keys.first && key <= db.keys.last) return db.id;
    return -1;
}

// One call through the access path with a buffer of bufferSize (none when
// 0), the whole buffer kept so that a write past the answer shows.
Answer Access(const kvz::DataImage* image, uint32_t key, const AccessContext& context,
              uint32_t bufferSize) {
    Answer a{0, 0xDEADu, std::vector<uint8_t>(bufferSize + 16, 0xEE)};
    a.result = kvz::AccessDataBase(image, DataBaseOf(key), key, &context, bufferSize,
                                   bufferSize == 0 ? nullptr : a.bytes.data(), &a.size);
    return a;
}

// Every key of image and the keys around them, under contexts, each read
// with no buffer, with one a byte short, of the answer's size and a larger
// one: the same with and without the entry table, byte for byte.
void ExpectSameAnswers(const Image& with, const std::vector<std::vector<int32_t>>& settings,
                       const char* text = "a") {
    ASSERT_TRUE(with.entries.has_value());
    Image without = with;
    without.entries.reset();
    const ImageView fast(with), slow(without);
    const char* strings[] = {text};
    std::vector<uint32_t> keys(with.rootKeys.begin(), with.rootKeys.end());
    for (uint16_t k : with.rootKeys) keys.push_back(k + 1u);  // some not in the image
    for (const std::vector<int32_t>& s : settings) {
        const AccessContext c{nullptr, 0, 1, strings, s.size(), s.empty() ? nullptr : s.data(),
                              nullptr};
        for (uint32_t key : keys) {
            const Answer sized = Access(slow.get(), key, c, 0);
            ASSERT_EQ(Access(fast.get(), key, c, 0), sized) << std::hex << key;
            for (uint32_t size : {sized.size - 1, sized.size, sized.size + 9}) {
                if (sized.result != DB_MORE_DATA || size == 0 || size > 4096) continue;
                ASSERT_EQ(Access(fast.get(), key, c, size), Access(slow.get(), key, c, size))
                    << std::hex << key << std::dec << " with a buffer of " << size;
            }
        }
    }
}

TEST(KvzcEntryTable, ARecordHoldsAShortAnswerALongLeafOrThePosition) {
    auto c = MustCompileTestImage(kDescription);
    Image im = c->image;
    EXPECT_FALSE(im.entries.has_value()) << "a small image has no entry table";
    const AccelerationReport report = Accelerate(im, Always());
    ASSERT_TRUE(im.entries.has_value());
    const ImageView view(im);
    EXPECT_EQ(report.entrySlots, 32u) << "13 keys, at most 60 % of the slots";
    EXPECT_EQ(report.entryProbeLimit, im.entries->probeLimit);
    struct Case {
        uint16_t key;
        uint8_t form;
        std::vector<uint8_t> answer;  // EF_ANSWER
    };
    const Case cases[] = {
        {0x3001, kvz::EF_ANSWER, {5, 0, 0, 0}},
        {0x3002, kvz::EF_ANSWER, {0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0, 0xFD, 0xFF, 0xFF, 0xFF}},
        {0x3003, kvz::EF_LEAF, {}},  // 16 bytes
        {0x3004, kvz::EF_ANSWER, {7, 0, 0, 0, 0x30, 0x75, 0, 0}},
        {0x3005, kvz::EF_LEAF, {}},
        {0x3006, kvz::EF_ANSWER, {0xA0, 0x86, 1, 0, 0x40, 0x0D, 3, 0, 0xE0, 0x93, 4, 0}},
        {0x3007, kvz::EF_LEAF, {}},
        {0x3008, kvz::EF_ANSWER, {'a', 0, 'b', 0, 'c', 0, 'd', 0, 'e', 0, 0, 0}},
        {0x3009, kvz::EF_LEAF, {}},
        {0x300A, kvz::EF_ANSWER, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {0x300B, kvz::EF_LEAF, {}},
        {0x300C, kvz::EF_ENTRY, {}},
        {0x300D, kvz::EF_ENTRY, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.key));
        const kvz::EntryRecord* r = RecordOf(view.get(), k.key);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->form, k.form);
        const size_t entry = static_cast<size_t>(RootOf(im, k.key));
        size_t pos = 0;
        while (im.rootKeys[pos] != k.key) ++pos;
        if (k.form == kvz::EF_ANSWER) {
            ASSERT_EQ(r->size, k.answer.size());
            EXPECT_EQ(std::vector<uint8_t>(r->bytes, r->bytes + r->size), k.answer);
        } else if (k.form == kvz::EF_LEAF) {
            EXPECT_EQ(kvz::GetLittleEndian32(r->bytes), im.nodes[entry].head);
            EXPECT_EQ(kvz::GetLittleEndian32(r->bytes + 4), im.nodes[entry].arg);
        } else {
            EXPECT_EQ(kvz::GetLittleEndian32(r->bytes), pos);
            EXPECT_EQ(kvz::GetLittleEndian32(r->bytes + 4), im.held->entryHeld[pos]);
            EXPECT_EQ(kvz::GetLittleEndian32(r->bytes + 8), im.decisions->entryTables[pos]);
        }
    }
    EXPECT_NE(kvz::GetLittleEndian32(RecordOf(view.get(), 0x300C)->bytes + 4), 0u)
        << "the switch's held answers";
    EXPECT_EQ(RecordOf(view.get(), 0x300E), nullptr);
    EXPECT_EQ(kvz::CheckDataImage(view.get()).fault, kvz::ImageFault::NONE);
}

TEST(KvzcEntryTable, TheAccessPathAnswersAsWithoutIt) {
    auto c = MustCompileTestImage(kDescription);
    Image im = c->image;
    Accelerate(im, Always());
    std::vector<std::vector<int32_t>> settings = {{}, {0, 0, 0}};
    for (int32_t v : {0, 1, 2, 3, -1}) settings.push_back({0, 0, 0, v});
    ExpectSameAnswers(im, settings, "a");
    ExpectSameAnswers(im, settings, "b");
    // A printer opened by name takes the general path with the table too.
    const ImageView view(im);
    const KvzChar16 name[] = {'x', 0};
    const AccessContext byName{nullptr, 0, 0, nullptr, 0, nullptr, name};
    EXPECT_EQ(Access(view.get(), 0x3001, byName, 4).result, DB_OK);
}

// The Drv queries go to their own path before the table: the table answers
// the Drv export's plain keys only.
TEST(KvzcEntryTable, DrvQueriesKeepTheirPath) {
    auto c = MustCompileTestImage(R"(
database drv
key 0x1001 = 1, 2
key 0x1003 = "x"
)");
    Image im = c->image;
    Accelerate(im, Always());
    ExpectSameAnswers(im, {{}, std::vector<int32_t>(106, 0)});
    const ImageView view(im);
    const AccessContext none{};
    EXPECT_NE(Access(view.get(), 0x100C, none, 64).result, DB_OK) << "an item list, not a key";
}

TEST(KvzcEntryTable, OnlyImagesAboveTheThresholdGetOne) {
    // The library's built-in image stays below, so that the DLL keeps its
    // size and the exports their reads.
    const Image builtin = ImageFromDataImage(*kvz::BuiltinImage());
    EXPECT_FALSE(builtin.entries.has_value());
    EXPECT_LT(ReadPathBytes(builtin), kEntryTableMinReadBytes);
    Image im = builtin;
    AccelerationLimits limits;
    limits.entryTableMinReadBytes = static_cast<uint32_t>(ReadPathBytes(builtin));
    Accelerate(im, limits);
    EXPECT_TRUE(im.entries.has_value()) << "made at the threshold";
    limits.entryTableMinReadBytes += 1;
    Accelerate(im, limits);
    EXPECT_FALSE(im.entries.has_value()) << "and not below it";
}

// The generated source names the table only for an image that has one, so
// that the source of every other image stays byte for byte as it was; a
// view copied back gives the same image.
TEST(KvzcEntryTable, IsWrittenOutOnlyWhenPresentAndCopiesBack) {
    auto c = MustCompileTestImage(kDescription);
    Image im = c->image;
    const std::string plain = EmitSource(im, "kvz::BuiltinImage");
    EXPECT_EQ(plain.find("entries"), std::string::npos);
    EXPECT_EQ(plain.find("kEntryRecords"), std::string::npos);
    Accelerate(im, Always());
    const std::string with = EmitSource(im, "kvz::BuiltinImage");
    EXPECT_NE(with.find(".entries =\n        {.records = "), std::string::npos);
    EXPECT_NE(with.find("kvz::EntryRecord kEntryRecords[32]"), std::string::npos);
    const ImageView view(im);
    EXPECT_TRUE(ImageFromDataImage(*view.get()) == im);
    Image other = im;
    other.entries->records[0].bytes[11] ^= 1;
    EXPECT_FALSE(other == im);
}

class DamagedEntryTable : public ::testing::Test {
  public:
    void SetUp() override {
        compiled_ = MustCompileTestImage(kDescription);
        image_ = compiled_->image;
        Accelerate(image_, Always());
        view_ = std::make_unique<ImageView>(image_);
        records_ = image_.entries->records;
    }
    // The record of key in the copy that a case damages.
    kvz::EntryRecord& Record(uint16_t key) {
        const kvz::EntryRecord* r = RecordOf(view_->get(), key);
        return records_[static_cast<size_t>(r - view_->get()->entries.records.get())];
    }
    std::unique_ptr<Compilation> compiled_;
    Image image_;
    std::unique_ptr<ImageView> view_;
    std::vector<kvz::EntryRecord> records_;
};

// Each damage: what a read of the key then answers through the access path
// (never a read outside the arrays: the sanitizer builds run it too), and
// the fault the image check finds.
TEST_F(DamagedEntryTable, IsAnErrorOrRefusedByTheCheck) {
    const int32_t settings[] = {0, 0, 0, 5};  // 0x300C: its held cell leaves it to the table
    const AccessContext context{nullptr, 0, 0, nullptr, 4, settings, nullptr};
    struct Case {
        const char* what;
        uint16_t key;
        std::function<void(DamagedEntryTable&, kvz::EntryTable&)> damage;
        int32_t read;  // the access path's result for the key
        kvz::ImageFault fault;
    };
    const std::vector<Case> cases = {
        {"a slot count that is no power of two", 0x3001,
         [](DamagedEntryTable&, kvz::EntryTable& t) { t.slotCount = 24; }, DB_ERROR,
         kvz::ImageFault::ENTRY_TABLE_SHAPE},
        {"no slots", 0x3001, [](DamagedEntryTable&, kvz::EntryTable& t) { t.slotCount = 0; },
         DB_ERROR, kvz::ImageFault::ENTRY_TABLE_SHAPE},
        {"a shift and a probe limit out of range stay inside the records", 0x3001,
         [](DamagedEntryTable&, kvz::EntryTable& t) {
             t.slotBits = 200;
             t.probeLimit = 0xFFFFFFFFu;
         },
         DB_UNDEFINED_KEY, kvz::ImageFault::ENTRY_TABLE_SHAPE},
        {"a position beyond the RootIndex", 0x300C,
         [](DamagedEntryTable& f, kvz::EntryTable&) {
             kvz::PutLittleEndian32(f.Record(0x300C).bytes, 13);
         },
         DB_ERROR, kvz::ImageFault::ENTRY_RECORD_DISAGREES},
        {"a position of another key", 0x300C,
         [](DamagedEntryTable& f, kvz::EntryTable&) {
             kvz::PutLittleEndian32(f.Record(0x300C).bytes, 0);
         },
         DB_ERROR, kvz::ImageFault::ENTRY_RECORD_DISAGREES},
        {"a held table header beyond the held records", 0x300C,
         [](DamagedEntryTable& f, kvz::EntryTable&) {
             kvz::PutLittleEndian32(f.Record(0x300C).bytes + 4, 9999);
         },
         DB_ERROR, kvz::ImageFault::ENTRY_RECORD_DISAGREES},
        {"no held table header where the key has one", 0x300C,
         [](DamagedEntryTable& f, kvz::EntryTable&) {
             kvz::PutLittleEndian32(f.Record(0x300C).bytes + 4, 0);
         },
         DB_OK, kvz::ImageFault::ENTRY_RECORD_DISAGREES},
        {"a decision table header beyond the table records", 0x300C,
         [](DamagedEntryTable& f, kvz::EntryTable&) {
             kvz::PutLittleEndian32(f.Record(0x300C).bytes + 8, 9999);
         },
         DB_ERROR, kvz::ImageFault::ENTRY_RECORD_DISAGREES},
        {"no decision table header where the key has one", 0x300C,
         [](DamagedEntryTable& f, kvz::EntryTable&) {
             kvz::PutLittleEndian32(f.Record(0x300C).bytes + 8, 0);
         },
         DB_OK, kvz::ImageFault::ENTRY_RECORD_DISAGREES},
        {"a leaf whose slice lies outside its pool", 0x3009,
         [](DamagedEntryTable& f, kvz::EntryTable&) {
             kvz::EntryRecord& r = f.Record(0x3009);
             const uint32_t head = kvz::GetLittleEndian32(r.bytes);
             kvz::PutLittleEndian32(r.bytes, kvz::MakeHead(kvz::NodeKindOf(head), 0xFFFFF0));
         },
         DB_ERROR, kvz::ImageFault::ENTRY_RECORD_DISAGREES},
        {"a leaf of another key", 0x3009,
         [](DamagedEntryTable& f, kvz::EntryTable&) {
             kvz::EntryRecord& r = f.Record(0x3009);
             const uint32_t arg = kvz::GetLittleEndian32(r.bytes + 4);
             kvz::PutLittleEndian32(r.bytes + 4, kvz::MakeArg(0x3001, kvz::ArgLow(arg)));
         },
         DB_ERROR, kvz::ImageFault::ENTRY_RECORD_DISAGREES},
        {"a leaf of no stored kind", 0x3009,
         [](DamagedEntryTable& f, kvz::EntryTable&) {
             kvz::PutLittleEndian32(f.Record(0x3009).bytes, kvz::MakeHead(kvz::NK_GROUP, 0));
         },
         DB_ERROR, kvz::ImageFault::ENTRY_RECORD_DISAGREES},
        {"an answer longer than a record holds", 0x3001,
         [](DamagedEntryTable& f, kvz::EntryTable&) { f.Record(0x3001).size = 13; }, DB_ERROR,
         kvz::ImageFault::ENTRY_RECORD_DISAGREES},
        {"a form of none", 0x3001,
         [](DamagedEntryTable& f, kvz::EntryTable&) { f.Record(0x3001).form = 9; }, DB_ERROR,
         kvz::ImageFault::ENTRY_RECORD_DISAGREES},
        // Damage that the read cannot see without the entry it spares: the
        // check refuses it.
        {"a held answer that disagrees with the leaf", 0x3001,
         [](DamagedEntryTable& f, kvz::EntryTable&) { f.Record(0x3001).bytes[0] = 6; }, DB_OK,
         kvz::ImageFault::ENTRY_RECORD_DISAGREES},
        {"a held answer of another size", 0x3001,
         [](DamagedEntryTable& f, kvz::EntryTable&) { f.Record(0x3001).size = 3; }, DB_OK,
         kvz::ImageFault::ENTRY_RECORD_DISAGREES},
        {"a record of a key that the RootIndex lacks", 0x3001,
         [](DamagedEntryTable& f, kvz::EntryTable&) { f.Record(0x3001).key = 0x3FFF; },
         DB_UNDEFINED_KEY, kvz::ImageFault::ENTRY_RECORD_MISSING},
        {"a record too many", 0x3001,
         [](DamagedEntryTable& f, kvz::EntryTable&) {
             for (kvz::EntryRecord& r : f.records_)
                 if (r.form == kvz::EF_EMPTY) {
                     r = f.Record(0x3001);
                     r.key = 0x3FFF;
                     break;
                 }
         },
         DB_OK, kvz::ImageFault::ENTRY_RECORD_STRAY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        records_ = image_.entries->records;
        kvz::DataImage damaged = *view_->get();
        c.damage(*this, damaged.entries);
        damaged.entries.records = records_.data();
        std::vector<uint8_t> buffer(256);  // room for every answer: the slice is tested
        uint32_t size = 0;
        EXPECT_EQ(kvz::AccessDataBase(&damaged, DataBaseOf(c.key), c.key, &context,
                                      static_cast<uint32_t>(buffer.size()), buffer.data(), &size),
                  c.read);
        EXPECT_EQ(kvz::CheckDataImage(&damaged).fault, c.fault);
    }
}

}  // namespace
}  // namespace kvzc::test
