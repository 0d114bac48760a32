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
    CV_PAGE_COMMAND = 1,         // 13 bytes: ESC ( p with page length and width
    CV_PRINT_AREA_CAPPED = 2,    // 16 bytes: left, width, top, length (width capped)
    CV_PRINT_AREA = 3,           // 16 bytes: left, width, top, length
    CV_PAGE_LENGTH = 4,          // 4 bytes: the page length of CV_PAGE_COMMAND
    CV_SET_TIME_COMMAND = 5,     // 65 bytes: control-mode block that sets the clock
    CV_FLAGS_COMMAND = 6,        // 12 bytes: ESC ( $ from a flags word
    CV_SILENT_MODE_COMMAND = 7,  // 56 bytes: control-mode block, silent mode on/off
};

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
