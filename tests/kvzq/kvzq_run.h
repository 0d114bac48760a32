// SPDX-License-Identifier: MIT
// kvzq_run.h - runs the built kvzq as a user would and captures what it
// prints and its exit status.
#ifndef KVZQ_TEST_KVZQ_RUN_H
#define KVZQ_TEST_KVZQ_RUN_H

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

namespace kvzq::test {

struct ToolRun {
    int status;
    std::string out, err;
};

inline std::string Slurp(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// args is given to the shell as it stands (quote what needs quoting); dir,
// when given, is the working directory kvzq runs in.
inline ToolRun Kvzq(const std::string& args, const std::string& dir = "") {
    static int serial = 0;
    const std::string base =
        ::testing::TempDir() + "kvzq_" + std::to_string(getpid()) + "_" + std::to_string(++serial);
    const std::string out = base + ".out", err = base + ".err";
    const std::string cmd = (dir.empty() ? "" : "cd '" + dir + "' && ") +
                            std::string(KVZQ_EXECUTABLE) + " " + args + " >" + out + " 2>" + err;
    const int raw = std::system(cmd.c_str());
    ToolRun run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Slurp(out), Slurp(err)};
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return run;
}

// A usage error (status 2): without --json the message on standard error
// and nothing on standard output; with --json (json: args end in it) one
// JSON object on standard output, {"error": message, "status": 2}, and
// nothing on standard error.  message must appear in the error's text.
inline void ExpectUsageError(const ToolRun& run, const std::string& message, bool json) {
    EXPECT_EQ(run.status, 2) << run.out << run.err;
    if (!json) {
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
        return;
    }
    EXPECT_EQ(run.err, "");
    const nlohmann::json doc = nlohmann::json::parse(run.out, nullptr, false);
    ASSERT_TRUE(doc.is_object()) << run.out;
    ASSERT_TRUE(doc.contains("error") && doc["error"].is_string()) << run.out;
    EXPECT_EQ(doc["status"], 2) << run.out;
    EXPECT_NE(doc["error"].get<std::string>().find(message), std::string::npos) << run.out;
    // The pointer to --help is for a reader of the text.
    EXPECT_EQ(doc["error"].get<std::string>().find("--help"), std::string::npos) << run.out;
}

// Whether the model's description holds the file data/NAME (its keys exist
// only once it does).
inline bool HasDataFile(const std::string& name) {
    return std::filesystem::exists(std::string(KVZQ_SOURCE_DIR) + "/data/" + name);
}

}  // namespace kvzq::test

#endif  // KVZQ_TEST_KVZQ_RUN_H
