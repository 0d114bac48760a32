// SPDX-License-Identifier: MIT
// The command lines of kvzq and kvzc as a user writes them: --version, a
// sweep's own options and the settings it cannot sweep, a setting given
// twice, the closest names for a misspelt data base or option, and usage
// errors as JSON under --json.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "kvzq_run.h"

namespace kvzq::test {
namespace {

using Json = nlohmann::json;

// What a shell command prints on its standard output, and its status.
ToolRun Shell(const std::string& command) {
    const std::string out = ::testing::TempDir() + "kvzq_usage_" + std::to_string(getpid());
    const int raw = std::system((command + " >" + out + " 2>/dev/null").c_str());
    ToolRun run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Slurp(out), ""};
    std::filesystem::remove(out);
    return run;
}

bool IsCheckout(const std::string& dir) {
    return Shell("git -C '" + dir + "' rev-parse --show-toplevel").status == 0;
}

// Both tools print one line: the name, the project's version and, built
// from a checkout, a revision that the checkout's git knows.
TEST(KvzqVersion, BothToolsNameTheVersionAndTheRevisionTheyWereBuiltFrom) {
    const std::pair<const char*, std::string> tools[] = {{"kvzq", KVZQ_EXECUTABLE},
                                                         {"kvzc", KVZC_EXECUTABLE}};
    for (const auto& [name, path] : tools) {
        SCOPED_TRACE(name);
        const ToolRun run = Shell(path + " --version");
        EXPECT_EQ(run.status, 0);
        const std::regex line(std::string("^") + name + " " + KVZQ_PROJECT_VERSION +
                              "( \\(git ([0-9A-Za-z._+-]+)\\))?\n$");
        std::smatch m;
        ASSERT_TRUE(std::regex_match(run.out, m, line)) << run.out;
        ASSERT_EQ(m[1].matched, IsCheckout(KVZQ_SOURCE_DIR)) << run.out;
        if (!m[1].matched) continue;
        std::string revision = m[2].str();
        if (revision.size() > 6 && revision.substr(revision.size() - 6) == "-dirty")
            revision.resize(revision.size() - 6);
        EXPECT_EQ(Shell("git -C '" + std::string(KVZQ_SOURCE_DIR) +
                        "' rev-parse --verify --quiet '" + revision + "^{commit}'")
                      .status,
                  0)
            << revision << " is no commit of the checkout";
    }
    // --version is no usage error even beside a command.
    EXPECT_EQ(Kvzq("drv 0x1001 --version").status, 0);
}

// Outside a checkout the header holds the version alone; a source tree
// inside some other repository is no checkout of its own.
TEST(KvzqVersion, OutsideACheckoutOnlyTheVersion) {
    const std::filesystem::path dir =
        ::testing::TempDir() + "kvz_revision_" + std::to_string(getpid());
    std::filesystem::create_directories(dir / "inner");
    Shell("git init -q '" + dir.string() + "'");
    const std::string header = (dir / "kvz_revision.h").string();
    for (const std::filesystem::path& source : {dir / "inner", std::filesystem::path("/")}) {
        SCOPED_TRACE(source.string());
        std::filesystem::remove(header);
        ASSERT_EQ(Shell("cmake -DVERSION=9.8.7 -DSOURCE_DIR='" + source.string() + "' -DOUTPUT='" +
                        header + "' -P '" + KVZQ_SOURCE_DIR + "/tools/kvzc/revision.cmake'")
                      .status,
                  0);
        const std::string text = Slurp(header);
        EXPECT_NE(text.find("#define KVZ_VERSION \"9.8.7\""), std::string::npos) << text;
        EXPECT_NE(text.find("#define KVZ_REVISION \"\""), std::string::npos) << text;
    }
    std::filesystem::remove_all(dir);
}

struct Case {
    const char* args;
    int status;
    std::vector<std::string> fragments;  // in standard output; status 2: in the message
};

void Expect(const Case& c) {
    SCOPED_TRACE(std::string("kvzq ") + c.args);
    const ToolRun run = Kvzq(c.args);
    if (c.status == 2) {
        for (const std::string& f : c.fragments) ExpectUsageError(run, f, false);
        return;
    }
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    for (const std::string& f : c.fragments)
        EXPECT_NE(run.out.find(f), std::string::npos) << "missing '" << f << "' in\n" << run.out;
}

TEST(KvzqSweep, ASweepThatRanIsASuccessAndASettingNeverReadIsRefused) {
    const Case cases[] = {
        // The sheet-only sizes have no printable area: their rows say so.
        {"sweep drv 0x1001 --over 28",
         0,
         {"\n  3      Tabloid ", "DB_NOT_FOUND", "\n  9      A4 ", "DB_OK "}},
        {"sweep drv 0x1001 --over 28 --raw", 0, {"  3            DB_NOT_FOUND"}},
        // A setting that the key never reads would give one answer for all.
        {"sweep drv 0x1001 --over 999",
         2,
         {"key 0x1001 printable_area never reads setting 999, so every value gives it the same "
          "answer: it reads settings 28 paper_size and 52 margins"}},
        {"sweep drv printable_area --over paper_source", 2, {"never reads setting 7 paper_source"}},
        {"sweep root 0x0002 --over 0", 2, {"key 0x0002 version reads no setting"}},
        // The swept setting takes every value: giving it one is a slip.
        {"sweep drv 0x1001 --over 52 -s 52=0",
         2,
         {"setting 52 is the one swept: give it no value with -s"}},
        {"sweep drv 0x1001 --over margins -s paper_size=A4,margins=borderless",
         2,
         {"setting 52 is the one swept"}},
        // Key 0x101E's query picks its row by the print-mode settings.
        {"sweep drv print_mode --over ink_set -s media=1,quality=normal,print_direction=one_way "
         "--raw",
         0,
         {"drv key 0x101E over setting 4\n",
          "\n  4            DB_OK                 192   "
          "print-mode record\n"}},
    };
    for (const Case& c : cases) Expect(c);
    // A key that the image does not hold is a result, as for tree.
    const ToolRun missing = Kvzq("sweep drv 0x1FFF --over 28");
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_NE(missing.err.find("key 0x1FFF is not in the image (DB_UNDEFINED_KEY)"),
              std::string::npos)
        << missing.err;
    // The JSON rows carry each value's result, DB_NOT_FOUND included.
    const ToolRun json = Kvzq("sweep drv 0x1001 --over 28 --json");
    EXPECT_EQ(json.status, 0);
    const Json doc = Json::parse(json.out, nullptr, false);
    ASSERT_TRUE(doc.contains("rows")) << json.out;
    std::set<std::string> results;
    for (const Json& row : doc["rows"]) results.insert(row["result"].get<std::string>());
    EXPECT_EQ(results, (std::set<std::string>{"DB_OK", "DB_NOT_FOUND"}));
}

// sweep takes the request options after its name, lists them in its
// --help, and joins them with those given before it.
TEST(KvzqSweep, TakesAndListsTheRequestOptions) {
    const ToolRun help = Kvzq("sweep --help");
    EXPECT_EQ(help.status, 0);
    for (const char* option : {"-s,--set I=V", "-t,--text I=TEXT", "--settings N", "--strings N",
                               "--printer", "--data", "--time", "--country", "--json", "--raw"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option << " in\n" << help.out;
    const ToolRun after = Kvzq("sweep drv 0x1001 --over 52 -s 28=9 --raw");
    const ToolRun before = Kvzq("-s 28=9 sweep drv 0x1001 --over 52 --raw");
    EXPECT_EQ(after.status, 0);
    EXPECT_NE(after.out.find("20320, 28900"), std::string::npos) << after.out;
    EXPECT_EQ(after.out, before.out);
    const Case cases[] = {
        {"-s 28=9 sweep drv 0x1001 --over 52 -s 28=11",
         2,
         {"setting 28 is given twice (9 and 11)"}},
        {"--printer A sweep drv 0x1018 --over 79 --printer B", 2, {"--printer is given twice"}},
        {"--settings 60 sweep drv 0x1001 --over 52 --settings 60",
         2,
         {"--settings is given twice"}},
        {"sweep drv 0x1001 --over 52 -s 28=9 --settings 10", 2, {"lies beyond --settings 10"}},
    };
    for (const Case& c : cases) Expect(c);
}

TEST(KvzqUsage, ASettingGivenTwiceIsRefused) {
    const Case cases[] = {
        {"drv 0x1001 -s 28=9 -s 28=11", 2, {"setting 28 is given twice (9 and 11): give each"}},
        {"drv 0x1001 -s 28=9,28=11", 2, {"setting 28 is given twice (9 and 11)"}},
        // A name and a number of one setting are one setting.
        {"drv 0x1001 -s 28=9 -s paper_size=A5", 2, {"setting 28 is given twice (9 and 11)"}},
        {"drv 0x1001 -s 28=9 -s paper_size=A4", 2, {"setting 28 is given twice (9 and 9)"}},
        {"root 0x0012 -t 0=SSR -t 0=SFA",
         2,
         {"string setting 0 is given twice (\"SSR\" and \"SFA\")"}},
        // Different settings, and one setting once, are as before.
        {"drv 0x1001 -s 28=9 -s 52=5", 0, {"203.20 × 297.00 mm"}},
        {"drv 0x1001 -s 28=9", 0, {"203.20 × 289.00 mm"}},
    };
    for (const Case& c : cases) Expect(c);
}

TEST(KvzqUsage, AMisspeltDataBaseOrOptionSaysTheClosest) {
    const Case cases[] = {
        {"drvv 0x1001", 2, {"unknown data base 'drvv': did you mean drv? (root, drv, lm"}},
        {"sweep rot 0x0008 --over 0", 2, {"unknown data base 'rot': did you mean root?"}},
        {"keys mntt", 2, {"unknown data base 'mntt': did you mean mnt?"}},
        {"drv 0x1001 --expalin", 2, {"--expalin (did you mean --explain?)"}},
        {"drv 0x1001 --jsno", 2, {"(did you mean --json?)"}},
        {"sweep drv 0x1001 --ovr 28", 2, {"(did you mean --over?)"}},
        {"drv 0x1001 --setings 10", 2, {"(did you mean --settings"}},
    };
    for (const Case& c : cases) Expect(c);
    // Nothing close: no guess.
    for (const char* far : {"foo 2", "root 2 --frobnicate"}) {
        SCOPED_TRACE(far);
        const ToolRun run = Kvzq(far);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err.find("did you mean"), std::string::npos) << run.err;
    }
}

// Under --json every failure of the tool's own is one JSON object on
// standard output, with the status the tool exits with.
TEST(KvzqUsage, FailuresUnderJsonAreJson) {
    const std::pair<const char*, const char*> usage[] = {
        {"drvv 0x1001 --json", "did you mean drv?"},
        {"drv 0x1001 --expalin --json", "did you mean --explain?"},
        {"--json drv 0x1001 -s 28=9 -s 28=11", "setting 28 is given twice"},
        {"sweep drv 0x1001 --over 999 --json", "never reads setting 999"},
        {"--json", "a data base and a key are needed"},
        {"export ppd --json", "export takes no --json"},
        {"diff --json", "diff needs two sides"},
        {"diff data /nonexistent --json", "the new side (/nonexistent)"},
    };
    for (const auto& [args, message] : usage) {
        SCOPED_TRACE(args);
        ExpectUsageError(Kvzq(args, KVZQ_SOURCE_DIR), message, true);
    }
    // A key that the image does not hold: status 1, as JSON too.
    for (const char* args : {"tree 0x0FFF --json", "sweep drv 0x1FFF --over 28 --json"}) {
        SCOPED_TRACE(args);
        const ToolRun run = Kvzq(args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "");
        const Json doc = Json::parse(run.out, nullptr, false);
        EXPECT_EQ(doc.value("status", 0), 1) << run.out;
        EXPECT_NE(doc.value("error", "").find("is not in the image (DB_UNDEFINED_KEY)"),
                  std::string::npos)
            << run.out;
    }
    // A description that does not compile: its diagnostics as a member.
    const std::filesystem::path dir =
        ::testing::TempDir() + "kvzq_broken_" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "drv.kvz") << "database drv\nkey 0x1001 = int16 [1, \n";
    const ToolRun broken = Kvzq("--data '" + dir.string() + "' check --json");
    EXPECT_EQ(broken.status, 2);
    EXPECT_EQ(broken.err, "");
    const Json doc = Json::parse(broken.out, nullptr, false);
    EXPECT_NE(doc.value("error", "").find("does not compile"), std::string::npos) << broken.out;
    EXPECT_NE(doc.value("diagnostics", "").find("drv.kvz:"), std::string::npos) << broken.out;
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kvzq::test
