// SPDX-License-Identifier: MIT
// The DLL loaded and called as the driver components do: LoadLibrary, the
// exports resolved by name and by ordinal, called through pointers of the
// exports' calling convention (the standard one on 32-bit Windows, the one
// convention of x86-64 on 64-bit Windows).
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "kvzmodel.h"
#include "wine_spooler.h"

namespace {

const char* const kNames[] = {"KVZ_AccessRootDataBase", "KVZ_AccessDrvDataBase",
                              "KVZ_AccessLMDataBase",   "KVZ_AccessMntDataBase",
                              "KVZ_AccessPADataBase",   "KVZ_AccessSMDataBase"};

class LoadedDll : public ::testing::Test {
  protected:
    static HMODULE dll;
    static void SetUpTestSuite() { dll = LoadLibraryA("kvzmodel.dll"); }
    static void TearDownTestSuite() {
        if (dll != nullptr) FreeLibrary(dll);
    }
    static KvzAccessFunction Export(int ordinal) {
        return reinterpret_cast<KvzAccessFunction>(reinterpret_cast<void*>(
            GetProcAddress(dll, MAKEINTRESOURCEA(static_cast<WORD>(ordinal)))));
    }
};
HMODULE LoadedDll::dll = nullptr;

TEST_F(LoadedDll, ExportsByNameAndOrdinalAgree) {
    ASSERT_NE(dll, nullptr) << "LoadLibrary failed: " << GetLastError();
    for (int ordinal = 1; ordinal <= 6; ++ordinal) {
        FARPROC byName = GetProcAddress(dll, kNames[ordinal - 1]);
        ASSERT_NE(byName, nullptr) << kNames[ordinal - 1];
        EXPECT_EQ(reinterpret_cast<void*>(byName), reinterpret_cast<void*>(Export(ordinal)))
            << kNames[ordinal - 1];
    }
    EXPECT_EQ(GetProcAddress(dll, MAKEINTRESOURCEA(7)), nullptr);
    EXPECT_EQ(GetProcAddress(dll, "KVZ_AccessRootDataBase@20"), nullptr) << "decorated name";
}

TEST_F(LoadedDll, AnswersThroughStdcallPointers) {
    ASSERT_NE(dll, nullptr);
    KvzAccessFunction root = Export(1);
    AccessContext context{};
    uint32_t size = 0;
    // Many calls in a row: a wrong calling convention would unbalance the
    // stack long before the loop ends.
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(root(0x0002, &context, 0, nullptr, &size), DB_MORE_DATA);
    }
    ASSERT_EQ(size, 10u);
    uint8_t buffer[10];
    ASSERT_EQ(root(0x0002, &context, sizeof buffer, buffer, &size), DB_OK);
    EXPECT_EQ(std::memcmp(buffer,
                          "1\0.\0"
                          "6\0"
                          "2\0\0\0",
                          10),
              0);
    EXPECT_EQ(root(0x0002, nullptr, 0, nullptr, &size), DB_BAD_CONTEXT);
    for (int ordinal = 2; ordinal <= 6; ++ordinal) {
        EXPECT_EQ(Export(ordinal)(0x5008, &context, 0, nullptr, &size), DB_NOT_FOUND) << ordinal;
    }
#if defined(_WIN64)
    static_assert(sizeof(AccessContext) == 56, "seven 64-bit words");
#else
    static_assert(sizeof(AccessContext) == 28, "seven 32-bit words");
#endif
}

