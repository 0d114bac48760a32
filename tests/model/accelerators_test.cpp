// SPDX-License-Identifier: MIT
// The built-in image answers every key, plain read or Drv query, through the
// exports exactly as the same image does without its key index and decision
// tables (the linear scan and the walk), under many contexts.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <set>
#include <vector>

#include "api/access.h"
#include "engine/data_bases.h"
#include "engine/data_image.h"
#include "kvzmodel.h"

namespace {

using AccessFn = int32_t(KVZ_CALL*)(uint32_t, const AccessContext*, uint32_t, uint8_t*, uint32_t*);
constexpr AccessFn kExports[] = {KVZ_AccessRootDataBase, KVZ_AccessDrvDataBase,
                                 KVZ_AccessLMDataBase,   KVZ_AccessMntDataBase,
                                 KVZ_AccessPADataBase,   KVZ_AccessSMDataBase};

struct Answer {
    int32_t result;
    uint32_t size;
    std::vector<uint8_t> bytes;
    bool operator==(const Answer&) const = default;
};

// The size query, then a read with a buffer of the size learnt (or a large
// one), as the driver components ask.
template <typename Ask>
Answer AskTwice(Ask ask) {
    Answer a{0, 0xDEADu, {}};
    uint32_t size = 0xBEEFu;
    const int32_t sized = ask(0, nullptr, &size);
    const uint32_t capacity = sized == DB_MORE_DATA ? size : 4096;
    a.bytes.assign(capacity + 8, 0xEE);
    a.result = ask(capacity, a.bytes.data(), &a.size);
    if (sized != DB_MORE_DATA) a.size = static_cast<uint32_t>(sized) * 1000u + size;
    return a;
}

// The data base whose range holds key, or -1 for the internal keys.
int32_t DataBaseOf(uint32_t key) {
    for (int32_t db = kvz::DB_ID_ROOT; db <= kvz::DB_ID_SM; ++db) {
        kvz::KeyRange r{};
        kvz::KeyRangeOf(db, &r);
        if (key >= r.first && key <= r.last) return db;
    }
    return -1;
}

TEST(ModelAccelerators, TheBuiltInImageCarriesBoth) {
    const kvz::DataImage* image = kvz::BuiltinImage();
    EXPECT_TRUE(kvz::HasKeyIndex(image->keyIndex));
    EXPECT_EQ(image->keyIndex.probeLimit, 1u);
    EXPECT_TRUE(kvz::HasDecisions(image->decisions));
    uint32_t tables = 0;
    for (uint32_t i = 0; i < image->rootCount; ++i) tables += image->decisions.entryTables[i] != 0;
    EXPECT_GT(tables, 40u);
}

TEST(ModelAccelerators, EveryKeyAnswersAsWithoutThem) {
    const kvz::DataImage* image = kvz::BuiltinImage();
    kvz::DataImage plain = *image;
    plain.keyIndex = {};
    plain.decisions = {};

    // Setting values that the image's decisions tell apart, their
    // neighbours, and a few others; the extremes, whose distance from a
    // dimension's low end wraps in 32 bits.
    std::set<int32_t> pool = {0, 1,  2,   3,   4,     5,        6,         8,
                              9, -1, 255, 256, 65535, 0x800000, INT32_MIN, INT32_MAX};
    const kvz::DecisionTables& d = image->decisions;
    for (uint32_t p = 0; p < image->rootCount; ++p) {
        const uint32_t e = d.entryTables[p];
        if (e == 0) continue;
        for (uint32_t i = 0; i < kvz::TableOf(d.records[e - 1]).dimCount; ++i) {
            const kvz::DecisionDim dim = kvz::DimOf(d.records[e + i]);
            if (dim.span == kvz::kSearchedDimension) continue;
            const int64_t low = dim.low;
            for (int64_t v : {low - 1, low + dim.span})
                if (v >= INT32_MIN && v <= INT32_MAX) pool.insert(static_cast<int32_t>(v));
            for (uint32_t o = 0; o <= dim.span; o += 1 + dim.span / 64)
                if (low + o <= INT32_MAX) pool.insert(static_cast<int32_t>(low + o));
        }
    }
    for (uint32_t i = 0; i < d.breakpointCount; ++i) {
        pool.insert(d.breakpoints[i]);
        if (d.breakpoints[i] > INT32_MIN) pool.insert(d.breakpoints[i] - 1);
    }
    const std::vector<int32_t> values(pool.begin(), pool.end());
    const char* const labels[] = {"", "a", "JPN", "USA", "eng"};

    std::mt19937 random(1218);
    std::uniform_int_distribution<size_t> pick(0, values.size() - 1);
    std::uniform_int_distribution<int> coin(0, 3);
    uint32_t compared = 0;
    for (uint32_t round = 0; round < 300; ++round) {
        std::vector<int32_t> settings(106);
        for (int32_t& s : settings) s = coin(random) == 0 ? values[pick(random)] : 0;
        // The settings most keys switch on, from the values the model uses.
        for (uint32_t at : {4u, 5u, 6u, 8u, 9u, 28u, 52u, 81u})
            settings[at] = values[pick(random) % std::min<size_t>(values.size(), 40)];
        std::vector<const char*> strings(4);
        for (const char*& s : strings) s = labels[coin(random)];
        // Contexts with every setting, and shorter ones whose walks may
        // miss a setting.
        const uintptr_t count = round % 3 == 0 ? 106 : round % 3 == 1 ? 82 : 29 + round % 50;
        const AccessContext c{nullptr,         0,      strings.size(), strings.data(), count,
                              settings.data(), nullptr};
        for (uint32_t i = 0; i < image->rootCount; ++i) {
            const uint32_t key = image->rootKeys[i];
            const int32_t db = DataBaseOf(key);
            if (db < 0) continue;  // internal keys are asked through the Drv queries
            const Answer fast = AskTwice([&](uint32_t n, uint8_t* b, uint32_t* o) {
                return kExports[db](key, &c, n, b, o);
            });
            const Answer slow = AskTwice([&](uint32_t n, uint8_t* b, uint32_t* o) {
                return kvz::AccessDataBase(&plain, db, key, &c, n, b, o);
            });
            ASSERT_EQ(fast, slow) << "key 0x" << std::hex << key << std::dec << " round " << round;
            ++compared;
        }
        // The Drv queries, whose per-item evaluations look keys up too, and
        // the plain keys among them.
        for (uint32_t key = kvz::kFirstDrvQueryKey; key <= kvz::kLastDrvQueryKey; ++key) {
            const Answer fast = AskTwice([&](uint32_t n, uint8_t* b, uint32_t* o) {
                return KVZ_AccessDrvDataBase(key, &c, n, b, o);
            });
            const Answer slow = AskTwice([&](uint32_t n, uint8_t* b, uint32_t* o) {
                return kvz::AccessDataBase(&plain, kvz::DB_ID_DRV, key, &c, n, b, o);
            });
            ASSERT_EQ(fast, slow) << "query 0x" << std::hex << key << std::dec << " round "
                                  << round;
        }
    }
    // Every round compared every key of the image that an export answers.
    uint32_t exported = 0;
    for (uint32_t i = 0; i < image->rootCount; ++i)
        exported += image->rootKeys[i] < kvz::kInternalKeys.first ||
                    image->rootKeys[i] > kvz::kInternalKeys.last;
    EXPECT_GT(exported, 0u);
    EXPECT_EQ(compared, 300u * exported);
}

// The arrays that a process's first answer reads (the key index, the
// RootIndex keys, the held tables) lie together at the start of the
// built-in image, before its node table, its pools and its decision cells,
// so that the first answer maps one page of the image's data, not several
// pages scattered over its 90 KB.
TEST(ModelAccelerators, TheFirstAnswersArraysLieTogetherAtTheImagesStart) {
    const kvz::DataImage* image = kvz::BuiltinImage();
    const auto at = [&](const void* array) {
        return static_cast<const uint8_t*>(array) - reinterpret_cast<const uint8_t*>(image);
    };
    struct Array {
        const char* name;
        std::ptrdiff_t start, end;
    };
    const kvz::HeldAnswers& held = image->held;
    const Array first[] = {
        {"key slots", at(image->keyIndex.slots),
         at(image->keyIndex.slots + image->keyIndex.slotCount)},
        {"RootIndex keys", at(image->rootKeys), at(image->rootKeys + image->rootCount)},
        {"held records", at(held.records), at(held.records + held.recordCount)},
        {"held steps", at(held.steps), at(held.steps + held.stepCount)},
        {"held answers", at(held.answers), at(held.answers + held.answerCount)},
    };
    const std::ptrdiff_t later[] = {at(image->nodes),
                                    at(image->rootNodes),
                                    at(image->int32Pool),
                                    at(image->int16Pool),
                                    at(image->bytePool),
                                    at(image->decisions.cells),
                                    at(image->decisions.classMap)};
    for (const Array& a : first) {
        EXPECT_GT(a.start, 0) << a.name;
        EXPECT_LE(a.end, 8192) << a.name << " ends " << a.end << " bytes after the image's record";
        for (const std::ptrdiff_t other : later) EXPECT_LT(a.start, other) << a.name;
    }
}

// A key whose entry is a computed value that the exports call once answers,
// for every context and buffer, what the engine's read of the same image
// without its accelerators answers (a size query of the producer, then its
// read): result, size word and every byte of the buffer.
TEST(ModelAccelerators, ComputedEntriesAnswerAsTheEngineForEveryBuffer) {
    const kvz::DataImage* image = kvz::BuiltinImage();
    kvz::DataImage plain = *image;
    plain.keyIndex = {};
    plain.decisions = {};
    std::vector<uint32_t> keys;
    for (uint32_t i = 0; i < image->rootCount; ++i) {
        const kvz::DbNode entry = image->nodes[image->rootNodes[i]];
        if (kvz::NodeKindOf(entry) == kvz::NK_COMPUTED && DataBaseOf(image->rootKeys[i]) >= 0)
            keys.push_back(image->rootKeys[i]);
    }
    ASSERT_FALSE(keys.empty());  // drv 0x1032, the print area

    struct Settings {
        uint32_t count;  // settings the context carries (0: none at all)
        int32_t s25, s26, s52;
    };
    const Settings contexts[] = {
        {0, 0, 0, 0},           {52, 21000, 29700, 0},          {53, 21000, 29700, 0},
        {53, 21000, 29700, 5},  {106, INT32_MIN, INT32_MAX, 5}, {106, INT32_MAX, INT32_MIN, 4},
        {106, 0, 0, INT32_MIN},
    };
    struct Buffer {
        bool present;
        uint32_t size;
    };
    const Buffer buffers[] = {{false, 0}, {false, 64}, {true, 0},
                              {true, 15}, {true, 16},  {true, 64}};
    for (const uint32_t key : keys) {
        const int32_t db = DataBaseOf(key);
        for (const Settings& s : contexts) {
            std::vector<int32_t> settings(106, 1);
            settings[25] = s.s25;
            settings[26] = s.s26;
            settings[52] = s.s52;
            const AccessContext c{
                nullptr, 0, 0, nullptr, s.count, s.count == 0 ? nullptr : settings.data(), nullptr};
            for (const Buffer& b : buffers) {
                auto ask = [&](auto read) {
                    Answer a{0, 0xDEADu, std::vector<uint8_t>(72, 0xEE)};
                    a.result = read(b.size, b.present ? a.bytes.data() : nullptr, &a.size);
                    return a;
                };
                const Answer fast = ask([&](uint32_t n, uint8_t* o, uint32_t* size) {
                    return kExports[db](key, &c, n, o, size);
                });
                const Answer slow = ask([&](uint32_t n, uint8_t* o, uint32_t* size) {
                    return kvz::AccessDataBase(&plain, db, key, &c, n, o, size);
                });
                EXPECT_EQ(fast, slow) << "key 0x" << std::hex << key << std::dec << ", " << s.count
                                      << " settings, s52 " << s.s52 << ", buffer "
                                      << (b.present ? "of " : "absent, ") << b.size;
            }
        }
    }
}

}  // namespace
