// SPDX-License-Identifier: MIT
// What kvzq prints for a reader: the columns of `keys`, the case labels of
// `tree` as the description writes them, where a key of another data base
// is asked, how the read found its answer, no node numbers shown as if they
// lasted, and the README's sample exactly as the tool prints it.
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "kvzq_run.h"

namespace kvzq::test {
namespace {

using Json = nlohmann::json;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Cells are apart by two blanks or more; one blank joins the words of one
// cell ("plain read", a meaning).
std::vector<std::string> Cells(const std::string& line) {
    std::vector<std::string> cells;
    static const std::regex gap("  +");
    for (std::sregex_token_iterator it(line.begin(), line.end(), gap, -1), end; it != end; ++it)
        cells.push_back(*it);
    return cells;
}

TEST(KvzqKeys, NoTwoColumnsRunTogether) {
    for (const char* args : {"keys drv", "keys"}) {
        SCOPED_TRACE(args);
        const ToolRun run = Kvzq(args);
        ASSERT_EQ(run.status, 0);
        const std::vector<std::string> lines = Lines(run.out);
        ASSERT_GT(lines.size(), 10u);
        const std::vector<std::string> head = Cells(lines[0]);
        ASSERT_EQ(head, (std::vector<std::string>{"key", "name", "db", "query", "kinds", "settings",
                                                  "strings", "names", "counts", "meaning"}));
        for (size_t i = 1; i < lines.size(); ++i) {
            const std::vector<std::string> cells = Cells(lines[i]);
            // A key without a declaration has no meaning to show.
            EXPECT_TRUE(cells.size() == head.size() ||
                        (cells.size() == head.size() - 1 && cells[1] == "-"))
                << lines[i];
            // Each column starts where its heading does.
            for (size_t c = 1; c + 1 < head.size() && c < cells.size(); ++c)
                EXPECT_EQ(lines[i].find(cells[c], lines[0].find(head[c])), lines[0].find(head[c]))
                    << head[c] << " in\n"
                    << lines[i];
        }
    }
    // The rows that ran together: the kinds, then the settings.
    const ToolRun drv = Kvzq("keys drv");
    EXPECT_NE(drv.out.find("CV_PAGE_LENGTH,NK_INT16,NK_UBYTE  "), std::string::npos) << drv.out;
    // --raw keeps its columns, and a cell too wide for one is followed by a
    // blank.
    const ToolRun raw = Kvzq("keys --raw");
    EXPECT_NE(raw.out.find("\n0x1033  drv       plain read         CV_PAGE_LENGTH,NK_INT16,"
                           "NK_UBYTE 28,52,97                      -        -      98/0\n"),
              std::string::npos)
        << raw.out;
    EXPECT_NE(raw.out.find("\n0x1001  drv       plain read         NK_INT16,NK_UINT16          "
                           "28,52                         -        -      53/0\n"),
              std::string::npos)
        << raw.out;
}

// A case label is shown as the description writes it, with the value's
// name where the setting declares one; --raw and JSON's edge keep the plain
// numbers.
TEST(KvzqTree, CaseLabelsKeepTheFormTheDescriptionGivesThem) {
    struct Label {
        const char* args;
        std::vector<std::string> shown, raw;  // lines' beginnings, trimmed
    };
    const Label cases[] = {
        {"tree 0x6001",
         {"0xD010 -> [", "0x80000001 -> [", "30 -> ["},
         {"53264 -> [", "-2147483647 -> ["}},
        {"tree printable_area",
         {"5 (borderless) -> [", "guard 9 -> ["},
         {"5 -> [", "guard 9 -> ["}},
        {"tree 0x0012", {"\"SSR\" -> ["}, {"\"SSR\" -> ["}},
    };
    auto starts = [](const std::string& text, const std::string& line) {
        for (const std::string& l : Lines(text))
            if (l.find_first_not_of(' ') != std::string::npos &&
                l.compare(l.find_first_not_of(' '), line.size(), line) == 0)
                return true;
        return false;
    };
    for (const Label& c : cases) {
        SCOPED_TRACE(c.args);
        const ToolRun shown = Kvzq(c.args), raw = Kvzq(std::string(c.args) + " --raw");
        EXPECT_EQ(shown.status, 0);
        for (const std::string& l : c.shown) EXPECT_TRUE(starts(shown.out, l)) << l;
        for (const std::string& l : c.raw) EXPECT_TRUE(starts(raw.out, l)) << l;
    }
    EXPECT_EQ(Kvzq("tree 0x6001").out.find("53264"), std::string::npos);
    // JSON: edge as before, caseLabel beside it where the form differs.
    const Json doc = Json::parse(Kvzq("tree 0x6001 --json").out, nullptr, false);
    bool found = false;
    std::function<void(const Json&)> walk = [&](const Json& n) {
        if (n.value("edge", "") == "53264") {
            found = true;
            EXPECT_EQ(n.value("caseLabel", ""), "0xD010");
        }
        if (n.contains("children"))
            for (const Json& c : n["children"]) walk(c);
    };
    for (const Json& r : doc["roots"]) walk(r);
    EXPECT_TRUE(found);
    // The graph's edges are labelled the same way.
    const ToolRun dot = Kvzq("tree 0x6001 --dot");
    EXPECT_NE(dot.out.find("[label=\"0xD010\"]"), std::string::npos);
    EXPECT_NE(dot.out.find("[label=\"0x80000001\"]"), std::string::npos);
}

// A description whose case is written otherwise shows its own spelling,
// read from that description; a range keeps both bounds as written.
TEST(KvzqTree, LabelsComeFromTheDescriptionAsked) {
    const std::string dir = ::testing::TempDir() + "kvzq_labels_" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/sm.kvz")
        << "database sm\n"
           "setting 0 monitor_page \"the page\"\n"
           "key 0x6001 status_line \"a line\" = switch setting monitor_page {\n"
           "    case 0x1: int16 [1]\n"
           "    case 0x10..0x1F: int16 [2]\n"
           "    case -0x2: int16 [3]\n"
           "    default: int16 [4]\n"
           "}\n";
    const ToolRun run = Kvzq("--data '" + dir + "' tree 0x6001");
    EXPECT_EQ(run.status, 0) << run.err;
    for (const char* label : {"0x1 -> [", "0x10..0x1F -> [", "-0x2 -> [", "default -> ["})
        EXPECT_NE(run.out.find(label), std::string::npos) << label << " in\n" << run.out;
    const ToolRun raw = Kvzq("--data '" + dir + "' tree 0x6001 --raw");
    for (const char* label : {" 1 -> [", " 16..31 -> [", " -2 -> ["})
        EXPECT_NE(raw.out.find(label), std::string::npos) << label << " in\n" << raw.out;
    std::filesystem::remove_all(dir);
}

struct Case {
    const char* args;
    int status;
    std::vector<std::string> fragments;  // in standard output
};

TEST(KvzqAsk, AKeyOfAnotherDataBaseSaysWhichOwnsIt) {
    const Case cases[] = {
        {"drv 0x2001",
         1,
         {"drv key 0x2001: DB_NOT_FOUND (1)\n",
          "hint: key 0x2001 is a key of the lm data base: the drv data base answers keys 0x1001 "
          "to 0x1FFF (kvzq lm 0x2001)\n"}},
        {"lm 0x1001 --raw",
         1,
         {"hint: key 0x1001 is a key of the drv data base", "(kvzq drv 0x1001)"}},
        {"root 0x6001", 1, {"(kvzq sm 0x6001)"}},
        {"root 0x0000",
         1,
         {"hint: key 0x0000 lies in no data base's range, and no export answers it"}},
        {"drv 0x5008", 1, {"key 0x5008 lies in no data base's range"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const ToolRun run = Kvzq(c.args);
        EXPECT_EQ(run.status, c.status);
        for (const std::string& f : c.fragments)
            EXPECT_NE(run.out.find(f), std::string::npos) << f << " in\n" << run.out;
    }
    // A key of the data base's own range that the image lacks has no such hint.
    EXPECT_EQ(Kvzq("drv 0x1FFF").out.find("hint:"), std::string::npos);
    const Json doc = Json::parse(Kvzq("drv 0x2001 --json").out, nullptr, false);
    EXPECT_NE(doc.value("hint", "").find("is a key of the lm data base"), std::string::npos);
}

// answeredBy is in every ask's JSON, with or without --explain.
TEST(KvzqAsk, AnsweredByIsAlwaysPresent) {
    const std::pair<const char*, Json> cases[] = {
        {"drv 0x1001 -s 28=9",
         "the key's decision table, which the image compiler made from this walk"},
        {"root 0x0002", "the entry node, the key's own leaf"},
        {"root 0x0012 -t 0=SSR", "the walk"},
        {"drv 0x1011", "the key's Drv query, which runs the evaluations that the path shows"},
        {"root 0x0001", nullptr},  // the image holds no such key
    };
    for (const auto& [args, expected] : cases) {
        for (const char* explain : {"", " --explain"}) {
            SCOPED_TRACE(std::string(args) + explain);
            const Json doc =
                Json::parse(Kvzq(std::string(args) + explain + " --json").out, nullptr, false);
            ASSERT_TRUE(doc.contains("answeredBy"));
            EXPECT_EQ(doc["answeredBy"], expected);
        }
    }
    // The text shows it with the path only, for a plain read.
    EXPECT_EQ(Kvzq("drv 0x1001 -s 28=9").out.find("answered by"), std::string::npos);
    EXPECT_NE(Kvzq("drv 0x1001 -s 28=9 --explain").out.find("answered by: the key's decision"),
              std::string::npos);
    EXPECT_EQ(Kvzq("drv 0x1011 --explain").out.find("answered by"), std::string::npos);
}

// A node's number is a position in one compiled image: the answer's line
// does not show it; --raw (as it always was) and JSON still carry it.
TEST(KvzqAsk, TheAnswerLineShowsNoNodeNumber) {
    for (const char* args :
         {"drv printable_area -s paper_size=A4", "root version", "mnt operations"}) {
        SCOPED_TRACE(args);
        const ToolRun run = Kvzq(args);
        const std::vector<std::string> lines = Lines(run.out);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[1].find("node"), std::string::npos) << lines[1];
        const ToolRun raw = Kvzq(std::string(args) + " --raw");
        EXPECT_TRUE(std::regex_search(raw.out, std::regex(R"(\n\w+ \(NK_\w+, node \d+\): )")))
            << raw.out;
        const Json doc = Json::parse(Kvzq(std::string(args) + " --json").out, nullptr, false);
        EXPECT_TRUE(doc["answer"]["node"].is_number_integer());
    }
}

// The README's sample is the tool's output, byte for byte.
TEST(KvzqReadme, TheSampleIsWhatTheToolPrints) {
    const std::string readme = Slurp(std::string(KVZQ_SOURCE_DIR) + "/README.md");
    const size_t section = readme.find("## Ask the built-in model a question");
    ASSERT_NE(section, std::string::npos);
    const size_t command = readme.find("build/host/tools/kvzq/kvzq ", section);
    ASSERT_NE(command, std::string::npos);
    const size_t argsAt = command + std::string("build/host/tools/kvzq/kvzq ").size();
    const std::string args = readme.substr(argsAt, readme.find('\n', argsAt) - argsAt);
    const size_t open = readme.find("```\n", readme.find("```\n", argsAt) + 4);
    ASSERT_NE(open, std::string::npos);
    const size_t close = readme.find("```\n", open + 4);
    ASSERT_NE(close, std::string::npos);
    const std::string sample = readme.substr(open + 4, close - open - 4);
    const ToolRun run = Kvzq(args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, sample) << "kvzq " << args;
}

}  // namespace
}  // namespace kvzq::test
