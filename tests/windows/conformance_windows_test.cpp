// SPDX-License-Identifier: MIT
// Every conformance vector through the DLL, loaded with LoadLibrary and
// called through its exports resolved by ordinal, against the spooler of the
// Windows loader the tests run under.
//
// The loader's clock and locale cannot be set from inside, so vectors that
// fix the time or the country are counted and left to the host run; the
// clock and the locale themselves are checked in platform_windows_test.
#include <gtest/gtest.h>
#include <windows.h>
#include <winspool.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "runner.h"
#include "wine_spooler.h"

namespace kvz::conformance {
namespace {

std::wstring Wide(const std::u16string& s) { return std::wstring(s.begin(), s.end()); }

// Printers are made afresh for each vector: the loader's spooler cannot
// delete a configuration value, so a vector that expects a missing value
// needs a printer that never held it.
class WindowsWorld : public World {
  public:
    void Reset() override {
        for (const std::wstring& name : made_) {
            std::vector<wchar_t> buffer(name.c_str(), name.c_str() + name.size() + 1);
            PRINTER_DEFAULTSW defaults{};
            defaults.DesiredAccess = PRINTER_ALL_ACCESS;
            HANDLE h = nullptr;
            if (OpenPrinterW(buffer.data(), &h, &defaults) != 0) {
                DeletePrinter(h);
                ClosePrinter(h);
            }
        }
        made_.clear();
    }
    bool AddPrinter(const std::u16string& name) override {
        made_.insert(Wide(name));
        return kvz::test::AddTestPrinter(Wide(name));
    }
    bool SetPrinterData(const std::u16string& printer, const std::u16string& valueName,
                        const std::vector<uint8_t>& bytes) override {
        return kvz::test::SetTestPrinterData(Wide(printer), Wide(valueName), bytes.data(),
                                             static_cast<DWORD>(bytes.size()));
    }
    void* OpenPrinter(const std::u16string& name) override {
        std::wstring wide = Wide(name);
        std::vector<wchar_t> buffer(wide.c_str(), wide.c_str() + wide.size() + 1);
        HANDLE h = nullptr;
        return OpenPrinterW(buffer.data(), &h, nullptr) != 0 ? h : nullptr;
    }
    void ClosePrinter(void* handle) override { ::ClosePrinter(handle); }
    void SetLocalTime(const VectorTime&) override {}
    void SetCountry(const std::string&) override {}
    void FailCountry() override {}

  private:
    std::set<std::wstring> made_;
};

class DllVectors : public testing::Test {
  protected:
    static HMODULE dll;
    static Exports exports;
    static void SetUpTestSuite() {
        dll = LoadLibraryA("kvzmodel.dll");
        if (dll == nullptr) return;
        for (int ordinal = 1; ordinal <= kDataBaseCount; ++ordinal) {
            exports.access[ordinal - 1] = reinterpret_cast<KvzAccessFunction>(
                reinterpret_cast<void*>(GetProcAddress(dll, MAKEINTRESOURCEA(ordinal))));
        }
    }
    static void TearDownTestSuite() {
        if (dll != nullptr) FreeLibrary(dll);
    }
};
HMODULE DllVectors::dll = nullptr;
Exports DllVectors::exports = {};

TEST_F(DllVectors, EveryVectorHolds) {
    ASSERT_NE(dll, nullptr);
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(KVZ_VECTOR_DIR)) {
        if (entry.path().extension() == ".vec") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());
    WindowsWorld world;
    int run = 0, leftToTheHost = 0;
    for (const auto& path : files) {
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in) << path;
        std::ostringstream text;
        text << in.rdbuf();
        std::vector<Vector> vectors;
        std::vector<ParseError> errors;
        const std::string name = "tests/vectors/" + path.filename().string();
        ParseVectors(text.str(), name, &vectors, &errors);
        for (const ParseError& e : errors) ADD_FAILURE() << Describe(e.where) << ": " << e.message;
        for (const Vector& v : vectors) {
            if (v.time || v.country || v.countryFails) {
                ++leftToTheHost;
                continue;
            }
            ++run;
            for (const std::string& message : RunVector(v, exports, world)) {
                ADD_FAILURE() << Describe(v.where) << ": " << DataBaseName(v.dataBase) << " key 0x"
                              << std::hex << v.key << std::dec << ": " << message;
            }
        }
    }
    world.Reset();
    std::printf(
        "%d vectors run through the DLL, %d that set the clock or locale left to the host\n", run,
        leftToTheHost);
    EXPECT_GT(run, 0);
}

}  // namespace
}  // namespace kvz::conformance
