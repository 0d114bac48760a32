// SPDX-License-Identifier: MIT
// host_driver.cpp - every tests/vectors/*.vec file, one test each, against
// the static library over the host emulation of spooler, clock and locale.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "api/export_table.h"
#include "guard_pages.h"
#include "kvzmodel_host.h"
#include "platform/platform.h"
#include "runner.h"

namespace kvz::conformance {
namespace {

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

class GuardPagePlacement : public Placement {
  public:
    uint8_t* Take(size_t size) override { return TakeBeforeGuardPage(size); }
    void Give(uint8_t* block, size_t size) override { GiveBeforeGuardPage(block, size); }
    bool EndsAtGuard() const override { return true; }
};

const Exports kExports = {{kExportFunctions[0], kExportFunctions[1], kExportFunctions[2],
                           kExportFunctions[3], kExportFunctions[4], kExportFunctions[5]}};

std::vector<std::string> VectorFiles() {
    std::vector<std::string> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(KVZ_VECTOR_DIR, error))
        if (entry.path().extension() == ".vec") files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    return files;
}

class VectorFile : public testing::TestWithParam<std::string> {
  protected:
    void TearDown() override { KVZHost_ResetAll(); }
};

// Runs every vector of the file, its blocks from placement (null: the heap).
void RunFile(const std::string& file, Placement* placement) {
    const std::string path = std::string(KVZ_VECTOR_DIR) + "/" + file;
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "cannot read " << path;
    std::ostringstream text;
    text << in.rdbuf();

    std::vector<Vector> vectors;
    std::vector<ParseError> errors;
    ParseVectors(text.str(), "tests/vectors/" + file, &vectors, &errors);
    for (const ParseError& e : errors) ADD_FAILURE() << Describe(e.where) << ": " << e.message;
    EXPECT_FALSE(vectors.empty()) << path << " holds no vectors";

    HostWorld world;
    for (const Vector& v : vectors) {
        for (const std::string& message : RunVector(v, kExports, world, placement))
            ADD_FAILURE() << Describe(v.where) << ": " << DataBaseName(v.dataBase) << " key 0x"
                          << std::hex << v.key << std::dec << ": " << message;
    }
}

TEST_P(VectorFile, EveryVectorHolds) { RunFile(GetParam(), nullptr); }

// The same with the answer buffer, the settings array, the string array,
// every string and the printer name each ending at an inaccessible page: a
// read or write one byte past any of them faults.
TEST_P(VectorFile, EveryVectorHoldsWithEveryBlockAtAGuardPage) {
    GuardPagePlacement placement;
    RunFile(GetParam(), &placement);
}

INSTANTIATE_TEST_SUITE_P(Vectors, VectorFile, testing::ValuesIn(VectorFiles()),
                         [](const testing::TestParamInfo<std::string>& param) {
                             std::string name = param.param.substr(0, param.param.size() - 4);
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(VectorFile);

}  // namespace
}  // namespace kvz::conformance
