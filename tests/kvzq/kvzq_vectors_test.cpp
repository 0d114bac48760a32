// SPDX-License-Identifier: MIT
// Over every conformance vector that is a plain read: the path that
// `kvzq --explain` shows ends at the very leaf that the engine's untraced
// lookup answers with, and the tool reports the vector's result.
//
// The vectors are read with the conformance suite's own parser.  Vectors
// that set up a printer, the clock or the locale, or pass null arrays or
// null string entries, are left to the conformance suite.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <vector>

#include "api/access.h"
#include "drv/dispatch.h"
#include "engine/engine.h"
#include "kvzq_run.h"
#include "vector_format.h"

namespace kvzq::test {
namespace {

using Json = nlohmann::json;
using kvz::conformance::Vector;

struct Plain {
    std::string args;
    std::vector<int32_t> settings;
    std::vector<std::string> strings;
};

// The vector as kvzq arguments and as a context; false when it is not a
// plain read that kvzq's options express.
bool AsPlainRead(const Vector& v, Plain* p) {
    if (v.printer || v.time || v.country || v.countryFails || v.settingCount.isNull ||
        v.stringCount.isNull) {
        return false;
    }
    if (v.dataBase == 1 && kvz::DrvQueryOf(v.key) != kvz::DRV_PLAIN_READ) return false;
    const int32_t highestSetting = v.settings.empty() ? -1 : v.settings.rbegin()->first;
    const int32_t highestString = v.strings.empty() ? -1 : v.strings.rbegin()->first;
    const int32_t sc =
        v.settingCount.count.value_or(kvz::conformance::DefaultSettingCount(v.dataBase));
    const int32_t tc = v.stringCount.count.value_or(highestString + 1);
    if (highestSetting >= sc || highestString >= tc) return false;  // beyond the counts
    p->settings.assign(static_cast<size_t>(sc), 0);
    p->strings.assign(static_cast<size_t>(tc), "");
    p->args = std::string(kvz::conformance::DataBaseName(v.dataBase)) + " " +
              std::to_string(v.key) + " --settings " + std::to_string(sc) + " --strings " +
              std::to_string(tc);
    for (const auto& [i, value] : v.settings) {
        p->settings[static_cast<size_t>(i)] = value;
        p->args += " -s " + std::to_string(i) + "=" + std::to_string(value);
    }
    for (const auto& [i, text] : v.strings) {
        if (!text || text->find_first_of(std::string("'\0", 2)) != std::string::npos) {
            return false;
        }
        p->strings[static_cast<size_t>(i)] = *text;
        p->args += " -t '" + std::to_string(i) + "=" + *text + "'";
    }
    return true;
}

TEST(KvzqVectors, ExplainedPathEndsAtTheAnsweringLeaf) {
    // KVZQ_VECTORS may name another folder of vectors (to try a file out).
    const char* other = std::getenv("KVZQ_VECTORS");
    const std::filesystem::path dir =
        other ? std::filesystem::path(other)
              : std::filesystem::path(KVZQ_SOURCE_DIR) / "tests/vectors";
    std::vector<std::filesystem::path> files;
    if (std::filesystem::is_directory(dir)) {
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            if (entry.path().extension() == ".vec") files.push_back(entry.path());
        }
    }
    if (files.empty()) GTEST_SKIP() << "no conformance vectors";
    std::sort(files.begin(), files.end());
    const kvz::DataImage* image = kvz::BuiltinImage();
    int checked = 0;
    for (const auto& file : files) {
        std::vector<Vector> vectors;
        std::vector<kvz::conformance::ParseError> errors;
        kvz::conformance::ParseVectors(Slurp(file.string()), file.string(), &vectors, &errors);
        ASSERT_TRUE(errors.empty())
            << kvz::conformance::Describe(errors.front().where) << ": " << errors.front().message;
        for (const Vector& v : vectors) {
            Plain p;
            if (!AsPlainRead(v, &p)) continue;
            SCOPED_TRACE(kvz::conformance::Describe(v.where) + ": kvzq " + p.args);
            std::vector<const char*> pointers;
            for (const std::string& s : p.strings) pointers.push_back(s.c_str());
            AccessContext context{};
            context.settingCount = p.settings.size();
            context.settings = p.settings.empty() ? nullptr : p.settings.data();
            context.stringCount = pointers.size();
            context.strings = pointers.empty() ? nullptr : pointers.data();
            kvz::ValueRef ref{};
            const int32_t found = kvz::LookupKey(image, v.key, &context, &ref);

            const ToolRun run = Kvzq(p.args + " --explain --json");
            const Json doc = Json::parse(run.out, nullptr, false);
            ASSERT_FALSE(doc.is_discarded()) << run.out << run.err;
            EXPECT_EQ(doc["code"], v.expect) << doc["result"];
            const Json& path = doc["explain"];
            // A key outside the export's range is never looked up.
            if (found == DB_OK && !path.empty()) {
                ++checked;
                const Json& last = path.back();
                ASSERT_EQ(last["step"], "leaf answered");
                const kvz::DbNode leaf = image->nodes[last["node"].get<uint32_t>()];
                EXPECT_EQ(leaf.head, ref.head);
                EXPECT_EQ(leaf.arg, ref.arg);
            } else {
                for (const Json& step : path) EXPECT_NE(step["step"], "leaf answered");
            }
        }
    }
    EXPECT_GT(checked, 0) << "no vector of a plain read answers DB_OK";
}

}  // namespace
}  // namespace kvzq::test
