// SPDX-License-Identifier: MIT
// page_geometry.h - computed values from the context's numeric settings:
// the page command and page length, the two print areas, the flags command.
#ifndef KVZ_COMPUTED_PAGE_GEOMETRY_H
#define KVZ_COMPUTED_PAGE_GEOMETRY_H

#include <cstdint>

#include "kvzmodel.h"

namespace kvz {

// Ids 1 (CV_PAGE_COMMAND, 13 bytes) and 4 (CV_PAGE_LENGTH, 4 bytes), told
// apart by id; read settings 52, 96 and 97.
int32_t ComputePageCommand(uint32_t id, const AccessContext* context, uint32_t bufferSize,
                           uint8_t* buffer, uint32_t* outSize);
// Id 2 (CV_PRINT_AREA_CAPPED, 16 bytes); reads settings 29 and 30.
int32_t ComputePrintAreaCapped(const AccessContext* context, uint32_t bufferSize, uint8_t* buffer,
                               uint32_t* outSize);
// Id 3 (CV_PRINT_AREA, 16 bytes); reads settings 25, 26 and 52.
int32_t ComputePrintArea(const AccessContext* context, uint32_t bufferSize, uint8_t* buffer,
                         uint32_t* outSize);
// Id 6 (CV_FLAGS_COMMAND, 12 bytes); reads settings 79 and 80.
int32_t ComputeFlagsCommand(const AccessContext* context, uint32_t bufferSize, uint8_t* buffer,
                            uint32_t* outSize);

}  // namespace kvz

#endif  // KVZ_COMPUTED_PAGE_GEOMETRY_H
