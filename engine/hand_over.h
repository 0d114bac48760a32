// SPDX-License-Identifier: MIT
// hand_over.h - what a step of the inline read returns, in place of a
// result code, when it cannot answer the call itself and hands it over to a
// later step.  The values lie at the top of the int32_t range, away from
// every DB_ result code, so that a hand-over and a result travel in the
// same return value.
#ifndef KVZ_ENGINE_HAND_OVER_H
#define KVZ_ENGINE_HAND_OVER_H

#include <cstdint>

#include "kvzmodel.h"

namespace kvz {

enum ReadHandOver : int32_t {
    // PlainReadInline<false>, to the exports: read the answer held for the
    // key whose held table header record index + 1 is given out.
    kHeldPath = 0x7FFFFFFB,
    // PlainReadInline<false>, to the exports: ask the decision table whose
    // header record index + 1 is given out.
    kTablePath = 0x7FFFFFFC,
    // PlainReadInline<false>, to the exports: read the entry at the RootIndex
    // position given out (a computed value, a long stored leaf, a selector
    // without a table); ReadStoredKind<kInlineOnly>: a long stored leaf.
    kEntryPath = 0x7FFFFFFD,
    // PlainReadInline, ReadEntry, FastAccess: only the general path (the
    // walk, a Drv query, a printer opened by name) answers this call.
    kGeneralPath = 0x7FFFFFFE,
    // AnswerFromTable, AnswerFromRecords, LeafWithoutWalk: no decision table
    // answers here (none, or the context lacks a setting it reads); walk.
    kNoDecision = 0x7FFFFFFF,
};

constexpr bool HandOverIsNoResult() {
    constexpr int32_t kResults[] = {DB_OK,    DB_NOT_FOUND,         DB_MORE_DATA,  DB_UNDEFINED_KEY,
                                    DB_ERROR, DB_NO_STRING_SETTING, DB_NO_SETTING, DB_BAD_CONTEXT};
    constexpr int32_t kHandOvers[] = {kHeldPath, kTablePath, kEntryPath, kGeneralPath, kNoDecision};
    for (int32_t h : kHandOvers) {
        for (int32_t r : kResults) {
            if (h == r) return false;
        }
    }
    return true;
}
static_assert(HandOverIsNoResult(), "a hand-over value must not be a DB_ result code");

}  // namespace kvz

#endif  // KVZ_ENGINE_HAND_OVER_H
