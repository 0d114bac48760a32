// SPDX-License-Identifier: MIT
// computed_values.h - values that the image names but the library computes
// at call time (leaves of kind NK_COMPUTED).
//
// The engine owns this entry point and calls it from the read-out of a
// computed leaf; the computed-value layer (computed/) implements it, so that
// the engine never includes what lies above it.
#ifndef KVZ_ENGINE_COMPUTED_VALUES_H
#define KVZ_ENGINE_COMPUTED_VALUES_H

#include <cstdint>

#include "engine/data_image.h"
#include "kvzmodel.h"

namespace kvz {

// Computed-value ids: the low half of a computed leaf's arg.
enum ComputedValueId : uint32_t {
    CV_PAGE_COMMAND = 1,         // ESC ( p with page length and width
    CV_PRINT_AREA_CAPPED = 2,    // left, width, top, length (width capped)
    CV_PRINT_AREA = 3,           // left, width, top, length
    CV_PAGE_LENGTH = 4,          // the page length of CV_PAGE_COMMAND
    CV_SET_TIME_COMMAND = 5,     // control-mode block that sets the clock
    CV_FLAGS_COMMAND = 6,        // ESC ( $ from a flags word
    CV_SILENT_MODE_COMMAND = 7,  // control-mode block, silent mode on or off
};

// What each computed value is: the one table that the producers' guards and
// sizes, the image compiler's names and needs analysis, and the tools read.
struct ComputedValueInfo {
    ComputedValueId id;
    const char* name;         // as descriptions write it
    uint32_t size;            // bytes of every answer
    int32_t noContextResult;  // the answer to a call without a context
    uint32_t settingCount;    // how many numeric settings it reads ...
    uint32_t settings[3];     // ... which, ascending; it needs all of them
    // Its producer runs every guard and the size protocol before any work,
    // and reads nothing but the context's settings, so that one call with
    // the caller's buffer answers as the engine's size query followed by its
    // read do (ReadValue): the exports call it once.
    bool oneCall;
};

// clang-format off
inline constexpr ComputedValueInfo kComputedValues[] = {
    // id                      name                      size  no context     settings read          one call
    { CV_PAGE_COMMAND,        "CV_PAGE_COMMAND",         13,  DB_ERROR,      3, { 52, 96, 97 },  true  },
    { CV_PRINT_AREA_CAPPED,   "CV_PRINT_AREA_CAPPED",    16,  DB_NO_SETTING, 2, { 29, 30 },      true  },
    { CV_PRINT_AREA,          "CV_PRINT_AREA",           16,  DB_NO_SETTING, 3, { 25, 26, 52 },  true  },
    { CV_PAGE_LENGTH,         "CV_PAGE_LENGTH",           4,  DB_ERROR,      2, { 52, 97 },      true  },
    { CV_SET_TIME_COMMAND,    "CV_SET_TIME_COMMAND",     65,  DB_OK,         0, {},              false },
    { CV_FLAGS_COMMAND,       "CV_FLAGS_COMMAND",        12,  DB_ERROR,      2, { 79, 80 },      true  },
    { CV_SILENT_MODE_COMMAND, "CV_SILENT_MODE_COMMAND",  56,  DB_NO_SETTING, 0, {},              false },
};
// clang-format on
// (CV_SET_TIME_COMMAND reads no context at all, so a call without one is
// answered like any other.)

// The row of an id (its low 16 bits); null for an id that has no value.
constexpr const ComputedValueInfo* ComputedValueOf(uint32_t id) {
    for (const ComputedValueInfo& row : kComputedValues) {
        if (row.id == (id & 0xFFFFu)) {
            return &row;
        }
    }
    return nullptr;
}

// The settings a context must carry for the value: one more than the
// highest it reads.
constexpr uint32_t SettingsNeeded(const ComputedValueInfo& row) {
    return row.settingCount == 0 ? 0 : row.settings[row.settingCount - 1] + 1;
}

constexpr bool RowsAreInIdOrder() {
    uint32_t expected = 1;
    for (const ComputedValueInfo& row : kComputedValues) {
        if (row.id != expected++) return false;
        for (uint32_t i = 1; i < row.settingCount; ++i) {
            if (row.settings[i - 1] >= row.settings[i]) return false;
        }
    }
    return true;
}
static_assert(RowsAreInIdOrder(), "one row per id from 1, settings ascending");

// Produces computed value id (only its low 16 bits count) for context.
// Without a buffer it stores the value's size and answers DB_MORE_DATA; with
// a buffer at least that large it writes the value, stores the size written
// and answers DB_OK.  An id that has no value answers DB_NOT_FOUND and
// stores nothing; other failures are result codes of their own (DB_NO_SETTING
// when a setting that the value needs is missing).
int32_t ComputeValue(const DataImage* image, uint32_t id, const AccessContext* context,
                     uint32_t bufferSize, uint8_t* buffer, uint32_t* outSize);

}  // namespace kvz

#endif  // KVZ_ENGINE_COMPUTED_VALUES_H
