// SPDX-License-Identifier: MIT
// key_index.h - finding a key's RootIndex position: through the key index
// that the image compiler makes (a multiply, a shift and a bounded probe of
// its slots), or, in an image without one, by a scan from entry 0.  Written
// to be inlined into the exports' read.
#ifndef KVZ_ENGINE_KEY_INDEX_H
#define KVZ_ENGINE_KEY_INDEX_H

#include <cstdint>

#include "engine/damage.h"
#include "engine/data_image.h"
#include "engine/engine.h"
#include "engine/hot_inline.h"
#include "engine/trace.h"

namespace kvz {

// RootIndex position of wanted (16 bits) through the key index.  Written so
// that no field of a damaged index can lead outside the slots or into an
// unbounded probe: the slot number is masked, the shift kept below 32 and
// the probes bounded by the slot count too.  kSound: an index whose slots
// the build has proven to name RootIndex entries (KeySlotsSound), so that
// a slot is followed without its test.
template <bool kSound = false>
KVZ_HOT_INLINE int32_t FindIndexed(const DataImage* image, uint32_t wanted, uint32_t* position,
                                   EvaluationTrace* trace = nullptr) {
    const KeyIndex& k = image->keyIndex;
    if (k.slotCount == 0 || (k.slotCount & (k.slotCount - 1)) != 0) {
        return KVZ_DAMAGE(trace);
    }
    const uint32_t mask = k.slotCount - 1;
    const uint32_t first = (wanted * k.multiplier) >> ((32 - k.slotBits) & 31);
    const uint32_t probes = k.probeLimit < k.slotCount ? k.probeLimit : k.slotCount;
    for (uint32_t probe = 0; probe < probes; ++probe) {
        const uint32_t entry = k.slots[(first + probe) & mask];
        if (entry == 0) {
            break;
        }
        if (!kSound && entry > image->rootCount) {
            return KVZ_DAMAGE(trace);
        }
        if (image->rootKeys[entry - 1] == wanted) {
            *position = entry - 1;
            return DB_OK;
        }
    }
    return DB_UNDEFINED_KEY;
}

// True when every slot of a key index of slotCount slots is empty or names
// one of rootCount RootIndex entries: the proof that FindIndexed<true>
// rests on, made by the build of an image whose arrays it can read.
constexpr bool KeySlotsSound(const uint16_t* slots, uint32_t slotCount, uint32_t rootCount) {
    for (uint32_t i = 0; i < slotCount; ++i) {
        if (slots[i] > rootCount) return false;
    }
    return true;
}

// RootIndex position of key: DB_OK with *position, DB_UNDEFINED_KEY, or
// DB_ERROR (no image; damage: absent or empty RootIndex, damaged key index).
KVZ_HOT_INLINE int32_t FindPosition(const DataImage* image, uint32_t key, uint32_t* position,
                                    EvaluationTrace* trace = nullptr) {
    if (image == nullptr) {
        return DB_ERROR;
    }
    if (image->rootKeys == nullptr || image->rootNodes == nullptr || image->rootCount == 0) {
        return KVZ_DAMAGE(trace);
    }
    const uint32_t wanted = KeyBits(key);
    if (HasKeyIndex(image->keyIndex)) {
        return FindIndexed(image, wanted, position, trace);
    }
    for (uint32_t i = 0; i < image->rootCount; ++i) {
        if (image->rootKeys[i] == wanted) {
            *position = i;
            return DB_OK;
        }
    }
    return DB_UNDEFINED_KEY;
}

}  // namespace kvz

#endif  // KVZ_ENGINE_KEY_INDEX_H
