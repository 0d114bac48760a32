// SPDX-License-Identifier: MIT
// kvzq export as a user runs it: the file written whole through a temporary
// file beside the target, or, for an output that cannot be written or a
// model that lacks what the file needs, a one-line reason, exit status 1 or
// 2, and no file at all -- an earlier file at the target left as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct ToolRun {
    int status;
    std::string out, err;
};

std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A folder of its own for each test, removed afterwards.
class ExportCli : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "kvz_export_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    ToolRun Kvzq(const std::string& args) {
        const fs::path out = dir_ / ".run.out", err = dir_ / ".run.err";
        const std::string cmd = std::string(KVZQ_EXECUTABLE) + " " + args + " >'" + out.string() +
                                "' 2>'" + err.string() + "'";
        const int raw = std::system(cmd.c_str());
        ToolRun run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Slurp(out), Slurp(err)};
        fs::remove(out);
        fs::remove(err);
        return run;
    }

    // What the folder holds but the runs' own files.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    static std::string Fixture(const std::string& name) {
        return std::string(KVZ_EXPORT_FIXTURES) + "/" + name;
    }

    fs::path dir_;
};

TEST_F(ExportCli, WritesTheFileItPrints) {
    for (const char* format : {"ppd", "ipp"}) {
        SCOPED_TRACE(format);
        const fs::path target = dir_ / (std::string("model.") + format);
        const ToolRun printed = Kvzq(std::string("export ") + format);
        ASSERT_EQ(printed.status, 0) << printed.err;
        EXPECT_EQ(printed.err, "");
        const ToolRun written =
            Kvzq(std::string("export ") + format + " -o '" + target.string() + "'");
        ASSERT_EQ(written.status, 0) << written.err;
        EXPECT_EQ(written.out, "");
        EXPECT_EQ(Slurp(target), printed.out);
        EXPECT_EQ(printed.out.back(), '\n');
        // Readable by a print system that runs as another user (the umask
        // of the test's shell, not mkstemp's owner-only mode).
        struct stat st {};
        ASSERT_EQ(stat(target.c_str(), &st), 0);
        const mode_t mask = umask(0);
        umask(mask);
        EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
        // A second export replaces the file in one step.
        std::ofstream(target) << "an earlier file\n";
        ASSERT_EQ(Kvzq(std::string("export ") + format + " -o '" + target.string() + "'").status,
                  0);
        EXPECT_EQ(Slurp(target), printed.out);
    }
    EXPECT_EQ(Entries(), (std::vector<std::string>{"model.ipp", "model.ppd"}));
}

// The first lines say what wrote the file; a PPD file begins with its magic
// line, as every reader of one checks.
TEST_F(ExportCli, EachFileBeginsAsItsReadersExpect) {
    const ToolRun ppd = Kvzq("export ppd");
    ASSERT_EQ(ppd.status, 0) << ppd.err;
    EXPECT_EQ(ppd.out.rfind("*PPD-Adobe: \"4.3\"\n*% ", 0), 0u);
    const ToolRun ipp = Kvzq("export ipp");
    ASSERT_EQ(ipp.status, 0) << ipp.err;
    EXPECT_EQ(ipp.out.rfind("# KVZ Inkjet M100: ", 0), 0u);
    EXPECT_NE(ipp.out.find("\nATTR collection media-col-database {"), std::string::npos);
}

// IPP names a size that is no standard one by its own name and its lengths
// as it is fed, in inches where both are whole quarters of an inch.
TEST_F(ExportCli, IppNamesOtherSizesByTheirOwnNames) {
    const ToolRun ipp = Kvzq("export ipp --data " + Fixture("other_sizes"));
    ASSERT_EQ(ipp.status, 0) << ipp.err;
    EXPECT_NE(ipp.out.find("\nATTR keyword media-supported om_wide_250x120mm,oe_inches_9x12.5in\n"),
              std::string::npos)
        << ipp.out;
}

