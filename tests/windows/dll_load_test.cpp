// The DLL loaded and called as the driver components do: LoadLibrary, the
// exports resolved by name and by ordinal, called through pointers of the
// standard calling convention.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>

#include "kvzmodel.h"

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
    static_assert(sizeof(AccessContext) == 28, "seven 32-bit words");
}

}  // namespace
