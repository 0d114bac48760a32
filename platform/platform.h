// SPDX-License-Identifier: MIT
// platform.h - the only operations through which the library reaches outside
// itself: the spooler, the local clock, the user's locale and the process
// heap.  platform/windows/ forwards them to the real spooler and kernel;
// platform/host/ emulates them for development builds.  Nothing else in the
// library includes a system header of the platform.
#ifndef KVZ_PLATFORM_PLATFORM_H
#define KVZ_PLATFORM_PLATFORM_H

#include <cstdint>

#include "kvzmodel.h"

namespace kvz {

using PrinterHandle = void*;

// Spooler.  Opens the printer named by a NUL-terminated UTF-16 name; non-zero
// on success with *handle filled, zero on failure (*handle then unspecified).
int32_t PlatformOpenPrinter(const KvzChar16* name, PrinterHandle* handle);
// Closes a handle that PlatformOpenPrinter gave; the result is ignored by
// every caller.
int32_t PlatformClosePrinter(PrinterHandle handle);
// Reads the printer's configuration value valueName into data (size bytes).
// Returns 0 on success (a shorter value fills only its low bytes); any other
// return means the value is missing, too long, or unreadable.  *type and
// *needed receive the spooler's type and needed size; callers ignore them.
uint32_t PlatformGetPrinterData(PrinterHandle handle, const KvzChar16* valueName, uint32_t* type,
                                void* data, uint32_t size, uint32_t* needed);

// Local clock; cannot fail.
struct LocalTime {
    uint16_t year;
    uint16_t month;
    uint16_t day;
    uint16_t hour;
    uint16_t minute;
    uint16_t second;
};
void PlatformGetLocalTime(LocalTime* time);

// The user's country code as decimal 8-bit text.  With size 0 (buffer may be
// null): the length of the text including its NUL, 0 on failure.  With a
// buffer: non-zero on success, 0 on failure.
int32_t PlatformGetLocaleCountry(char* buffer, int32_t size);

// Fixed, directly addressable heap blocks; null when memory is short.
void* PlatformAlloc(uint32_t size);
// Releases a block from PlatformAlloc; null is accepted and does nothing.
void PlatformFree(void* block);

}  // namespace kvz

#endif  // KVZ_PLATFORM_PLATFORM_H