// The benchmark's cold start reads a PPD file of this model: the one that
// the export writes.
TEST_F(ExportCli, TheBenchmarkReadsTheExportedPpd) {
    const ToolRun ppd = Kvzq("export ppd");
    ASSERT_EQ(ppd.status, 0) << ppd.err;
    EXPECT_TRUE(Slurp(KVZ_BENCH_FIXTURE) == ppd.out)
        << "bench/fixtures/model.ppd is not the model's PPD file: write it with "
           "cmake --build --preset host --target bench-fixture-ppd";
}

struct BadCase {
    const char* what;
    std::string args;    // after "export"; TARGET stands for the output path
    std::string target;  // relative to the test's folder
    int status;
    std::string message;  // on standard error
};

// Every failure leaves the target as it was (here: an earlier file where
// the target can hold one) and no temporary file beside it.
TEST_F(ExportCli, BadInputIsAClearErrorAndWritesNothing) {
    fs::create_directory(dir_ / "folder");
    std::ofstream(dir_ / "plain") << "a file, not a folder\n";
    const std::vector<BadCase> cases = {
        {"an unknown format", "pdf -o TARGET", "out", 2,
         "unknown export format 'pdf' (ppd or ipp)"},
        {"no format", "-o TARGET", "out", 2, "format is required"},
        {"a request option", "ppd -s paper_size=A4 -o TARGET", "out", 2,
         "export takes no -s: it asks every context itself"},
        {"a folder that does not exist", "ppd -o TARGET", "missing/model.ppd", 1,
         "cannot write " + (dir_ / "missing/model.ppd").string() + ": No such file or directory"},
        {"a folder as the target", "ipp -o TARGET", "folder", 1,
         "cannot write " + (dir_ / "folder").string() + ": Is a directory"},
        {"a file as the folder", "ppd -o TARGET", "plain/model.ppd", 1,
         "cannot write " + (dir_ / "plain/model.ppd").string() + ": Not a directory"},
        {"no list of paper sizes", "ppd --data " + Fixture("no_size_list") + " -o TARGET", "out", 1,
         "export ppd: the model declares no drv key paper_sizes"},
        {"a list that answers nothing", "ipp --data " + Fixture("empty_size_list") + " -o TARGET",
         "out", 1,
         "export ipp: the model lists no paper sizes (drv key 0x1011 paper_sizes answers "
         "DB_UNDEFINED_KEY)"},
        {"no size with a printable area",
         "ppd --data " + Fixture("no_printable_area") + " -o TARGET", "out", 1,
         "export ppd: no paper size of the model has a printable area (drv key 0x1001 "
         "printable_area answers none of the 2 sizes of key 0x1011)"},
        {"an area beyond its sheet", "ipp --data " + Fixture("area_off_sheet") + " -o TARGET",
         "out", 1, "export ipp: the printable area of A4 (210 × 297 mm) does not lie on its sheet"},
        {"no printer name", "ppd --data " + Fixture("no_model_name") + " -o TARGET", "out", 1,
         "export ppd: the model names no printer model"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path target = dir_ / c.target;
        const bool holdsAFile = c.target == "out";
        if (holdsAFile) std::ofstream(target) << "an earlier file\n";
        std::string args = c.args;
        args.replace(args.find("TARGET"), 6, "'" + target.string() + "'");
        const ToolRun run = Kvzq("export " + args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // One line, but for the command line's own usage errors, which say
        // where the usage is.
        if (c.args.rfind("-o", 0) != 0) {
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        }
        if (holdsAFile) {
            EXPECT_EQ(Slurp(target), "an earlier file\n");
        }
        const std::vector<std::string> expected =
            holdsAFile ? std::vector<std::string>{"folder", "out", "plain"}
                       : std::vector<std::string>{"folder", "plain"};
        EXPECT_EQ(Entries(), expected);
        EXPECT_TRUE(fs::is_empty(dir_ / "folder"));
        fs::remove(dir_ / "out");
    }
}

}  // namespace
