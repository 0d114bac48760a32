// SPDX-License-Identifier: MIT
// page_geometry.cpp - values computed from the paper size settings, with
// the page arithmetic of page_geometry.h.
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
// The row is read while compiling, so that the library holds no copy of
// the table (whose names would need relocations).
template <ComputedValueId kId>
int32_t RunGuards(const AccessContext* context, uint32_t bufferSize, const uint8_t* buffer,
                  uint32_t* outSize) {
    constexpr ComputedValueInfo row = *ComputedValueOf(kId);
    if (context == nullptr) return row.noContextResult;
    if (context->settings == nullptr) return DB_NO_SETTING;
    if (context->settingCount < SettingsNeeded(row)) return DB_NO_SETTING;
    if (outSize == nullptr) return DB_ERROR;
    *outSize = row.size;
    if (buffer == nullptr || bufferSize < row.size) return DB_MORE_DATA;
    return DB_OK;
}

// A negative setting becomes a large unsigned number, so later subtractions wrap instead of
// overflowing a signed type. Call it only after RunGuards has returned DB_OK.
uint32_t Setting(const AccessContext* context, uint32_t index) {
    return static_cast<uint32_t>(context->settings[index]);
}

// RunGuards checks the buffer against the row's size while PutPageCommand writes
// kPageCommandBytes; if the two differed, the write could run past a buffer that passed the check.
static_assert(ComputedValueOf(CV_PAGE_COMMAND)->size == kPageCommandBytes);
constexpr uint32_t kFlagsCommandSize = ComputedValueOf(CV_FLAGS_COMMAND)->size;
constexpr uint32_t kNoMarginsMode = 5;      // setting 52: no top and bottom allowances
constexpr uint32_t kLengthAllowance = 800;  // hundredths of a mm: the top and bottom margins
constexpr uint32_t kWidthAllowance = 680;   // the left and right margins

// Writes 16 bytes at out, which the caller must already have checked for room.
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
    const int32_t ready = lengthOnly
                              ? RunGuards<CV_PAGE_LENGTH>(context, bufferSize, buffer, outSize)
                              : RunGuards<CV_PAGE_COMMAND>(context, bufferSize, buffer, outSize);
    if (ready != DB_OK) return ready;

    // The printable length and width of the sheet in settings 97 and 96.
    const bool noMargins = Setting(context, 52) == kNoMarginsMode;
    const uint16_t length = PageUnits(Setting(context, 97) - (noMargins ? 0u : kLengthAllowance));
    if (lengthOnly) {
        PutLittleEndian32(buffer, length);
        return DB_OK;
    }
    PutPageCommand(buffer, length, PageWidthUnits(Setting(context, 96) - kWidthAllowance));
    return DB_OK;
}

int32_t ComputePrintAreaCapped(const AccessContext* context, uint32_t bufferSize, uint8_t* buffer,
                               uint32_t* outSize) {
    const int32_t ready = RunGuards<CV_PRINT_AREA_CAPPED>(context, bufferSize, buffer, outSize);
    if (ready != DB_OK) return ready;
    const int32_t sheetWidth = context->settings[29];
    const uint32_t width =
        sheetWidth <= 29636 ? static_cast<uint32_t>(sheetWidth) - kWidthAllowance : 28956u;
    PutPrintArea(buffer, 340, width, 300, Setting(context, 30) - kLengthAllowance);
    return DB_OK;
}

int32_t ComputePrintArea(const AccessContext* context, uint32_t bufferSize, uint8_t* buffer,
                         uint32_t* outSize) {
    const int32_t ready = RunGuards<CV_PRINT_AREA>(context, bufferSize, buffer, outSize);
    if (ready != DB_OK) return ready;
    const bool noMargins = Setting(context, 52) == kNoMarginsMode;
    PutPrintArea(buffer, 340, Setting(context, 25) - kWidthAllowance, noMargins ? 0u : 300u,
                 Setting(context, 26) - (noMargins ? 0u : kLengthAllowance));
    return DB_OK;
}

int32_t ComputeFlagsCommand(const AccessContext* context, uint32_t bufferSize, uint8_t* buffer,
                            uint32_t* outSize) {
    const int32_t ready = RunGuards<CV_FLAGS_COMMAND>(context, bufferSize, buffer, outSize);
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
