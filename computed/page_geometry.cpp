// SPDX-License-Identifier: MIT
// page_geometry.cpp - values computed from the paper size settings.
//
// Lengths are in hundredths of a millimetre.  The page command carries
// sixtieths of an inch: 6 / 254 converts (2540 hundredths of a millimetre
// make an inch), and a fraction counts as a whole unit.  All arithmetic wraps
// in 32 bits, so out-of-range settings give numbers, never errors.
#include "computed/page_geometry.h"

#include "computed/command_bytes.h"
#include "engine/computed_values.h"
#include "engine/engine.h"

namespace kvz {

namespace {

// The guards every settings-based value runs, in this order, from its row
// of the computed values' table: no context, no settings array, fewer
// settings than it reads, no size word, then the size protocol.  DB_OK means
// the buffer is there and large enough for the answer.
int32_t RunGuards(ComputedValueId id, const AccessContext* context, uint32_t bufferSize,
                  const uint8_t* buffer, uint32_t* outSize) {
    const ComputedValueInfo& row = *ComputedValueOf(id);
    if (context == nullptr) return row.noContextResult;
    if (context->settings == nullptr) return DB_NO_SETTING;
    if (context->settingCount < SettingsNeeded(row)) return DB_NO_SETTING;
    if (outSize == nullptr) return DB_ERROR;
    *outSize = row.size;
    if (buffer == nullptr || bufferSize < row.size) return DB_MORE_DATA;
    return DB_OK;
}

uint32_t Setting(const AccessContext* context, uint32_t index) {
    return static_cast<uint32_t>(context->settings[index]);
}

// Ceiling division of a 32-bit number read as unsigned.
uint32_t CeilDiv(uint32_t n, uint32_t d) { return n / d + (n % d != 0 ? 1u : 0u); }

constexpr uint32_t kPageCommandSize = ComputedValueOf(CV_PAGE_COMMAND)->size;
constexpr uint32_t kFlagsCommandSize = ComputedValueOf(CV_FLAGS_COMMAND)->size;
constexpr uint32_t kNoMarginsMode = 5;  // setting 52: no top and bottom allowances
constexpr uint16_t kWidestPage = 684;   // what a sheet 29636 wide gives

void PutPrintArea(uint8_t* out, uint32_t left, uint32_t width, uint32_t top, uint32_t length) {
    PutLittleEndian32(out, left);
    PutLittleEndian32(out + 4, width);
    PutLittleEndian32(out + 8, top);
    PutLittleEndian32(out + 12, length);
}

}  // namespace

int32_t ComputePageCommand(uint32_t id, const AccessContext* context, uint32_t bufferSize,
                           uint8_t* buffer, uint32_t* outSize) {
    const bool lengthOnly = KeyBits(id) == CV_PAGE_LENGTH;
    const int32_t ready = RunGuards(lengthOnly ? CV_PAGE_LENGTH : CV_PAGE_COMMAND, context,
                                    bufferSize, buffer, outSize);
    if (ready != DB_OK) return ready;

    const bool noMargins = Setting(context, 52) == kNoMarginsMode;
    const uint32_t d = 6u * Setting(context, 97) - (noMargins ? 0u : 4800u);
    const uint16_t length = static_cast<uint16_t>(CeilDiv(d, 254));
    if (lengthOnly) {
        PutLittleEndian32(buffer, length);
        return DB_OK;
    }
    const uint32_t e = 6u * Setting(context, 96) - 4080u;
    uint16_t width = static_cast<uint16_t>(CeilDiv(e, 254));
    if (width > kWidestPage) width = kWidestPage;

    const uint8_t command[kPageCommandSize] = {0x1B,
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
    CopyBytes(buffer, command, kPageCommandSize);
    return DB_OK;
}

int32_t ComputePrintAreaCapped(const AccessContext* context, uint32_t bufferSize, uint8_t* buffer,
                               uint32_t* outSize) {
    const int32_t ready = RunGuards(CV_PRINT_AREA_CAPPED, context, bufferSize, buffer, outSize);
    if (ready != DB_OK) return ready;
    const int32_t sheetWidth = context->settings[29];
    const uint32_t width = sheetWidth <= 29636 ? static_cast<uint32_t>(sheetWidth) - 680u : 28956u;
    PutPrintArea(buffer, 340, width, 300, Setting(context, 30) - 800u);
    return DB_OK;
}

int32_t ComputePrintArea(const AccessContext* context, uint32_t bufferSize, uint8_t* buffer,
                         uint32_t* outSize) {
    const int32_t ready = RunGuards(CV_PRINT_AREA, context, bufferSize, buffer, outSize);
    if (ready != DB_OK) return ready;
    const bool noMargins = Setting(context, 52) == kNoMarginsMode;
    PutPrintArea(buffer, 340, Setting(context, 25) - 680u, noMargins ? 0u : 300u,
                 Setting(context, 26) - (noMargins ? 0u : 800u));
    return DB_OK;
}

int32_t ComputeFlagsCommand(const AccessContext* context, uint32_t bufferSize, uint8_t* buffer,
                            uint32_t* outSize) {
    const int32_t ready = RunGuards(CV_FLAGS_COMMAND, context, bufferSize, buffer, outSize);
    if (ready != DB_OK) return ready;
    const uint32_t flags = Setting(context, 79);
    const uint32_t number = Setting(context, 80);
    const bool bit20 = (flags & 0x100000u) != 0;
    const bool bit21 = (flags & 0x200000u) != 0;
    const bool bit22 = (flags & 0x400000u) != 0;
    const bool bit23 = (flags & 0x800000u) != 0;
    const uint8_t flagByte = static_cast<uint8_t>((bit20 == bit22 ? 0x01 : 0x00) |
                                                  (bit22 ? 0x10 : 0x00) | (bit21 ? 0x40 : 0x00));
    const uint8_t command[kFlagsCommandSize] = {0x1B,
                                                '(',
                                                '$',
                                                0x07,
                                                0x00,
                                                0x01,
                                                0x00,
                                                static_cast<uint8_t>(bit23 ? 0x01 : 0x00),
                                                HighByte(static_cast<uint16_t>(number)),
                                                LowByte(static_cast<uint16_t>(number)),
                                                0x00,
                                                flagByte};
    CopyBytes(buffer, command, kFlagsCommandSize);
    return DB_OK;
}

}  // namespace kvz
