// SPDX-License-Identifier: MIT
// kernel.cpp - the clock, locale and heap operations of platform.h,
// forwarded to the Windows kernel.
#include <windows.h>

#include "platform/platform.h"

namespace kvz {

void PlatformGetLocalTime(LocalTime* time) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    time->year = now.wYear;
    time->month = now.wMonth;
    time->day = now.wDay;
    time->hour = now.wHour;
    time->minute = now.wMinute;
    time->second = now.wSecond;
}

int32_t PlatformGetLocaleCountry(char* buffer, int32_t size) {
    return GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, buffer, size);
}

void* PlatformAlloc(uint32_t size) { return GlobalAlloc(GMEM_FIXED, size); }

void PlatformFree(void* block) {
    if (block != nullptr) GlobalFree(block);
}

}  // namespace kvz
