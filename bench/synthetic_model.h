// SPDX-License-Identifier: MIT
// synthetic_model.h - generated model descriptions of a chosen size.
//
// The growth measurements and the instruction-count guard need images whose
// shape is like the model's (most keys enter at a leaf, the rest at switch
// trees of one to three levels, a few at a paper-size filter of 24 guarded
// groups) but whose size can be scaled and whose content does not change when
// the model's own data does.  The generator is deterministic: the same scale
// and seed give the same text on every machine.
#ifndef KVZ_BENCH_SYNTHETIC_MODEL_H
#define KVZ_BENCH_SYNTHETIC_MODEL_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kvzbench {

// How a generated key's tree is built.
enum class TreeShape : int32_t {
    Leaf = 0,    // the entry node is the key's own leaf
    Switch = 1,  // one switch on a numeric setting, a leaf per case
    Nested = 2,  // three levels of switches
    Paper = 3,   // a filter on setting 28 with 24 guarded groups
};

// One key of a generated image and settings under which it answers.
struct Probe {
    uint32_t key;
    int32_t dataBase;  // 0 Root .. 5 SM, the export order
    TreeShape shape;
    std::vector<std::pair<uint32_t, int32_t>> settings;  // index, value
};

struct SyntheticModel {
    std::string text;           // the description
    std::vector<Probe> probes;  // every key, in the order generated
};

// A description of about scale times the model's 192 keys and 4336 nodes.
// Scale 1 to 100.
SyntheticModel GenerateModel(uint32_t scale, uint32_t seed = 20261218);

// Settings count that every probe's settings fit in.
constexpr uint32_t kSyntheticSettingCount = 64;

}  // namespace kvzbench

#endif  // KVZ_BENCH_SYNTHETIC_MODEL_H
