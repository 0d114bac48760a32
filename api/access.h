// SPDX-License-Identifier: MIT
// access.h - the common body of the six exports, over any data image.
//
// The exports (exports.cpp) answer from the library's built-in image;
// everything else that needs the export's behaviour on another image (tests
// on fixture images, tools) calls AccessDataBase directly.
#ifndef KVZ_API_ACCESS_H
#define KVZ_API_ACCESS_H

#include <cstdint>

#include "drv/dispatch.h"
#include "engine/data_bases.h"
#include "engine/data_image.h"
#include "engine/entry_table.h"
#include "engine/plain_read.h"
#include "engine/trace.h"
#include "kvzmodel.h"

namespace kvz {

// The data bases' key ranges, packed from their table for the range test
// that every call makes.
struct KeyRanges {
    KeyRange of[kDataBaseCount];
};
inline constexpr KeyRanges kKeyRanges = [] {
    KeyRanges ranges{};
    for (int32_t i = 0; i < kDataBaseCount; ++i) ranges.of[i] = kDataBases[i].keys;
    return ranges;
}();

// The keys that a data base's export accepts; false for an unknown id.
inline bool KeyRangeOf(int32_t dataBase, KeyRange* range) {
    if (dataBase < 0 || dataBase >= kDataBaseCount) {
        return false;
    }
    *range = kKeyRanges.of[dataBase];
    return true;
}

// Steps 1 to 3 below: DB_BAD_CONTEXT, DB_NOT_FOUND, DB_ERROR, or DB_OK to go
// on.  The size word is tested here, once for every key, so that no query
// deeper in (the Drv aggregate queries store sizes at several points) can
// meet a null one.
KVZ_HOT_INLINE int32_t CheckAccess(int32_t dataBase, uint32_t key, const AccessContext* context,
                                   const uint32_t* outSize) {
    if (context == nullptr) {
        return DB_BAD_CONTEXT;
    }
    KeyRange range{};
    const uint32_t low = KeyBits(key);
    if (!KeyRangeOf(dataBase, &range) || low < range.first || low > range.last) {
        return DB_NOT_FOUND;
    }
    if (outSize == nullptr) {
        return DB_ERROR;
    }
    return DB_OK;
}

// One export call against image, noting the path of every evaluation the
// call runs in trace (may be null; tools use it to explain an answer, the
// exports never trace):
//   1. null context: DB_BAD_CONTEXT;
//   2. low 16 bits of key outside the data base's range: DB_NOT_FOUND;
//   3. no size word: DB_ERROR, before any other work and with nothing
//      written (a buffer or none);
//   4. printer 0 and a name: open the printer for the call in a copy of the
//      seven context words (a failure leaves the handle 0 and is not
//      reported; the caller's context is never written);
//   5. the plain read, or the Drv router for the Drv data base;
//   6. close a handle that step 4 opened;
//   7. the result of step 5.
int32_t AccessDataBaseTraced(const DataImage* image, int32_t dataBase, uint32_t key,
                             const AccessContext* context, uint32_t bufferSize, uint8_t* buffer,
                             uint32_t* outSize, EvaluationTrace* trace);

// Whether a call that CheckAccess has passed goes to the general path at
// once: a printer to open by name, or a Drv key that may be a query.
KVZ_HOT_INLINE bool TakesGeneralPath(int32_t dataBase, uint32_t key, const AccessContext* context) {
    return (context->printer == nullptr && context->printerName != nullptr) ||
           (dataBase == DB_ID_DRV && MayBeDrvQuery(key));
}

// FastAccess answers as far as it can inline (with kWithTables also from
// the decision tables), and returns kGeneralPath for the rest.  Without
// tables and with handOver, a key whose read needs more than the inline
// copy gives kEntryPath with its RootIndex position, or kTablePath with its
// table's header.
template <bool kWithTables = true>
KVZ_HOT_INLINE int32_t FastAccess(const DataImage* image, int32_t dataBase, uint32_t key,
                                  const AccessContext* context, uint32_t bufferSize,
                                  uint8_t* buffer, uint32_t* outSize,
                                  uint32_t* handOver = nullptr) {
    const int32_t checked = CheckAccess(dataBase, key, context, outSize);
    if (checked != DB_OK) {
        return checked;
    }
    if ((context->printer == nullptr && context->printerName != nullptr) ||
        (dataBase == DB_ID_DRV && MayBeDrvQuery(key))) {
        return kGeneralPath;
    }
    return PlainReadInline<kWithTables>(image, key, context, bufferSize, buffer, outSize, handOver);
}

// The same as AccessDataBaseTraced without a trace: the inline part of the
// path (FastAccess, or for an image with an entry table its read through
// the table), then the general one.  The exports run the same steps
// with the built-in image (exports.cpp).
int32_t AccessDataBase(const DataImage* image, int32_t dataBase, uint32_t key,
                       const AccessContext* context, uint32_t bufferSize, uint8_t* buffer,
                       uint32_t* outSize);

}  // namespace kvz

#endif  // KVZ_API_ACCESS_H
