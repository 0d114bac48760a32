// SPDX-License-Identifier: MIT
// host_driver.cpp - every tests/vectors/*.vec file, one test each, against
// the static library over the host emulation of spooler, clock and locale.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "guard_pages.h"
#include "host_world.h"

namespace kvz::conformance {
namespace {

class GuardPagePlacement : public Placement {
  public:
    uint8_t* Take(size_t size) override { return TakeBeforeGuardPage(size); }
    void Give(uint8_t* block, size_t size) override { GiveBeforeGuardPage(block, size); }
    bool EndsAtGuard() const override { return true; }
};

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
        for (const std::string& message : RunVector(v, kHostExports, world, placement))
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
