// SPDX-License-Identifier: MIT
// The data bases' table against everything that names the data bases on its
// own: the DLL's export definitions, the shared object's symbols, the export
// table of the static library, and the working copies.
#include "engine/data_bases.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <string>

#include "api/export_table.h"
#include "engine/working_copy.h"
#include "kvzmodel.h"

namespace kvz::test {
namespace {

// Each export answers the keys of its own range only: the first key of its
// range passes the range test (whatever the image holds there) and the
// first key of every other range does not.
void ExpectRangesOf(const KvzAccessFunction (&functions)[kDataBaseCount], const char* where) {
    AccessContext context{};
    uint32_t size = 0;
    for (int32_t i = 0; i < kDataBaseCount; ++i) {
        for (int32_t j = 0; j < kDataBaseCount; ++j) {
            const int32_t r = functions[i](kDataBases[j].keys.first, &context, 0, nullptr, &size);
            if (i == j)
                EXPECT_NE(r, DB_NOT_FOUND) << where << ": " << kDataBases[i].exportName;
            else
                EXPECT_EQ(r, DB_NOT_FOUND) << where << ": " << kDataBases[i].exportName
                                           << " with a key of " << kDataBases[j].name;
        }
        EXPECT_EQ(functions[i](kDataBases[i].keys.last + 1, &context, 0, nullptr, &size),
                  DB_NOT_FOUND)
            << where << ": " << kDataBases[i].exportName;
    }
}

TEST(DataBaseTable, TheDllDefinitionsExportEveryRowByNameAndOrdinal) {
    std::ifstream def(KVZ_DEF_FILE);
    ASSERT_TRUE(def) << KVZ_DEF_FILE;
    const std::regex line(R"(^\s*(\w+)@20\s+@(\d+)\s*$)");
    std::map<std::string, uint32_t> exported;
    for (std::string text; std::getline(def, text);) {
        std::smatch m;
        if (std::regex_match(text, m, line))
            exported[m[1]] = static_cast<uint32_t>(std::stoul(m[2]));
    }
    std::map<std::string, uint32_t> expected;
    for (const DataBaseInfo& row : kDataBases) expected[row.exportName] = row.ordinal;
    EXPECT_EQ(exported, expected);
}

TEST(DataBaseTable, TheSharedObjectExportsEveryRowsFunction) {
    void* library = dlopen(KVZ_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    KvzAccessFunction functions[kDataBaseCount] = {};
    for (int32_t i = 0; i < kDataBaseCount; ++i) {
        functions[i] =
            reinterpret_cast<KvzAccessFunction>(dlsym(library, kDataBases[i].exportName));
        ASSERT_NE(functions[i], nullptr) << kDataBases[i].exportName;
    }
    ExpectRangesOf(functions, "shared object");
    dlclose(library);
}

TEST(DataBaseTable, TheExportTableFollowsTheRows) {
    ExpectRangesOf(kExportFunctions, "export table");
}

TEST(DataBaseTable, WorkingCopiesHaveTheRowsShapes) {
    for (const DataBaseInfo& row : kDataBases) {
        AccessContext* copy = CloneContext(row.id, nullptr);
        ASSERT_NE(copy, nullptr) << row.name;
        EXPECT_EQ(copy->settingCount, row.settingCount) << row.name;
        EXPECT_EQ(copy->stringCount, row.stringCount) << row.name;
        FreeContext(copy);
    }
    EXPECT_EQ(CloneContext(kDataBaseCount, nullptr), nullptr);
}

}  // namespace
}  // namespace kvz::test
