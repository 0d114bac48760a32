// SPDX-License-Identifier: MIT
// item_lists.cpp - item-list queries: the selectable values of one numeric
// setting, each with its attributes.
//
// Items come from the data image (a list key evaluated against the caller's
// settings) or from the fixed ItemListTable.  The records are then completed
// in four stages by the key's row of the family table: expansion, the list
// values of the ItemListTable, per-item values from the image under a
// working copy whose setting is set to each item, and the mark.
#include "drv/item_records.h"
#include "drv/queries.h"
#include "drv/query_keys.h"
#include "engine/damage.h"
#include "engine/working_copy.h"
#include "platform/platform.h"

namespace kvz {

namespace {

constexpr uint32_t kMembershipListKey = 0x1010;

const ItemFamily* FindFamily(uint32_t key) {
    for (const ItemFamily& f : kItemFamilies) {
        if (f.key == KeyBits(key)) return &f;
    }
    return nullptr;
}

// The first list of the ItemListTable with id; false when there is none (or
// no table at all).
bool FindList(const ItemListTable& table, uint32_t id, uint32_t* start, uint32_t* count) {
    if (!HasItemLists(table)) return false;
    for (uint32_t i = 0; i < table.listCount; ++i) {
        if (table.listIds[i] == id) {
            *start = table.listStarts[i];
            *count = table.listCounts[i];
            return true;
        }
    }
    return false;
}

// Stage 2: value1 of each record from the list's item values.
int32_t FillListValues(const ItemListTable& table, uint32_t listId, uint8_t* buffer, uint32_t count,
                       EvaluationTrace* trace) {
    uint32_t start = 0;
    uint32_t length = 0;
    if (!FindList(table, listId, &start, &length)) return DB_NOT_FOUND;
    if (count > length) return KVZ_DAMAGE(trace);
    for (uint32_t r = 0; r < count; ++r) {
        const uint32_t item = GetRecordWord(buffer, r, ItemWord::item);
        bool found = false;
        for (uint32_t m = 0; m < length && !found; ++m) {
            const uint32_t position = start + m;
            if (position < start || position >= table.itemCount) return KVZ_DAMAGE(trace);
            if (table.itemIds[position] == item) {
                SetRecordWord(buffer, r, ItemWord::value1, table.itemValues[position]);
                found = true;
            }
        }
        if (!found) return DB_NOT_FOUND;
    }
    return DB_OK;
}

// Stage 3, per-item values: one working copy serves every record.
int32_t FillItemValues(const DataImage* image, const ItemFamily& f, const AccessContext* context,
                       uint8_t* buffer, uint32_t count, EvaluationTrace* trace) {
    const uint32_t setting = static_cast<uint32_t>(f.itemSetting);
    if (context->settings == nullptr || context->settingCount <= setting) return DB_NO_SETTING;
    AccessContext* copy = CloneContext(SHAPE_DRV, context);
    if (copy == nullptr) return DB_ERROR;
    int32_t result = DB_OK;
    for (uint32_t r = 0; r < count && result == DB_OK; ++r) {
        SetWorkingSetting(copy, setting,
                          static_cast<int32_t>(GetRecordWord(buffer, r, ItemWord::item)));
        result = ReadFixedKey(image, f.value2Key, copy, 4, RecordWord(buffer, r, ItemWord::value2),
                              trace);
        if (result == DB_OK && f.value3Key != 0) {
            result = ReadFixedKey(image, f.value3Key, copy, 4,
                                  RecordWord(buffer, r, ItemWord::value3), trace);
        }
    }
    FreeContext(copy);
    return result;
}

// Stage 3, membership: value3 is 0 for the items that the answer to key
// 0x1010 holds (in the same order) and 1 for the others.
int32_t FillMembership(const DataImage* image, const AccessContext* context, uint8_t* buffer,
                       uint32_t count, EvaluationTrace* trace) {
    ValueRef ref{};
    const int32_t found = LookupKeyTraced(image, kMembershipListKey, context, &ref, trace);
    if (found != DB_OK) return found;
    const uint32_t members = ArgLow(ref.arg);
    auto* scratch = static_cast<uint8_t*>(PlatformAlloc(members * 4));
    if (scratch == nullptr) return DB_ERROR;
    int32_t result = ReadFixedValue(image, context, ref, members * 4, scratch, trace);
    for (uint32_t r = 0, j = 0; r < count && result == DB_OK; ++r) {
        if (j == members) {
            result = KVZ_DAMAGE(trace);  // the member list ran out before the records
        } else if (GetRecordWord(buffer, r, ItemWord::item) == GetWord(scratch, j)) {
            SetRecordWord(buffer, r, ItemWord::value3, 0);
            ++j;
        } else {
            SetRecordWord(buffer, r, ItemWord::value3, 1);
        }
    }
    PlatformFree(scratch);
    return result;
}

// Stage 4: the mark.  Every mark is 0 from the clear before the stages; a
// mark key that the image lacks, or that nothing answers, leaves them so.
int32_t FillMarks(const DataImage* image, uint32_t markKey, const AccessContext* context,
                  uint8_t* buffer, uint32_t count, EvaluationTrace* trace) {
    ValueRef ref{};
    const int32_t found = LookupKeyTraced(image, markKey, context, &ref, trace);
    if (found == DB_NOT_FOUND || found == DB_UNDEFINED_KEY) return DB_OK;
    if (found != DB_OK) return found;
    uint8_t pair[8];
    const int32_t read = ReadFixedValue(image, context, ref, sizeof pair, pair, trace);
    if (read != DB_OK) return read;
    for (uint32_t r = 0; r < count; ++r) {
        if (GetRecordWord(buffer, r, ItemWord::item) == GetWord(pair, 0)) {
            SetRecordWord(buffer, r, ItemWord::mark, GetWord(pair, 1));
        }
    }
    return DB_OK;
}

}  // namespace

int32_t CompleteItemRecords(const DataImage* image, uint32_t key, const AccessContext* context,
                            uint8_t* buffer, uint32_t count, EvaluationTrace* trace) {
    const ItemFamily* f = FindFamily(key);
    if (f == nullptr) return DB_ERROR;
    ExpandItemList(buffer, count);
    ClearItemAttributes(buffer, count);
    if (f->valueList != kNoStage) {
        const int32_t r = FillListValues(image->itemLists, static_cast<uint32_t>(f->valueList),
                                         buffer, count, trace);
        if (r != DB_OK) return r;
    }
    if (f->itemSetting != kNoStage) {
        int32_t r = FillItemValues(image, *f, context, buffer, count, trace);
        if (r == DB_OK && f->membership) r = FillMembership(image, context, buffer, count, trace);
        if (r != DB_OK) return r;
    }
    if (f->markKey != 0) return FillMarks(image, f->markKey, context, buffer, count, trace);
    return DB_OK;
}

int32_t QueryItemList(const DataImage* image, uint32_t key, const AccessContext* context,
                      uint32_t bufferSize, uint8_t* buffer, uint32_t* outSize,
                      EvaluationTrace* trace) {
    const ItemFamily* f = FindFamily(key);
    if (f == nullptr) return DB_ERROR;
    uint32_t count = 0;
    if (f->tableList == kNoStage) {
        const int32_t r =
            ReadItemList(image, key, context, bufferSize, buffer, outSize, &count, trace);
        if (r != DB_OK) return r;
    } else {
        uint32_t start = 0;
        if (!FindList(image->itemLists, static_cast<uint32_t>(f->tableList), &start, &count)) {
            return DB_NOT_FOUND;
        }
        const uint32_t required = count * kItemRecordSize;
        if (buffer == nullptr || bufferSize < required) {
            *outSize = required;
            return DB_MORE_DATA;
        }
        for (uint32_t m = 0; m < count; ++m) {
            const uint32_t position = start + m;
            if (position < start || position >= image->itemLists.itemCount) {
                return KVZ_DAMAGE(trace);
            }
            SetWord(buffer, m, image->itemLists.itemIds[position]);
        }
    }
    const int32_t completed = CompleteItemRecords(image, key, context, buffer, count, trace);
    if (completed == DB_OK) *outSize = count * kItemRecordSize;
    return completed;
}

}  // namespace kvz
