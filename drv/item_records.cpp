// SPDX-License-Identifier: MIT
// item_records.cpp - expanding and reading item lists.
#include "drv/item_records.h"

#include "engine/damage.h"

namespace kvz {

void ExpandItemList(uint8_t* buffer, uint32_t count) {
    // The test runs before the decrement, so the body sees k from count - 1 down to 1; counts of 0
    // and 1 move nothing, as item 0 is already in place.
    for (uint32_t k = count; k-- > 1;) {
        SetWord(buffer, kItemRecordWords * k, GetWord(buffer, k));
        // Clearing must come right after the move: with 6 items, word 5 goes to word 25 and is
        // zeroed, and only later does word 1 land in word 5.
        SetWord(buffer, k, 0);
    }
}

void ClearItemAttributes(uint8_t* buffer, uint32_t count) {
    for (uint32_t r = 0; r < count; ++r) {
        std::memset(RecordWord(buffer, r, ItemWord::value1), 0, 4 * (kItemRecordWords - 1));
    }
}

int32_t ReadItemList(const DataImage* image, uint32_t key, const AccessContext* context,
                     uint32_t bufferSize, uint8_t* buffer, uint32_t* outSize, uint32_t* count,
                     EvaluationTrace* trace) {
    ValueRef ref{};
    const int32_t found = LookupKeyTraced(image, key, context, &ref, trace);
    if (found != DB_OK) return found;
    const uint32_t n = ArgLow(ref.arg);
    // Room for whole records is demanded although the read fills only the front: 3 items need 60
    // bytes, their packed numbers take 12.
    const uint32_t required = n * kItemRecordSize;
    if (buffer == nullptr || bufferSize < required) {
        *outSize = required;
        return DB_MORE_DATA;
    }
    // A list whose leaf is not a number kind would not read out as one 32-bit
    // number per item.
    if (!IsNumberKind(NodeKindOf(ref.head))) return KVZ_DAMAGE(trace);
    // The packed size stays local; on success the calling query sets *outSize itself, once its
    // records are complete.
    uint32_t read = 0;
    const int32_t result = ReadValue(image, context, required, buffer, &read, &ref);
    if (result != DB_OK) return result;
    *count = n;
    return DB_OK;
}

int32_t ReadFixedValue(const DataImage* image, const AccessContext* context, const ValueRef& ref,
                       uint32_t size, uint8_t* out, EvaluationTrace* trace) {
    uint32_t got = 0;
    const int32_t result = ReadValue(image, context, size, out, &got, &ref);
    if (result == DB_MORE_DATA) return KVZ_DAMAGE(trace);
    if (result != DB_OK) return result;
    // A shorter value can still read as DB_OK; 4 bytes for an 8-byte pair would leave its second
    // word unset.
    return got == size ? DB_OK : KVZ_DAMAGE(trace);
}

int32_t ReadFixedKey(const DataImage* image, uint32_t key, const AccessContext* context,
                     uint32_t size, uint8_t* out, EvaluationTrace* trace) {
    ValueRef ref{};
    const int32_t found = LookupKeyTraced(image, key, context, &ref, trace);
    // Lookup failures pass through unchanged, so callers can tell an absent key from a misshapen
    // value.
    if (found != DB_OK) return found;
    return ReadFixedValue(image, context, ref, size, out, trace);
}

}  // namespace kvz
