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
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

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

// Runs every vector file through exports; the numbers of vectors run and of
// those left to the host (they set the clock or the locale).
void RunEveryVector(const Exports& exports, int* run, int* leftToTheHost) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(KVZ_VECTOR_DIR)) {
        if (entry.path().extension() == ".vec") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());
    WindowsWorld world;
    *run = 0;
    *leftToTheHost = 0;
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
                ++*leftToTheHost;
                continue;
            }
            ++*run;
            for (const std::string& message : RunVector(v, exports, world)) {
                ADD_FAILURE() << Describe(v.where) << ": " << DataBaseName(v.dataBase) << " key 0x"
                              << std::hex << v.key << std::dec << ": " << message;
            }
        }
    }
    world.Reset();
}

TEST_F(DllVectors, EveryVectorHolds) {
    ASSERT_NE(dll, nullptr);
    int run = 0, leftToTheHost = 0;
    RunEveryVector(exports, &run, &leftToTheHost);
    std::printf(
        "%d vectors run through the DLL, %d that set the clock or locale left to the host\n", run,
        leftToTheHost);
    EXPECT_GT(run, 0);
}

#if defined(__i386__)
// A caller on 32-bit Windows keeps its stack aligned to 4 bytes only; the
// DLL's code uses SSE2, whose stack slots want 16.  Each export is called
// here with the stack pointer `offset` bytes below a 16-byte boundary at the
// call (0, 4, 8 or 12), its five arguments on the stack as the standard
// calling convention puts them, and it must answer as at any other.
int32_t CallAtStackOffset(KvzAccessFunction access, uint32_t offset, uint32_t key,
                          const AccessContext* context, uint32_t bufferSize, uint8_t* buffer,
                          uint32_t* outSize) {
    const uint32_t arguments[5] = {key, reinterpret_cast<uint32_t>(context), bufferSize,
                                   reinterpret_cast<uint32_t>(buffer),
                                   reinterpret_cast<uint32_t>(outSize)};
    const uint32_t* from = arguments;
    int32_t result = 0;
    // ebx keeps the stack pointer across the call (the callee saves it);
    // the callee pops its 20 bytes, and the old stack pointer comes back.
    asm volatile(
        "movl %%esp, %%ebx\n\t"
        "andl $-16, %%esp\n\t"
        "subl $64, %%esp\n\t"
        "subl %%ecx, %%esp\n\t"
        "movl 0(%%edx), %%ecx\n\t"
        "movl %%ecx, 0(%%esp)\n\t"
        "movl 4(%%edx), %%ecx\n\t"
        "movl %%ecx, 4(%%esp)\n\t"
        "movl 8(%%edx), %%ecx\n\t"
        "movl %%ecx, 8(%%esp)\n\t"
        "movl 12(%%edx), %%ecx\n\t"
        "movl %%ecx, 12(%%esp)\n\t"
        "movl 16(%%edx), %%ecx\n\t"
        "movl %%ecx, 16(%%esp)\n\t"
        "call *%%eax\n\t"
        "movl %%ebx, %%esp"
        : "=a"(result), "+c"(offset), "+d"(from)
        : "0"(access)
        : "ebx", "memory", "cc", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7");
    return result;
}

KvzAccessFunction gRealExports[kDataBaseCount];

template <int kDataBase, uint32_t kOffset>
int32_t KVZ_CALL AtStackOffset(uint32_t key, const AccessContext* context, uint32_t bufferSize,
                               uint8_t* buffer, uint32_t* outSize) {
    return CallAtStackOffset(gRealExports[kDataBase], kOffset, key, context, bufferSize, buffer,
                             outSize);
}

template <uint32_t kOffset>
Exports ExportsAtStackOffset() {
    static_assert(kDataBaseCount == 6, "one wrapper per export");
    return Exports{{AtStackOffset<0, kOffset>, AtStackOffset<1, kOffset>, AtStackOffset<2, kOffset>,
                    AtStackOffset<3, kOffset>, AtStackOffset<4, kOffset>,
                    AtStackOffset<5, kOffset>}};
}

TEST_F(DllVectors, EveryVectorHoldsAtEveryStackAlignment) {
    ASSERT_NE(dll, nullptr);
    for (int i = 0; i < kDataBaseCount; ++i) gRealExports[i] = exports.access[i];
    const struct {
        uint32_t offset;
        Exports exports;
    } alignments[] = {{0, ExportsAtStackOffset<0>()},
                      {4, ExportsAtStackOffset<4>()},
                      {8, ExportsAtStackOffset<8>()},
                      {12, ExportsAtStackOffset<12>()}};
    for (const auto& a : alignments) {
        SCOPED_TRACE("stack pointer " + std::to_string(a.offset) +
                     " bytes below a 16-byte boundary");
        int run = 0, leftToTheHost = 0;
        RunEveryVector(a.exports, &run, &leftToTheHost);
        EXPECT_GT(run, 0);
    }
}
#endif

}  // namespace
}  // namespace kvz::conformance
