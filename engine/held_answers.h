// SPDX-License-Identifier: MIT
// held_answers.h - answering a tabled key from the cell that holds its
// answer bytes: each setting the key's walk may read gives a step by its
// clamped value, the steps add up to the cell, and the cell's bytes are the
// answer.  The image compiler filled every cell with the engine's own
// read-out of the leaf that the walk ends at, so the cell gives what the
// walk and the read give.  Written to be inlined into the exports' read.
#ifndef KVZ_ENGINE_HELD_ANSWERS_H
#define KVZ_ENGINE_HELD_ANSWERS_H

#include <cstdint>

#include "engine/answer_copy.h"
#include "engine/damage.h"
#include "engine/data_image.h"
#include "engine/engine.h"
#include "engine/hand_over.h"
#include "engine/hot_inline.h"
#include "engine/trace.h"

namespace kvz {

// The record index + 1 of the held table of the key at RootIndex position,
// or 0.
KVZ_HOT_INLINE uint32_t HeldHeaderOf(const DataImage* image, uint32_t position) {
    return HasHeldAnswers(image->held) ? image->held.entryHeld[position] : 0;
}

// The answer held for the key whose held table header is record `header`
// (the record index + 1 that entryHeld gives), with the size protocol of a
// stored leaf's read-out; kNoDecision when the context lacks a setting the
// walk may read or the cell leaves the answer to the decision table.
// Every reference is tested before it is followed, one outside its array
// being damage; kSound (held tables that HeldAnswersSound proved, a context
// the caller has tested) leaves out the tests that the proof covers.
template <bool kSound = false>
KVZ_HOT_INLINE int32_t ReadHeldAnswer(const DataImage* image, uint32_t header,
                                      const AccessContext* context, uint32_t bufferSize,
                                      uint8_t* buffer, uint32_t* outSize,
                                      EvaluationTrace* trace = nullptr) {
    const HeldAnswers& h = image->held;
    if (!kSound && (header == 0 || header > h.recordCount)) {
        return KVZ_DAMAGE(trace);
    }
    const DecisionRecord& table = h.records[header - 1];
    const uint32_t settingsNeeded = table.words[0];
    const uint32_t dimCount = table.words[1];
    if ((!kSound && context == nullptr) || context->settings == nullptr ||
        context->settingCount < settingsNeeded) {
        return kNoDecision;
    }
    if (!kSound && dimCount > h.recordCount - header) {
        return KVZ_DAMAGE(trace);
    }
    const DecisionRecord* dims = h.records + header;
    const int32_t* settings = context->settings;
    bool damaged = false;
    // The step of one dimension: clamp(value - low + 1, 0, last), without a
    // wrap for any value.
    auto stepOf = [&](const DecisionRecord& dim) -> uint32_t {
        const uint32_t setting = dim.words[0];
        const uint32_t last = dim.words[2];
        const uint32_t firstStep = dim.words[3];
        if (!kSound && (setting >= settingsNeeded || uint64_t{firstStep} + last >= h.stepCount)) {
            damaged = true;
            return 0;
        }
        int64_t at = int64_t{settings[setting]} - static_cast<int32_t>(dim.words[1]) + 1;
        at = at < 0 ? 0 : at;
        at = at > int64_t{last} ? int64_t{last} : at;
        return h.steps[firstStep + static_cast<uint32_t>(at)];
    };
    uint32_t cell = 0;    // at most 65535 per dimension: tested below
    if (dimCount == 2) {  // the most common shape, without the loop
        cell = stepOf(dims[0]) + stepOf(dims[1]);
    } else {
        for (uint32_t i = 0; i < dimCount; ++i) {
            cell += stepOf(dims[i]);
        }
    }
    if (!kSound && damaged) {
        return KVZ_DAMAGE(trace);
    }
    const uint32_t firstAnswer = table.words[2];
    if (!kSound && (cell >= table.words[3] || firstAnswer > h.answerCount ||
                    table.words[3] > h.answerCount - firstAnswer)) {
        return KVZ_DAMAGE(trace);
    }
    const HeldAnswer& answer = h.answers[firstAnswer + cell];
    const uint32_t size = answer.size;
    if (size > kHeldBytes) {
        if (size == kHeldNoLeaf) {
            return DB_NOT_FOUND;
        }
        return kSound || size == kHeldByLeaf ? static_cast<int32_t>(kNoDecision)
                                             : KVZ_DAMAGE(trace);
    }
    if (buffer == nullptr || bufferSize < size) {
        *outSize = size;
        return DB_MORE_DATA;
    }
    CopyShortBytes(answer.bytes, size, buffer);
    *outSize = size;
    return DB_OK;
}

}  // namespace kvz

#endif  // KVZ_ENGINE_HELD_ANSWERS_H
