// SPDX-License-Identifier: MIT
// spooler.cpp - the host emulation of the Windows spooler: printers by UTF-16
// name, each holding named configuration values of any byte length, read
// through handles as GetPrinterDataW reads them.
//
// Names of printers and values are compared without regard to the case of
// ASCII letters.  Handles are distinct non-null numbers handed out in
// increasing order and never reused within a run, so a stale handle can
// never reach a later printer.  A handle remembers the printer it was opened
// on by that printer's serial number: once the printer is removed (or
// removed and added again), the handle still closes but no longer reads.
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "kvzmodel_host.h"
#include "platform/platform.h"

namespace kvz {
namespace {

// Windows error codes that GetPrinterDataW returns.
constexpr uint32_t kErrorFileNotFound = 2;       // no value of that name
constexpr uint32_t kErrorInvalidHandle = 6;      // null, unknown or closed handle
constexpr uint32_t kErrorInvalidParameter = 87;  // null name or missing out-parameter
constexpr uint32_t kErrorMoreData = 234;         // value longer than the data area

// Registry value types reported in *type.
constexpr uint32_t kTypeBinary = 3;  // REG_BINARY: any length but 4
constexpr uint32_t kTypeDword = 4;   // REG_DWORD: a 4-byte number

struct Printer {
    uint64_t serial;
    std::map<std::u16string, std::vector<uint8_t>> values;  // by folded name
};

struct Spooler {
    std::mutex mutex;
    std::map<std::u16string, Printer> printers;  // by folded name
    std::map<uintptr_t, uint64_t> handles;       // open handle -> printer serial
    uint64_t nextSerial = 1;
    uintptr_t nextHandle = 0x1000;  // not reset: handles are never reused
    KVZHostSpoolerStats stats{};
};

Spooler& TheSpooler() {
    static Spooler spooler;
    return spooler;
}

// The name with ASCII letters in lower case: the key under which it is kept.
std::u16string Fold(const KvzChar16* name) {
    std::u16string folded(name);
    for (char16_t& unit : folded) {
        if (unit >= u'A' && unit <= u'Z') unit = static_cast<char16_t>(unit - u'A' + u'a');
    }
    return folded;
}

// The printer that an open handle reaches, or null (unknown or closed handle,
// or its printer removed).  The caller holds the mutex.
Printer* PrinterOfHandle(Spooler& spooler, PrinterHandle handle) {
    const auto open = spooler.handles.find(reinterpret_cast<uintptr_t>(handle));
    if (open == spooler.handles.end()) return nullptr;
    for (auto& entry : spooler.printers) {
        if (entry.second.serial == open->second) return &entry.second;
    }
    return nullptr;
}

}  // namespace

int32_t PlatformOpenPrinter(const KvzChar16* name, PrinterHandle* handle) {
    Spooler& spooler = TheSpooler();
    std::lock_guard lock(spooler.mutex);
    const auto printer =
        name == nullptr ? spooler.printers.end() : spooler.printers.find(Fold(name));
    if (printer == spooler.printers.end() || handle == nullptr) {
        ++spooler.stats.failedOpens;
        return 0;
    }
    const uintptr_t value = spooler.nextHandle;
    spooler.nextHandle += 0x10;
    spooler.handles.emplace(value, printer->second.serial);
    ++spooler.stats.opens;
    ++spooler.stats.openHandles;
    // The emulated handle is a number that is never dereferenced, as the
    // real spooler's handles are opaque to the library.
    *handle = reinterpret_cast<PrinterHandle>(value);  // NOLINT(performance-no-int-to-ptr)
    return 1;
}

int32_t PlatformClosePrinter(PrinterHandle handle) {
    Spooler& spooler = TheSpooler();
    std::lock_guard lock(spooler.mutex);
    if (spooler.handles.erase(reinterpret_cast<uintptr_t>(handle)) == 0) return 0;
    ++spooler.stats.closes;
    --spooler.stats.openHandles;
    return 1;
}

uint32_t PlatformGetPrinterData(PrinterHandle handle, const KvzChar16* valueName, uint32_t* type,
                                void* data, uint32_t size, uint32_t* needed) {
    Spooler& spooler = TheSpooler();
    std::lock_guard lock(spooler.mutex);
    ++spooler.stats.dataReads;
    Printer* printer = PrinterOfHandle(spooler, handle);
    if (printer == nullptr) return kErrorInvalidHandle;
    if (valueName == nullptr || needed == nullptr) return kErrorInvalidParameter;
    const auto value = printer->values.find(Fold(valueName));
    if (value == printer->values.end()) return kErrorFileNotFound;

    const std::vector<uint8_t>& bytes = value->second;
    const auto length = static_cast<uint32_t>(bytes.size());
    *needed = length;
    if (type != nullptr) *type = length == 4 ? kTypeDword : kTypeBinary;
    if (length > size) return kErrorMoreData;
    if (length == 0) return 0;
    if (data == nullptr) return kErrorInvalidParameter;
    std::memcpy(data, bytes.data(), length);  // bytes past the value keep their content
    return 0;
}

}  // namespace kvz

extern "C" {

int32_t KVZHost_AddPrinter(const KvzChar16* name) {
    if (name == nullptr || name[0] == 0) return -1;
    kvz::Spooler& spooler = kvz::TheSpooler();
    std::lock_guard lock(spooler.mutex);
    const auto [entry, added] = spooler.printers.try_emplace(kvz::Fold(name));
    if (!added) return -1;
    entry->second.serial = spooler.nextSerial++;
    return 0;
}

int32_t KVZHost_RemovePrinter(const KvzChar16* name) {
    if (name == nullptr) return -1;
    kvz::Spooler& spooler = kvz::TheSpooler();
    std::lock_guard lock(spooler.mutex);
    return spooler.printers.erase(kvz::Fold(name)) == 1 ? 0 : -1;
}

int32_t KVZHost_SetPrinterData(const KvzChar16* printer, const KvzChar16* valueName,
                               const void* data, uint32_t size) {
    if (printer == nullptr || valueName == nullptr || (data == nullptr && size != 0)) return -1;
    kvz::Spooler& spooler = kvz::TheSpooler();
    std::lock_guard lock(spooler.mutex);
    const auto entry = spooler.printers.find(kvz::Fold(printer));
    if (entry == spooler.printers.end()) return -1;
    const auto* bytes = static_cast<const uint8_t*>(data);
    entry->second.values[kvz::Fold(valueName)].assign(bytes, bytes + size);
    return 0;
}

int32_t KVZHost_DeletePrinterData(const KvzChar16* printer, const KvzChar16* valueName) {
    if (printer == nullptr || valueName == nullptr) return -1;
    kvz::Spooler& spooler = kvz::TheSpooler();
    std::lock_guard lock(spooler.mutex);
    const auto entry = spooler.printers.find(kvz::Fold(printer));
    if (entry == spooler.printers.end()) return -1;
    return entry->second.values.erase(kvz::Fold(valueName)) == 1 ? 0 : -1;
}

KVZHostSpoolerStats KVZHost_GetSpoolerStats(void) {
    kvz::Spooler& spooler = kvz::TheSpooler();
    std::lock_guard lock(spooler.mutex);
    return spooler.stats;
}

void KVZHost_ResetSpooler(void) {
    kvz::Spooler& spooler = kvz::TheSpooler();
    std::lock_guard lock(spooler.mutex);
    spooler.printers.clear();
    spooler.handles.clear();
    spooler.stats = KVZHostSpoolerStats{};
}

}  // extern "C"
