// SPDX-License-Identifier: MIT
// paired_lists.cpp - keys 0x1016 and 0x1017: the values of numeric setting 8
// as item records.  Key 0x1016 lists the items allowed under the current
// settings, each with the answers of keys 0x5006 and 0x5007 when setting 8
// takes its value; key 0x1017 lists them all.  Both mark the item that the
// pair of key 0x5005 names; unlike the item lists, a missing pair is a
// failure here.
#include "drv/item_records.h"
#include "drv/queries.h"
#include "drv/query_keys.h"
#include "engine/working_copy.h"

namespace kvz {

namespace {

constexpr uint32_t kPairedSetting = 8;
constexpr uint32_t kFirstValueKey = 0x5006;
constexpr uint32_t kSecondValueKey = 0x5007;
constexpr uint32_t kMarkKey = 0x5005;

int32_t FillValuePairs(const DataImage* image, const AccessContext* context, uint8_t* buffer,
                       uint32_t count, EvaluationTrace* trace) {
    if (context->settings == nullptr || context->settingCount <= kPairedSetting) {
        return DB_NO_SETTING;
    }
    AccessContext* copy = CloneContext(SHAPE_DRV, context);
    if (copy == nullptr) return DB_ERROR;
    int32_t result = DB_OK;
    for (uint32_t r = 0; r < count && result == DB_OK; ++r) {
        SetWorkingSetting(copy, kPairedSetting,
                          static_cast<int32_t>(GetRecordWord(buffer, r, ItemWord::item)));
        result = ReadFixedKey(image, kFirstValueKey, copy, 4,
                              RecordWord(buffer, r, ItemWord::value1), trace);
        if (result == DB_OK) {
            result = ReadFixedKey(image, kSecondValueKey, copy, 4,
                                  RecordWord(buffer, r, ItemWord::value2), trace);
        }
    }
    FreeContext(copy);
    return result;
}

}  // namespace

int32_t QueryPairedList(const DataImage* image, uint32_t key, const AccessContext* context,
                        uint32_t bufferSize, uint8_t* buffer, uint32_t* outSize,
                        EvaluationTrace* trace) {
    uint32_t count = 0;
    int32_t result = ReadItemList(image, key, context, bufferSize, buffer, outSize, &count, trace);
    if (result != DB_OK) return result;
    ExpandItemList(buffer, count);
    ClearItemAttributes(buffer, count);
    if (KeyBits(key) == kAllowedPairsKey) {
        result = FillValuePairs(image, context, buffer, count, trace);
        if (result != DB_OK) return result;
    }
    uint8_t pair[8];
    result = ReadFixedKey(image, kMarkKey, context, sizeof pair, pair, trace);
    if (result != DB_OK) return result;
    for (uint32_t r = 0; r < count; ++r) {
        const bool marked = GetRecordWord(buffer, r, ItemWord::item) == GetWord(pair, 0);
        SetRecordWord(buffer, r, ItemWord::mark, marked ? GetWord(pair, 1) : 0);
    }
    *outSize = count * kItemRecordSize;
    return DB_OK;
}

}  // namespace kvz
