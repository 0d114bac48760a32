// SPDX-License-Identifier: MIT
// host_world.h - the world of the host build for the conformance runner:
// the host emulation of spooler, clock and locale, and the six exports of
// the static library.  The host driver and the vector regeneration ask
// through it alike.
#ifndef KVZ_TESTS_CONFORMANCE_HOST_WORLD_H
#define KVZ_TESTS_CONFORMANCE_HOST_WORLD_H

#include "api/export_table.h"
#include "kvzmodel_host.h"
#include "platform/platform.h"
#include "runner.h"

namespace kvz::conformance {

class HostWorld : public World {
  public:
    void Reset() override { KVZHost_ResetAll(); }
    bool AddPrinter(const std::u16string& name) override {
        return KVZHost_AddPrinter(name.c_str()) == 0;
    }
    bool SetPrinterData(const std::u16string& printer, const std::u16string& valueName,
                        const std::vector<uint8_t>& bytes) override {
        return KVZHost_SetPrinterData(printer.c_str(), valueName.c_str(), bytes.data(),
                                      static_cast<uint32_t>(bytes.size())) == 0;
    }
    void* OpenPrinter(const std::u16string& name) override {
        PrinterHandle handle = nullptr;
        return PlatformOpenPrinter(name.c_str(), &handle) ? handle : nullptr;
    }
    void ClosePrinter(void* handle) override { PlatformClosePrinter(handle); }
    void SetLocalTime(const VectorTime& t) override {
        KVZHostTime time{t.year, t.month, t.day, t.hour, t.minute, t.second};
        KVZHost_SetFixedTime(&time);
    }
    void SetCountry(const std::string& text) override { KVZHost_SetLocaleCountry(text.c_str()); }
    void FailCountry() override { KVZHost_FailLocale(); }
};

inline constexpr Exports kHostExports = {{kExportFunctions[0], kExportFunctions[1],
                                          kExportFunctions[2], kExportFunctions[3],
                                          kExportFunctions[4], kExportFunctions[5]}};

}  // namespace kvz::conformance

#endif  // KVZ_TESTS_CONFORMANCE_HOST_WORLD_H