// The DLL starts with its own entry point, not the C runtime's start-up code
// (platform/windows/dll_entry.cpp), and the 64-bit DLL has no base
// relocations at all.  A copy under another name, loaded while the first
// holds the preferred base, is mapped elsewhere: the loader applies the
// 32-bit DLL's relocations and finds none to apply in the 64-bit one.  The
// first copy is then freed and its range reserved without access, so that
// an address the loader left unrelocated faults instead of reaching the
// first copy's code or data.  The copy's answers must be the first copy's,
// byte for byte, and a thread that starts and ends while it is loaded has
// the loader call its entry point for the thread.
TEST_F(LoadedDll, ACopyAtAnotherBaseAnswersAlike) {
    ASSERT_NE(dll, nullptr);
    struct Answer {
        int32_t result;
        uint32_t size;
        std::vector<uint8_t> bytes;
        bool operator==(const Answer&) const = default;
    };
    auto ask = [](HMODULE module, int ordinal, uint32_t key) {
        auto access = reinterpret_cast<KvzAccessFunction>(reinterpret_cast<void*>(
            GetProcAddress(module, MAKEINTRESOURCEA(static_cast<WORD>(ordinal)))));
        std::vector<int32_t> settings(256, 0);
        AccessContext context{};
        context.settingCount = settings.size();
        context.settings = settings.data();
        Answer a{0, 0, std::vector<uint8_t>(4096, 0xCC)};
        a.result =
            access(key, &context, static_cast<uint32_t>(a.bytes.size()), a.bytes.data(), &a.size);
        return a;
    };
    // Every data base's first 256 keys of each key range: texts, numbers,
    // decision tables, walks and computed values, through the code's jump
    // tables and the image's tables.
    struct Read {
        int ordinal;
        uint32_t key;
        Answer answer;
    };
    std::vector<Read> expected;
    int answered = 0;
    for (int ordinal = 1; ordinal <= 6; ++ordinal) {
        for (uint32_t range = 0; range < 8; ++range) {
            for (uint32_t low = 0; low < 256; ++low) {
                const uint32_t key = range << 12 | low;
                expected.push_back({ordinal, key, ask(dll, ordinal, key)});
                if (expected.back().answer.result == DB_OK) ++answered;
            }
        }
    }
    ASSERT_GT(answered, 100) << "too few keys answered to compare the copies";

    ASSERT_NE(CopyFileA("kvzmodel.dll", "kvzmodel_moved.dll", FALSE), 0) << GetLastError();
    HMODULE moved = LoadLibraryA("kvzmodel_moved.dll");
    ASSERT_NE(moved, nullptr) << "LoadLibrary of the copy failed: " << GetLastError();
    ASSERT_NE(moved, dll) << "the copy was not loaded at another base";
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(dll);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(reinterpret_cast<const char*>(dll) +
                                                               dos->e_lfanew);
    const SIZE_T imageSize = nt->OptionalHeader.SizeOfImage;
    void* const firstBase = dll;
    ASSERT_NE(FreeLibrary(dll), 0);
    dll = nullptr;
    void* guard = VirtualAlloc(firstBase, imageSize, MEM_RESERVE, PAGE_NOACCESS);
    EXPECT_EQ(guard, firstBase) << "the first copy's range could not be reserved";

    auto compare = [&](int* differing) {
        for (const Read& r : expected) {
            const Answer copy = ask(moved, r.ordinal, r.key);
            if (copy == r.answer) continue;
            // An answer that carries the time of the call may change; it
            // counts as differing when the copy answers alike a second later.
            Sleep(1100);
            if (ask(moved, r.ordinal, r.key) == copy) {
                ++*differing;
                ADD_FAILURE() << "ordinal " << r.ordinal << " key 0x" << std::hex << r.key;
            }
        }
    };
    int differing = 0;
    compare(&differing);
    int differingInThread = 0;
    std::thread reader(compare, &differingInThread);
    reader.join();
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(differingInThread, 0);

    EXPECT_NE(FreeLibrary(moved), 0);
    if (guard != nullptr) VirtualFree(guard, 0, MEM_RELEASE);
    EXPECT_NE(DeleteFileA("kvzmodel_moved.dll"), 0) << GetLastError();
    // The other tests use the DLL at its own base again.
    dll = LoadLibraryA("kvzmodel.dll");
    ASSERT_NE(dll, nullptr);
}

