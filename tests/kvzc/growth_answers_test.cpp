// SPDX-License-Identifier: MIT
// The generated images of the growth benchmark (bench/synthetic_model.cpp)
// answer every probe and every key through the access path with the entry
// table exactly as without it: the images of 10 and 100 times the model's
// size carry the table as the compiler makes it, the 1x image one made
// below the threshold for the test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "accelerate.h"
#include "api/access.h"
#include "kvzc_test_util.h"
#include "synthetic_model.h"

namespace kvzc::test {
namespace {

struct Answer {
    int32_t result;
    uint32_t size;
    std::vector<uint8_t> bytes;
    bool operator==(const Answer&) const = default;
};

Answer Access(const kvz::DataImage* image, int32_t dataBase, uint32_t key,
              const AccessContext& context, uint32_t bufferSize) {
    Answer a{0, 0xDEADu, std::vector<uint8_t>(bufferSize + 16, 0xEE)};
    a.result = kvz::AccessDataBase(image, dataBase, key, &context, bufferSize,
                                   bufferSize == 0 ? nullptr : a.bytes.data(), &a.size);
    return a;
}

class GrowthAnswers : public ::testing::TestWithParam<uint32_t> {};

TEST_P(GrowthAnswers, AreTheSameWithAndWithoutTheEntryTable) {
    const uint32_t scale = GetParam();
    const kvzbench::SyntheticModel model = kvzbench::GenerateModel(scale);
    auto c = Compile({SourceFile{"synthetic.kvz", model.text}});
    ASSERT_TRUE(c->ok()) << c->diags.FormatAll();
    Image with = c->image;
    if (scale == 1) {
        EXPECT_FALSE(with.entries.has_value()) << "below the threshold";
        AccelerationLimits always;
        always.entryTableMinReadBytes = 0;
        Accelerate(with, always);
    } else {
        EXPECT_TRUE(with.entries.has_value()) << "above the threshold";
    }
    ASSERT_TRUE(with.entries.has_value());
    EXPECT_EQ(CheckImage(with), "");
    Image without = with;
    without.entries.reset();
    const ImageView fast(with), slow(without);

    // Every probe under its own settings: the size query, a buffer a byte
    // short, one of the answer's size.
    uint32_t answered = 0;
    for (const kvzbench::Probe& p : model.probes) {
        std::vector<int32_t> s(kvzbench::kSyntheticSettingCount, 0);
        for (const auto& [i, v] : p.settings) s[i] = v;
        const AccessContext ctx{nullptr, 0, 0, nullptr, s.size(), s.data(), nullptr};
        const Answer sized = Access(slow.get(), p.dataBase, p.key, ctx, 0);
        ASSERT_EQ(Access(fast.get(), p.dataBase, p.key, ctx, 0), sized) << std::hex << p.key;
        if (sized.result != DB_MORE_DATA) continue;
        ++answered;
        for (uint32_t size : {sized.size - 1, sized.size}) {
            if (size == 0) continue;
            ASSERT_EQ(Access(fast.get(), p.dataBase, p.key, ctx, size),
                      Access(slow.get(), p.dataBase, p.key, ctx, size))
                << std::hex << p.key << std::dec << " with a buffer of " << size;
        }
    }
    EXPECT_GT(answered, model.probes.size() * 9 / 10);
    // Every key of each data base's range, those the image lacks too, with
    // no settings at all and with all of them 1.
    const std::vector<int32_t> ones(kvzbench::kSyntheticSettingCount, 1);
    const AccessContext none{};
    const AccessContext all{nullptr, 0, 0, nullptr, ones.size(), ones.data(), nullptr};
    for (const kvz::DataBaseInfo& db : kvz::kDataBases) {
        for (uint32_t key = db.keys.first; key <= db.keys.last && key < db.keys.first + 4096;
             ++key) {
            for (const AccessContext* ctx : {&none, &all}) {
                ASSERT_EQ(Access(fast.get(), db.id, key, *ctx, 64),
                          Access(slow.get(), db.id, key, *ctx, 64))
                    << std::hex << key;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, GrowthAnswers, ::testing::Values(1u, 10u, 100u),
                         [](const auto& scale) { return std::to_string(scale.param) + "x"; });

}  // namespace
}  // namespace kvzc::test
