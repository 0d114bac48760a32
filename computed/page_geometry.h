// SPDX-License-Identifier: MIT
// page_geometry.h - computed values from the context's numeric settings:
// the page command and page length, the two print areas, the flags command.
#ifndef KVZ_COMPUTED_PAGE_GEOMETRY_H
#define KVZ_COMPUTED_PAGE_GEOMETRY_H

#include <cstdint>

#include "computed/command_bytes.h"
#include "kvzmodel.h"

namespace kvz {

// The page arithmetic, shared with the image compiler, which derives the
// page commands and page lengths of the paper sizes from their printable
// areas with these same functions.  Lengths are in hundredths of a
// millimetre; the page command carries sixtieths of an inch: 6 / 254
// converts (2540 hundredths of a millimetre make an inch), and a fraction
// counts as a whole unit.  The arithmetic wraps in 32 bits, so out-of-range
// settings give numbers, never errors.
constexpr uint32_t kPageCommandBytes = 13;
constexpr uint16_t kWidestPage = 684;  // what a printable width of 28956 (a sheet 29636 wide) gives

constexpr uint16_t PageUnits(uint32_t hundredthsOfMm) {
    const uint32_t sixTimes = 6u * hundredthsOfMm;
    return static_cast<uint16_t>(sixTimes / 254u + (sixTimes % 254u != 0 ? 1u : 0u));
}
// The width that the page command carries: at most kWidestPage.
constexpr uint16_t PageWidthUnits(uint32_t hundredthsOfMm) {
    const uint16_t width = PageUnits(hundredthsOfMm);
    return width > kWidestPage ? kWidestPage : width;
}
// ESC ( p with 8 parameter bytes: the length, two zero bytes, the width, two
// zero bytes, each number high byte first.
constexpr void PutPageCommand(uint8_t* out, uint16_t length, uint16_t width) {
    const uint8_t command[kPageCommandBytes] = {0x1B,
                                                '(',
                                                'p',
                                                0x08,
                                                0x00,
                                                HighByte(length),
                                                LowByte(length),
                                                0x00,
                                                0x00,
                                                HighByte(width),
                                                LowByte(width),
                                                0x00,
                                                0x00};
    for (uint32_t i = 0; i < kPageCommandBytes; ++i) out[i] = command[i];
}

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
