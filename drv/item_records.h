// SPDX-License-Identifier: MIT
// item_records.h - the ItemRecord answers of the Drv list queries.
//
// An ItemRecord is five unsigned 32-bit words, little-endian:
//   0 item    a value of the numeric setting that the list enumerates
//   1 value1  the item's value from the ItemListTable
//   2 value2  a per-item value from the data image
//   3 value3  a second per-item value, or key 0x1011's membership flag
//   4 mark    the mark pair's second number where item equals its first
// An answer of N items is N records back to back, N x 20 bytes.
#ifndef KVZ_DRV_ITEM_RECORDS_H
#define KVZ_DRV_ITEM_RECORDS_H

#include <cstdint>
#include <cstring>

#include "engine/byte_order.h"
#include "engine/data_image.h"
#include "engine/engine.h"
#include "kvzmodel.h"

namespace kvz {

constexpr uint32_t kItemRecordWords = 5;
constexpr uint32_t kItemRecordSize = 4 * kItemRecordWords;
// The words of a record, named like its fields.
enum class ItemWord : uint32_t { item = 0, value1 = 1, value2 = 2, value3 = 3, mark = 4 };

// Word access into a caller's buffer, which need not be aligned.
inline uint32_t GetWord(const uint8_t* buffer, uint32_t index) {
    return GetLittleEndian32(buffer + 4 * index);
}
inline void SetWord(uint8_t* buffer, uint32_t index, uint32_t value) {
    PutLittleEndian32(buffer + 4 * index, value);
}
inline uint8_t* RecordWord(uint8_t* buffer, uint32_t record, ItemWord word) {
    return buffer + 4 * (kItemRecordWords * record + static_cast<uint32_t>(word));
}
inline uint32_t GetRecordWord(const uint8_t* buffer, uint32_t record, ItemWord word) {
    return GetWord(buffer, kItemRecordWords * record + static_cast<uint32_t>(word));
}
inline void SetRecordWord(uint8_t* buffer, uint32_t record, ItemWord word, uint32_t value) {
    SetWord(buffer, kItemRecordWords * record + static_cast<uint32_t>(word), value);
}

// Turns N packed 32-bit items at the start of buffer into N records, in
// place: from the last item down to the second, word 5k receives word k and
// word k is cleared.  Going downward keeps every move safe, since word 5k
// lies beyond every packed word still to be moved.  No other word is written.
void ExpandItemList(uint8_t* buffer, uint32_t count);

// Sets every word but item of the count records to 0.  Called after the
// expansion and before the stages fill their words, so that a word a key
// does not fill reads 0 rather than whatever the caller's buffer held: the
// same request always gives the same bytes.
void ClearItemAttributes(uint8_t* buffer, uint32_t count);

// Reads a list key's answer as N packed 32-bit items into buffer (which holds
// at least N x 20 bytes).  The answering leaf must be of a number kind.
// Results: DB_OK with *count, or the lookup's or read-out's failure.
int32_t ReadItemList(const DataImage* image, uint32_t key, const AccessContext* context,
                     uint32_t bufferSize, uint8_t* buffer, uint32_t* outSize, uint32_t* count,
                     EvaluationTrace* trace);

// Reads the value that ref found into out, which must be exactly size bytes.
// A value of any other size means the image's value has the wrong shape:
// DB_ERROR, never DB_MORE_DATA (which would send a caller whose buffer is
// large enough into a retry loop).
int32_t ReadFixedValue(const DataImage* image, const AccessContext* context, const ValueRef& ref,
                       uint32_t size, uint8_t* out, EvaluationTrace* trace);

// LookupKey of key, then ReadFixedValue.
int32_t ReadFixedKey(const DataImage* image, uint32_t key, const AccessContext* context,
                     uint32_t size, uint8_t* out, EvaluationTrace* trace);

}  // namespace kvz

#endif  // KVZ_DRV_ITEM_RECORDS_H
