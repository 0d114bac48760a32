// SPDX-License-Identifier: MIT
// wine_spooler.cpp - setting up a printer in the loader's spooler.
#include "wine_spooler.h"

#include <vector>

namespace kvz::test {

namespace {

std::vector<wchar_t> Buffer(const wchar_t* text) {
    std::wstring s(text);
    return std::vector<wchar_t>(s.c_str(), s.c_str() + s.size() + 1);
}

}  // namespace

bool AddTestPrinter(const std::wstring& name) {
    auto driverName = Buffer(L"Wine PostScript Driver");
    // The driver is added for the environment of the spooler's own
    // architecture, the one whose drivers a printer of this process uses.
#if defined(_WIN64)
    auto environment = Buffer(L"Windows x64");
#else
    auto environment = Buffer(L"Windows NT x86");
#endif
    auto driverFile = Buffer(L"wineps.drv");
    auto dataFile = Buffer(L"generic.ppd");
    DRIVER_INFO_3W driver{};
    driver.cVersion = 3;
    driver.pName = driverName.data();
    driver.pEnvironment = environment.data();
    driver.pDriverPath = driverFile.data();
    driver.pDataFile = dataFile.data();
    driver.pConfigFile = driverFile.data();
    AddPrinterDriverW(nullptr, 3, reinterpret_cast<BYTE*>(&driver));  // may exist already

    auto printerName = Buffer(name.c_str());
    auto port = Buffer(L"FILE:");
    auto processor = Buffer(L"WinPrint");
    auto datatype = Buffer(L"RAW");  // without one the new printer cannot be opened
    PRINTER_INFO_2W info{};
    info.pPrinterName = printerName.data();
    info.pPortName = port.data();
    info.pDriverName = driverName.data();
    info.pPrintProcessor = processor.data();
    info.pDatatype = datatype.data();
    info.Attributes = PRINTER_ATTRIBUTE_LOCAL;
    HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<BYTE*>(&info));
    if (h != nullptr) {
        ClosePrinter(h);
        return true;
    }
    // Already there from an earlier run in the same prefix.
    HANDLE existing = nullptr;
    if (OpenPrinterW(printerName.data(), &existing, nullptr) != 0) {
        ClosePrinter(existing);
        return true;
    }
    return false;
}

bool SetTestPrinterData(const std::wstring& printer, const std::wstring& valueName,
                        const void* data, DWORD size) {
    auto name = Buffer(printer.c_str());
    auto value = Buffer(valueName.c_str());
    PRINTER_DEFAULTSW defaults{};
    defaults.DesiredAccess = PRINTER_ALL_ACCESS;
    HANDLE h = nullptr;
    if (OpenPrinterW(name.data(), &h, &defaults) == 0) return false;
    const DWORD type = size == 4 ? REG_DWORD : REG_BINARY;
    const DWORD status =
        SetPrinterDataW(h, value.data(), type, static_cast<BYTE*>(const_cast<void*>(data)), size);
    ClosePrinter(h);
    return status == ERROR_SUCCESS;
}

std::time_t TimeOfDigits(const std::string& digits) {
    std::tm parts{};
    parts.tm_year = std::stoi(digits.substr(0, 4)) - 1900;
    parts.tm_mon = std::stoi(digits.substr(4, 2)) - 1;
    parts.tm_mday = std::stoi(digits.substr(6, 2));
    parts.tm_hour = std::stoi(digits.substr(8, 2));
    parts.tm_min = std::stoi(digits.substr(10, 2));
    parts.tm_sec = std::stoi(digits.substr(12, 2));
    parts.tm_isdst = -1;
    return std::mktime(&parts);
}

}  // namespace kvz::test
