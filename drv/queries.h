// SPDX-License-Identifier: MIT
// queries.h - the Drv data base's aggregate queries.  Each takes the
// dispatcher's context (the export's local copy), the caller's buffer and an
// optional trace of the evaluations it runs, and answers by the size
// protocol: DB_MORE_DATA with the required size in *outSize before anything
// is written, the answer and its size on DB_OK.
#ifndef KVZ_DRV_QUERIES_H
#define KVZ_DRV_QUERIES_H

#include <cstdint>

#include "engine/data_image.h"
#include "engine/trace.h"
#include "kvzmodel.h"

namespace kvz {

// The item-list keys (kItemFamilies in query_keys.h): N item records,
// completed by the key's row of the family table.
int32_t QueryItemList(const DataImage* image, uint32_t key, const AccessContext* context,
                      uint32_t bufferSize, uint8_t* buffer, uint32_t* outSize,
                      EvaluationTrace* trace = nullptr);

// Expands N packed items in buffer to records and fills the words that the
// key's row names.  The caller's buffer size plays no part.
int32_t CompleteItemRecords(const DataImage* image, uint32_t key, const AccessContext* context,
                            uint8_t* buffer, uint32_t count, EvaluationTrace* trace = nullptr);

// The paired-value keys (kPairedListKeys): the values of setting 8 as item
// records, with the per-item value pair (kAllowedPairsKey) and the mark of
// key 0x5005.
int32_t QueryPairedList(const DataImage* image, uint32_t key, const AccessContext* context,
                        uint32_t bufferSize, uint8_t* buffer, uint32_t* outSize,
                        EvaluationTrace* trace = nullptr);

// The component-set keys (kComponentSetKeys): the values of the set's
// component nodes, evaluated for key 0x5008, joined end to end.
int32_t QueryComponentSet(const DataImage* image, uint32_t key, const AccessContext* context,
                          uint32_t bufferSize, uint8_t* buffer, uint32_t* outSize,
                          EvaluationTrace* trace = nullptr);

// kPrintModeKey: the 192-byte print-mode record for settings 4, 9, 5, 8, 6, 81.
int32_t QueryPrintMode(const DataImage* image, uint32_t key, const AccessContext* context,
                       uint32_t bufferSize, uint8_t* buffer, uint32_t* outSize,
                       EvaluationTrace* trace = nullptr);

}  // namespace kvz

#endif  // KVZ_DRV_QUERIES_H
