// SPDX-License-Identifier: MIT
// spooler.cpp - the spooler operations of platform.h, forwarded to the
// Windows spooler (winspool).
#include <windows.h>
#include <winspool.h>

#include "platform/platform.h"

namespace kvz {
namespace {

// KvzChar16 (char16_t) and WCHAR (wchar_t) are both UTF-16 code units on
// Windows; this is the one place that converts between them.
static_assert(sizeof(KvzChar16) == sizeof(WCHAR), "KvzChar16 and WCHAR must be the same size");
static_assert(alignof(KvzChar16) == alignof(WCHAR), "KvzChar16 and WCHAR must align alike");

// The spooler's prototypes take non-const names but do not write to them.
LPWSTR AsWide(const KvzChar16* text) {
    return const_cast<LPWSTR>(reinterpret_cast<const WCHAR*>(text));
}

}  // namespace

int32_t PlatformOpenPrinter(const KvzChar16* name, PrinterHandle* handle) {
    HANDLE opened = nullptr;
    const BOOL ok = OpenPrinterW(AsWide(name), &opened, nullptr);
    if (ok) *handle = opened;
    return ok ? 1 : 0;
}

int32_t PlatformClosePrinter(PrinterHandle handle) { return ClosePrinter(handle) ? 1 : 0; }

uint32_t PlatformGetPrinterData(PrinterHandle handle, const KvzChar16* valueName, uint32_t* type,
                                void* data, uint32_t size, uint32_t* needed) {
    DWORD valueType = 0;
    DWORD neededSize = 0;
    const DWORD result = GetPrinterDataW(handle, AsWide(valueName), &valueType,
                                         static_cast<LPBYTE>(data), size, &neededSize);
    if (type != nullptr) *type = valueType;
    if (needed != nullptr) *needed = neededSize;
    return result;
}

}  // namespace kvz
