// SPDX-License-Identifier: MIT
// kvzc_test_util.h - helpers shared by the image compiler's tests.
#ifndef KVZC_TEST_UTIL_H
#define KVZC_TEST_UTIL_H

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "compiler.h"
#include "engine/node_format.h"

namespace kvzc::test {

inline std::string ReadSource(const std::string& relative) {
    std::ifstream in(std::string(KVZC_SOURCE_DIR) + "/" + relative, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Compiles text that must compile; fails the test with the diagnostics
// otherwise.
inline std::unique_ptr<Compilation> MustCompile(const std::string& text,
                                                const std::string& name = "test.kvz") {
    auto c = CompileText(text, name);
    EXPECT_TRUE(c->ok()) << c->diags.FormatAll();
    return c;
}

// A test image of the library rather than a model: compiled without the
// model's rules (it may repeat a guard or read a string that a working copy
// does not hold, to show how the library answers that).
inline std::unique_ptr<Compilation> MustCompileTestImage(const std::string& text) {
    auto c = Compile({SourceFile{"test.kvz", text}}, {}, CheckOptions{false});
    EXPECT_TRUE(c->ok()) << c->diags.FormatAll();
    return c;
}

// The entry node of a key, or -1.
inline int64_t RootOf(const Image& im, uint32_t key) {
    for (size_t i = 0; i < im.rootKeys.size(); ++i)
        if (im.rootKeys[i] == key) return im.rootNodes[i];
    return -1;
}

}  // namespace kvzc::test

#endif  // KVZC_TEST_UTIL_H