// The port-mode component of key 0x1018 reads the printer's stored value
// through the real spooler; the set-time command before it carries the
// local time of the call.
class PortMode : public LoadedDll {
  protected:
    struct Answer {
        int32_t result = 0;
        std::string bytes;
    };
    static Answer Ask(const AccessContext& context) {
        KvzAccessFunction drv = Export(2);
        std::vector<int32_t> settings(106, 0);
        AccessContext c = context;
        c.settingCount = settings.size();
        c.settings = settings.data();
        uint32_t size = 0;
        Answer a;
        a.result = drv(0x1018, &c, 0, nullptr, &size);
        if (a.result != DB_MORE_DATA) return a;
        std::vector<uint8_t> buffer(size);
        a.result = drv(0x1018, &c, size, buffer.data(), &size);
        a.bytes.assign(buffer.data(), buffer.data() + size);
        return a;
    }
    static std::wstring Printer(const std::wstring& name) {
        EXPECT_TRUE(kvz::test::AddTestPrinter(name));
        return name;
    }
};

TEST_F(PortMode, StoredValueChoosesTheParallelMode) {
    ASSERT_NE(dll, nullptr);
    struct Case {
        const wchar_t* printer;
        std::string stored;  // empty: never stored
        const char* line;
    };
    const Case cases[] = {
        {L"kvz port zero", std::string(4, '\0'), "SelectParallel=Nibble"},
        {L"kvz port one", std::string("\x01\0\0\0", 4), "SelectParallel=ECP"},
        {L"kvz port missing", "", "SelectParallel=ECP"},
        {L"kvz port long", std::string(8, '\0'), "SelectParallel=ECP"},
    };
    for (const Case& c : cases) {
        Printer(c.printer);
        if (!c.stored.empty()) {
            ASSERT_TRUE(kvz::test::SetTestPrinterData(c.printer, L"VtqUI_CustomECPMode",
                                                      c.stored.data(),
                                                      static_cast<DWORD>(c.stored.size())));
        }
        std::wstring name(c.printer);
        std::vector<wchar_t> buffer(name.c_str(), name.c_str() + name.size() + 1);
        HANDLE handle = nullptr;
        ASSERT_NE(OpenPrinterW(buffer.data(), &handle, nullptr), 0);

        AccessContext byHandle{};
        byHandle.printer = handle;
        const std::time_t before = std::time(nullptr);
        const Answer a = Ask(byHandle);
        ASSERT_EQ(a.result, DB_OK);
        EXPECT_NE(a.bytes.find(c.line), std::string::npos) << a.bytes.substr(65);
        const std::string digits = a.bytes.substr(43, 14);
        EXPECT_LE(std::labs(static_cast<long>(kvz::test::TimeOfDigits(digits) - before)), 2L)
            << digits;

        // Opened by name for the call: the same command, and the caller's
        // context is left as it was.
        AccessContext byName{};
        byName.printerName = reinterpret_cast<const KvzChar16*>(buffer.data());
        const AccessContext copy = byName;
        const Answer named = Ask(byName);
        EXPECT_EQ(named.result, DB_OK);
        EXPECT_EQ(named.bytes.substr(65), a.bytes.substr(65));
        EXPECT_EQ(std::memcmp(&copy, &byName, sizeof copy), 0);
        // The caller's handle is still open.
        DWORD type = 0, needed = 0, value = 0;
        GetPrinterDataW(handle, const_cast<wchar_t*>(L"VtqUI_CustomECPMode"), &type,
                        reinterpret_cast<BYTE*>(&value), 4, &needed);
        EXPECT_NE(ClosePrinter(handle), 0) << "the library closed the caller's handle";
    }
}

TEST_F(PortMode, WithoutAPrinterTheAnswerIsABadContext) {
    ASSERT_NE(dll, nullptr);
    AccessContext none{};
    EXPECT_EQ(Ask(none).result, DB_BAD_CONTEXT);
    AccessContext unknown{};
    unknown.printerName = u"no printer of this name";
    EXPECT_EQ(Ask(unknown).result, DB_BAD_CONTEXT);
}

}  // namespace
