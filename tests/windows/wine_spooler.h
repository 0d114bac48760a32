// SPDX-License-Identifier: MIT
// wine_spooler.h - a printer in the spooler of the Windows loader the tests
// run under, for tests that read printer data through the real spooler
// functions.
#ifndef KVZ_TESTS_WINDOWS_WINE_SPOOLER_H
#define KVZ_TESTS_WINDOWS_WINE_SPOOLER_H

#include <windows.h>
#include <winspool.h>

#include <ctime>
#include <string>

namespace kvz::test {

// Adds a printer of the given name on port "FILE:" with the PostScript
// driver that the loader ships; true when it exists afterwards.
bool AddTestPrinter(const std::wstring& name);
// Stores a configuration value of any length (REG_BINARY; REG_DWORD for
// 4 bytes).  The loader's spooler cannot delete values, so a test that needs
// a missing value asks for a name it never stored.
bool SetTestPrinterData(const std::wstring& printer, const std::wstring& valueName,
                        const void* data, DWORD size);

// The local time that the 14 digits "yyyymmddhhmmss" of a set-time command
// stand for.
std::time_t TimeOfDigits(const std::string& digits);

}  // namespace kvz::test

#endif  // KVZ_TESTS_WINDOWS_WINE_SPOOLER_H
