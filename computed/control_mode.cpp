// SPDX-License-Identifier: MIT
// control_mode.cpp - the set-time and silent-mode commands.
//
// Both are one control-mode block: ESC [ K with the parameters 00 1F, then
// LF-ended lines "XKWSTART", "ControlMode=Common", the command's lines, and
// "XKWEND".  No NUL, nothing after the last LF.
#include "computed/control_mode.h"

#include "computed/command_bytes.h"
#include "engine/computed_values.h"
#include "engine/engine.h"
#include "platform/platform.h"

namespace kvz {

namespace {

constexpr uint8_t kSetTimeTemplate[] =
    "\x1B[K\x02\x00\x00\x1F"
    "XKWSTART\n"
    "ControlMode=Common\n"
    "SetTime=yyyymmddhhmmss\n"
    "XKWEND\n";
constexpr uint32_t kSetTimeSize = sizeof kSetTimeTemplate - 1;  // without the literal's NUL
constexpr uint32_t kTimeDigitsOffset = 43;
constexpr uint32_t kTimeDigits = 14;
static_assert(kSetTimeSize == ComputedValueOf(CV_SET_TIME_COMMAND)->size,
              "the set-time command is as long as its row says");

constexpr uint8_t kSilentOff[] =
    "\x1B[K\x02\x00\x00\x1F"
    "XKWSTART\n"
    "ControlMode=Common\n"
    "SetSilent=OFF\n"
    "XKWEND\n";
// The ON command carries an empty line before "XKWEND", so both are 56 bytes.
constexpr uint8_t kSilentOn[] =
    "\x1B[K\x02\x00\x00\x1F"
    "XKWSTART\n"
    "ControlMode=Common\n"
    "SetSilent=ON\n"
    "\n"
    "XKWEND\n";
constexpr uint32_t kSilentSize = ComputedValueOf(CV_SILENT_MODE_COMMAND)->size;
static_assert(sizeof kSilentOff - 1 == kSilentSize && sizeof kSilentOn - 1 == kSilentSize,
              "both silent-mode commands are 56 bytes");

// The value-name number of the silent-mode window in Root key 8.
constexpr int32_t kSilentModeTimeName = 154;

// The fourteen digits yyyymmddhhmmss of the time, each field zero-padded to
// its width; false when a field has more digits than its width (a clock
// that reports a field out of its range), and then only the scratch area
// `digits` has been written.
bool TimeDigits(const LocalTime& time, uint8_t (&digits)[kTimeDigits]) {
    struct Field {
        uint16_t value;
        uint32_t width;
    };
    const Field fields[] = {{time.year, 4}, {time.month, 2},  {time.day, 2},
                            {time.hour, 2}, {time.minute, 2}, {time.second, 2}};
    uint32_t at = 0;
    for (const Field& field : fields) {
        uint32_t rest = field.value;
        for (uint32_t i = field.width; i > 0; --i) {
            digits[at + i - 1] = static_cast<uint8_t>('0' + rest % 10u);
            rest /= 10u;
        }
        if (rest != 0) return false;
        at += field.width;
    }
    return true;
}

// Whether minute-of-day now lies in the window [start, end]; a window whose
// start is above its end runs past midnight, an empty one (start == end)
// holds nothing.
bool InWindow(uint16_t start, uint16_t end, uint16_t now) {
    if (start == end) return false;
    if (start < end) return start <= now && now <= end;
    return now >= start || now <= end;
}

// The stored window as (start, end) in the low and high halves; false when
// it cannot be learned.
bool ReadSilentWindow(const DataImage* image, const AccessContext* context, uint32_t* window) {
    // The window's value name comes from the Root data base's key 8: the one
    // place where a computed value asks the image for another key (key 8
    // holds texts only, so this recursion ends there).
    const int32_t nameNumber[1] = {kSilentModeTimeName};
    AccessContext lookup{};
    lookup.printer = context->printer;
    lookup.reserved = context->reserved;
    lookup.settingCount = 1;
    lookup.settings = nameNumber;
    ValueRef name{};
    if (LookupKey(image, kValueNameKey, &lookup, &name) != DB_OK) return false;
    int32_t number = 0;
    if (ReadPrinterNumber(image, context->printer, &name, &number) != 0) return false;
    *window = static_cast<uint32_t>(number);
    return true;
}

}  // namespace

int32_t ComputeSetTimeCommand(uint32_t bufferSize, uint8_t* buffer, uint32_t* outSize) {
    *outSize = kSetTimeSize;
    if (buffer == nullptr || bufferSize < kSetTimeSize) return DB_MORE_DATA;

    LocalTime now{};
    PlatformGetLocalTime(&now);
    // A clock that reports a field out of its range fails the call before
    // the buffer is written.
    uint8_t digits[kTimeDigits];
    if (!TimeDigits(now, digits)) return DB_ERROR;

    CopyBytes(buffer, kSetTimeTemplate, kSetTimeSize);
    CopyBytes(buffer + kTimeDigitsOffset, digits, kTimeDigits);
    return DB_OK;
}

int32_t ComputeSilentModeCommand(const DataImage* image, const AccessContext* context,
                                 uint32_t bufferSize, uint8_t* buffer, uint32_t* outSize) {
    if (context == nullptr) return DB_NO_SETTING;
    *outSize = kSilentSize;
    if (buffer == nullptr || bufferSize < kSilentSize) return DB_MORE_DATA;

    LocalTime time{};
    PlatformGetLocalTime(&time);
    const uint16_t now = static_cast<uint16_t>(time.hour * 60 + time.minute);

    uint32_t window = 0;
    const bool on =
        ReadSilentWindow(image, context, &window) &&
        InWindow(static_cast<uint16_t>(window & 0xFFFFu), static_cast<uint16_t>(window >> 16), now);
    CopyBytes(buffer, on ? kSilentOn : kSilentOff, kSilentSize);
    return DB_OK;
}

}  // namespace kvz
