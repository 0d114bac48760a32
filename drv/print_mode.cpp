// SPDX-License-Identifier: MIT
// print_mode.cpp - key 0x101E: the 192-byte print-mode record for the
// caller's settings 4, 9, 5, 8, 6 and 81, assembled from the four blocks
// that the first matching selector row of the PrintModeTable names, laid
// out as PrintModeRecord (engine/data_image.h): blocks A, B, C and D, then
// 20 zero bytes.
#include <cstring>

#include "drv/queries.h"
#include "engine/damage.h"

namespace kvz {

namespace {

constexpr uint32_t kHighestSettingRead = 81;
static_assert(kPrintModeMatchSettings[kPrintModeMatchCount - 1] == kHighestSettingRead);

bool Matches(const PrintModeSelector& row, const int32_t* s) {
    for (uint32_t i = 0; i < kPrintModeMatchCount; ++i)
        if (PrintModeMatch(row, i) != s[kPrintModeMatchSettings[i]]) return false;
    return true;
}

}  // namespace

int32_t QueryPrintMode(const DataImage* image, uint32_t /*key*/, const AccessContext* context,
                       uint32_t bufferSize, uint8_t* buffer, uint32_t* outSize,
                       EvaluationTrace* trace) {
    const PrintModeTable& table = image->printModes;
    if (!HasPrintModes(table)) return KVZ_DAMAGE(trace);
    if (context->settings == nullptr || context->settingCount <= kHighestSettingRead) {
        return DB_NO_SETTING;
    }
    if (buffer == nullptr || bufferSize < kPrintModeRecordSize) {
        *outSize = kPrintModeRecordSize;
        return DB_MORE_DATA;
    }
    std::memset(buffer, 0, kPrintModeRecordSize);
    for (uint32_t i = 0; i < table.selectorCount; ++i) {
        const PrintModeSelector& row = table.selectors[i];
        if (!Matches(row, context->settings)) continue;
        // A row that names a block beyond its array is damage, not a record.
        if (row.indexA >= table.blockCountA || row.indexB >= table.blockCountB ||
            row.indexC >= table.blockCountC || row.indexD >= table.blockCountD) {
            return KVZ_DAMAGE(trace);
        }
        const PrintModeRecord record = {table.blocksA[row.indexA],
                                        table.blocksB[row.indexB],
                                        table.blocksC[row.indexC],
                                        table.blocksD[row.indexD],
                                        {}};
        std::memcpy(buffer, &record, sizeof record);
        *outSize = kPrintModeRecordSize;
        return DB_OK;
    }
    return DB_NOT_FOUND;
}

}  // namespace kvz
