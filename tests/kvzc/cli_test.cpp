// SPDX-License-Identifier: MIT
// The kvzc command line: its outputs and exit statuses.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "kvzc_test_util.h"

namespace kvzc::test {
namespace {

// Runs the kvzc executable through the shell, as a user would, and checks its exit status,
// standard output and standard error. A test writes its descriptions with WriteTemp, hands Kvzc a
// whole argument string and compares the CliRun that comes back. The expected statuses are 0 for
// success, 1 for a description with errors and 2 for a wrong command line or an input that cannot
// be taken. Calls within one test reuse the same two output files, but each CliRun already holds
// its own copy of the text.
struct CliRun {
    int status;
    std::string out, err;
};

// Each test runs in a process of its own, several at once: every file it
// writes carries the test's name and the process id.
std::string TempPath(const std::string& name) {
    // The test info is null while no test runs, so TempPath, and with it Kvzc and WriteTemp, may
    // be called only from a test's body, not to initialise a constant of this file.
    const char* test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    return ::testing::TempDir() + "kvzc_" + test + "_" + std::to_string(getpid()) + "_" + name;
}

CliRun Kvzc(const std::string& args) {
    std::string out = TempPath("out.txt"), err = TempPath("err.txt");
    // The shell splits args into words, so one string can carry several options and files; the
    // paths in it must hold no blanks or shell characters.
    std::string cmd = std::string(KVZC_EXECUTABLE) + " " + args + " >" + out + " 2>" + err;
    int raw = std::system(cmd.c_str());
    auto slurp = [](const std::string& p) {
        std::ifstream in(p);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    };
    // A run that did not end by exiting gives -1, which matches none of the expected statuses. An
    // output file that cannot be opened reads as empty text.
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
}

std::string WriteTemp(const std::string& name, const std::string& text) {
    std::string path = TempPath(name);
    // The stream is a temporary: it is flushed and closed at the end of this statement, before
    // kvzc gets to read the path.
    std::ofstream(path) << text;
    return path;
}

const std::string kTutorial = std::string(KVZC_SOURCE_DIR) + "/tools/kvzc/examples/tutorial.kvz";

// Only a regular file is a description, and only up to the size limit; the
// limit is counted while reading, so a file that grows is stopped too.
TEST(KvzcCli, WhatIsNotARegularFileOrIsTooLargeIsAUsageError) {
    struct Row {
        const char* name;
        std::string path;
        std::string message;
    };
    const std::string big = TempPath("big.kvz");
    {
        // The enclosing block closes the stream, so the file has its full size before the first
        // run.
        std::ofstream out(big, std::ios::binary);
        out.seekp(static_cast<std::streamoff>(kMaxDescriptionBytes));
        out.put(' ');  // one byte beyond the limit, the rest a hole
    }
    const std::string dir = ::testing::TempDir();
    const Row rows[] = {
        {"a directory", dir, "'" + dir + "' is not a regular file"},
        {"a device without end", "/dev/zero", "'/dev/zero' is not a regular file"},
        {"a file one byte beyond the limit", big,
         "is larger than the limit of " + std::to_string(kMaxDescriptionBytes) + " bytes"},
    };
    for (const Row& r : rows) {
        CliRun run = Kvzc("--stats " + r.path);
        EXPECT_EQ(run.status, 2) << r.name;
        EXPECT_NE(run.err.find(r.message), std::string::npos) << r.name << ": " << run.err;
        EXPECT_TRUE(run.out.empty()) << r.name;
    }
    std::remove(big.c_str());
}

TEST(KvzcCli, ExitStatusSaysWhatWentWrong) {
    EXPECT_EQ(Kvzc("--help").status, 0);
    EXPECT_EQ(Kvzc("").status, 2);
    EXPECT_EQ(Kvzc("--frobnicate " + kTutorial).status, 2);
    EXPECT_EQ(Kvzc("--stats --dump " + kTutorial).status, 2);
    EXPECT_EQ(Kvzc("--symbol kvz::X " + kTutorial).status, 2);  // no -o
    // A file that cannot be opened counts as a usage error, 2; the description below is read and
    // then found faulty, which is 1.
    EXPECT_EQ(Kvzc("--stats /nonexistent/file.kvz").status, 2);
    CliRun bad = Kvzc("--stats " + WriteTemp("bad.kvz", "database root\nkey 0x0002 = sbyte 300\n"));
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("bad.kvz:2:20: error: value 300 does not fit sbyte"), std::string::npos)
        << bad.err;
}

TEST(KvzcCli, WritesTheSourceAndPrintsReports) {
    std::string out = TempPath("image.cpp");
    // Without this, an image left by an earlier process with the same id could make the check
    // below pass.
    std::remove(out.c_str());
    EXPECT_EQ(Kvzc("--symbol kvz::BuiltinImage -o " + out + " " + kTutorial).status, 0);
    std::ifstream generated(out);
    EXPECT_TRUE(generated.good());

    CliRun stats = Kvzc("--stats " + kTutorial);
    EXPECT_EQ(stats.status, 0);
    EXPECT_NE(stats.out.find("Nodes: "), std::string::npos);
    // The figures here and below come from tutorial.kvz, so an edit to that example can change
    // them.
    EXPECT_NE(stats.out.find("PrintModeTable: 2 selector rows"), std::string::npos) << stats.out;

    CliRun dump = Kvzc("--dump " + kTutorial);
    EXPECT_EQ(dump.status, 0);
    EXPECT_NE(dump.out.find("component_set 0x1018"), std::string::npos);

    CliRun needs = Kvzc("--needs " + kTutorial);
    EXPECT_EQ(needs.status, 0) << needs.out;
    EXPECT_NE(needs.out.find("0x1018  79,80"), std::string::npos) << needs.out;
}

TEST(KvzcCli, ASettingBeyondTheWorkingCopyIsAnError) {
    // An LM key that reads string setting 5: the LM working copy holds 5.
    CliRun r = Kvzc(
        "--needs " +
        WriteTemp("short.kvz", "database lm\nkey 0x2001 = switch string 5 { case \"a\": 1 }\n"));
    EXPECT_EQ(r.status, 1);
    // Strings count from 0, so the five are 0 to 4 and 5 is the first beyond them. Column 28 is
    // where the 5 stands.
    EXPECT_NE(r.err.find("short.kvz:2:28: error: string 5 lies beyond the 5 strings of the LM "
                         "working copy: the library would answer DB_NO_SETTING"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
}

TEST(KvzcCli, SeveralFilesAreOneImage) {
    std::string a = WriteTemp("one.kvz", "database root\nkey 0x0002 = 1\n");
    std::string b = WriteTemp("two.kvz", "database mnt\nkey 0x3001 = 2\n");
    CliRun r = Kvzc("--stats " + a + " " + b);
    EXPECT_EQ(r.status, 0) << r.err;
    // Both keys land in one index, whose range runs from the lowest key of the first file to the
    // highest of the second.
    EXPECT_NE(r.out.find("RootIndex: 2 keys, 0x0002 to 0x3001"), std::string::npos) << r.out;
}

// The diagnostics as a SARIF 2.1.0 log beside the text on standard error,
// which shows each message's line and a caret.
TEST(KvzcCli, DiagnosticsAlsoGoToASarifLog) {
    const std::string dir = ::testing::TempDir();
    const std::string bad =
        WriteTemp("bad.kvz",
                  "database root\nkey 0x0002 = switch setting 0 { default: 1 case 2: 3 }\n"
                  "key 0x0003 = grup { 1 }\n");
    const std::string log = TempPath("log.sarif");
    CliRun run = Kvzc("--stats --sarif " + log + " --source-root " + dir + " " + bad);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("    3 | key 0x0003 = grup { 1 }\n      |              ^\n"),
              std::string::npos)
        << run.err;
    std::ifstream in(log);
    // With exceptions off, malformed text gives a discarded value, which the assertion below turns
    // into a plain failure.
    const auto sarif = nlohmann::json::parse(in, nullptr, false);
    ASSERT_FALSE(sarif.is_discarded());
    EXPECT_EQ(sarif["version"], "2.1.0");
    const auto& r = sarif["runs"][0];
    EXPECT_EQ(r["tool"]["driver"]["name"], "kvzc");
    ASSERT_EQ(r["results"].size(), 2u);
    EXPECT_EQ(r["results"][0]["level"], "warning");  // the case after the default, line 2
    EXPECT_EQ(r["results"][1]["level"], "error");
    EXPECT_EQ(r["results"][1]["message"]["text"], "unknown word 'grup' (did you mean 'group'?)");
    const auto& where = r["results"][1]["locations"][0]["physicalLocation"];
    // The log gives paths relative to the source root: bad begins with dir, so cutting that many
    // characters leaves the relative path.
    EXPECT_EQ(where["artifactLocation"]["uri"], bad.substr(dir.size()));
    EXPECT_EQ(where["region"]["startLine"], 3);
    EXPECT_EQ(where["region"]["startColumn"], 14);
    EXPECT_EQ(r["invocations"][0]["executionSuccessful"], false);

    // The same log path is used again, so the empty results below also show that the second run
    // replaced the first log.
    CliRun good = Kvzc("--stats --sarif " + log + " " + kTutorial);
    EXPECT_EQ(good.status, 0);
    std::ifstream again(log);
    const auto clean = nlohmann::json::parse(again);
    EXPECT_TRUE(clean["runs"][0]["results"].empty());
    EXPECT_EQ(clean["runs"][0]["invocations"][0]["executionSuccessful"], true);
    std::remove(log.c_str());
    std::remove(bad.c_str());
}

}  // namespace
}  // namespace kvzc::test
