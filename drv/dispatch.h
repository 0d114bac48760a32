// SPDX-License-Identifier: MIT
// dispatch.h - the router of the Drv data base: which query answers a key
// (the keys are in query_keys.h) and the entry point of every Drv read.
#ifndef KVZ_DRV_DISPATCH_H
#define KVZ_DRV_DISPATCH_H

#include <cstdint>

#include "drv/query_keys.h"
#include "engine/data_image.h"
#include "engine/trace.h"
#include "kvzmodel.h"

namespace kvz {

// The query that answers a Drv key (its low 16 bits), read from a map over
// the span of the query keys that is made from their tables at compile time.
inline constexpr uint32_t kFirstDrvQueryKey = [] {
    uint32_t first = 0xFFFF;
    for (const DrvQueryKey& q : kDrvQueryKeys) first = q.key < first ? q.key : first;
    return first;
}();
inline constexpr uint32_t kLastDrvQueryKey = [] {
    uint32_t last = 0;
    for (const DrvQueryKey& q : kDrvQueryKeys) last = q.key > last ? q.key : last;
    return last;
}();
struct DrvQueryMap {
    DrvQuery of[kLastDrvQueryKey - kFirstDrvQueryKey + 1];
};
inline constexpr DrvQueryMap kDrvQueryMap = [] {
    DrvQueryMap map{};
    for (const DrvQueryKey& q : kDrvQueryKeys) map.of[q.key - kFirstDrvQueryKey] = q.query;
    return map;
}();

constexpr DrvQuery DrvQueryOf(uint32_t key) {
    const uint32_t at = (key & 0xFFFFu) - kFirstDrvQueryKey;
    return at <= kLastDrvQueryKey - kFirstDrvQueryKey ? kDrvQueryMap.of[at] : DRV_PLAIN_READ;
}

// The same decision as DrvQueryOf(key) != DRV_PLAIN_READ, in two bit tests
// and without a memory read, for the exports' inline path: the query keys
// lie in two windows of 32 keys, each a mask made from the tables.
struct QueryWindows {
    uint32_t firstBase, firstMask, secondBase, secondMask;
    bool fits;  // every query key lies in one of the two windows
};
inline constexpr QueryWindows kDrvQueryWindows = [] {
    QueryWindows w{kFirstDrvQueryKey, 0, 0xFFFF, 0, true};
    for (const DrvQueryKey& q : kDrvQueryKeys) {
        if (q.key - w.firstBase >= 32 && q.key < w.secondBase) w.secondBase = q.key;
    }
    for (const DrvQueryKey& q : kDrvQueryKeys) {
        if (q.key - w.firstBase < 32) {
            w.firstMask |= 1u << (q.key - w.firstBase);
        } else if (q.key - w.secondBase < 32) {
            w.secondMask |= 1u << (q.key - w.secondBase);
        } else {
            w.fits = false;
        }
    }
    return w;
}();
static_assert(kDrvQueryWindows.fits,
              "the Drv query keys no longer fit two windows of 32 keys: widen MayBeDrvQuery");

constexpr bool MayBeDrvQuery(uint32_t key) {
    const uint32_t low = key & 0xFFFFu;
    const uint32_t first = low - kDrvQueryWindows.firstBase;
    const uint32_t second = low - kDrvQueryWindows.secondBase;
    return (first < 32 && ((kDrvQueryWindows.firstMask >> first) & 1u) != 0) ||
           (second < 32 && ((kDrvQueryWindows.secondMask >> second) & 1u) != 0);
}

// Over the Drv data base's key range, the only keys it is asked for.
constexpr bool QuickTestCoversEveryQuery() {
    for (uint32_t key = 0x1000; key <= 0x1FFFu; ++key) {
        if ((DrvQueryOf(key) != DRV_PLAIN_READ) != MayBeDrvQuery(key)) return false;
    }
    return true;
}
static_assert(QuickTestCoversEveryQuery(), "MayBeDrvQuery must agree with DrvQueryOf");

// Answers a Drv key for the export, with its local copy of the caller's
// context.  Keys of the aggregate queries go to their queries; every other
// key takes the plain read with the caller's buffer and size word.  trace
// (may be null) records the path of every evaluation the key runs.
int32_t DispatchDrvKey(const DataImage* image, uint32_t key, const AccessContext* context,
                       uint32_t bufferSize, uint8_t* buffer, uint32_t* outSize,
                       EvaluationTrace* trace = nullptr);

}  // namespace kvz

#endif  // KVZ_DRV_DISPATCH_H
