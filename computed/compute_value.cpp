// SPDX-License-Identifier: MIT
// compute_value.cpp - the computed-value dispatcher.
//
// Dispatch by the low 16 bits of the id; every other id, 0 included, has no
// value: DB_NOT_FOUND with nothing stored.  Results of the producers pass
// through unchanged.
#include "computed/control_mode.h"
#include "computed/page_geometry.h"
#include "engine/computed_values.h"
#include "engine/engine.h"

namespace kvz {

int32_t ComputeValue(const DataImage* image, uint32_t id, const AccessContext* context,
                     uint32_t bufferSize, uint8_t* buffer, uint32_t* outSize) {
    switch (KeyBits(id)) {
        case CV_PAGE_COMMAND:
        case CV_PAGE_LENGTH:
            return ComputePageCommand(id, context, bufferSize, buffer, outSize);
        case CV_PRINT_AREA_CAPPED:
            return ComputePrintAreaCapped(context, bufferSize, buffer, outSize);
        case CV_PRINT_AREA:
            return ComputePrintArea(context, bufferSize, buffer, outSize);
        case CV_SET_TIME_COMMAND:
            if (outSize == nullptr) return DB_ERROR;
            return ComputeSetTimeCommand(bufferSize, buffer, outSize);
        case CV_FLAGS_COMMAND:
            return ComputeFlagsCommand(context, bufferSize, buffer, outSize);
        case CV_SILENT_MODE_COMMAND:
            if (outSize == nullptr) return DB_ERROR;
            return ComputeSilentModeCommand(image, context, bufferSize, buffer, outSize);
        default:
            return DB_NOT_FOUND;
    }
}

}  // namespace kvz
