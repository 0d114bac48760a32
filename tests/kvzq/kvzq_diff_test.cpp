// SPDX-License-Identifier: MIT
// kvzq diff and kvzq --data, run as a user runs them: the model against
// itself, copies of data/ with one deliberate edit, revisions of the
// project, sides that cannot be compared, and questions asked of a
// description compiled in-process.
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kvzq_diff_lines.h"
#include "kvzq_run.h"

namespace kvzq::test {
namespace {

using Json = nlohmann::json;

// Single quotes let a path with spaces reach the shell as one argument. Nothing in s is escaped,
// so s must not hold a single quote itself.
std::string Quote(const std::string& s) { return "'" + s + "'"; }

// A directory of its own under the test's temporary directory, removed at
// the end.
class TempFolder {
  public:
    // serial is shared by every folder of the process and the process id keeps parallel runs
    // apart, so two live folders never have the same path. Clearing the path first drops what an
    // earlier run with the same id may have left, and the test starts from an empty directory.
    explicit TempFolder(const std::string& what) {
        static int serial = 0;
        path_ = ::testing::TempDir() + "kvzq_" + what + "_" + std::to_string(getpid()) + "_" +
                std::to_string(++serial);
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() { std::filesystem::remove_all(path_); }
    // A copy would hold the same path, and the first of the two to be destroyed would remove the
    // directory under the other.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }

    // Replaces the whole file if it exists. Binary mode keeps the line ends as given, and the
    // method is const because it changes the disk and not path_, so a const copy can still be
    // edited.
    void Write(const std::string& name, const std::string& text) const {
        std::ofstream(path_ + "/" + name, std::ios::binary) << text;
    }
    std::string Read(const std::string& name) const { return Slurp(path_ + "/" + name); }
    // Replaces the one occurrence of from in file name by to.
    void Edit(const std::string& name, const std::string& from, const std::string& to) const {
        // A failed ASSERT below leaves only Edit and not the calling test, which then goes on with
        // the file as it was. The failure is still recorded.
        std::string text = Read(name);
        const size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << "'" << from << "' is not in " << name;
        // The second search starts one character after the first hit. Refusing a second hit keeps
        // a case's expected differences tied to one known place; a caller makes from unique by
        // including indentation or neighbouring text.
        ASSERT_EQ(text.find(from, at + 1), std::string::npos)
            << "'" << from << "' twice in " << name;
        // An empty to deletes the text, which is how a case removes a whole key line.
        text.replace(at, from.size(), to);
        Write(name, text);
    }

  private:
    std::string path_;
};

// A copy of the model's description as the working tree holds it.
class ModelCopy : public TempFolder {
  public:
    // The base class has made the directory by the time this body runs. Only .kvz files directly
    // in data/ are taken, so each ModelCopy starts unedited and can be changed without touching
    // the sources.
    ModelCopy() : TempFolder("model") {
        for (const auto& e : std::filesystem::directory_iterator(SourceData()))
            if (e.path().extension() == ".kvz")
                std::filesystem::copy_file(e.path(), path() + "/" + e.path().filename().string());
    }
    // Static, so that a test can name the unedited side of a comparison without making a copy.
    static std::string SourceData() { return std::string(KVZQ_SOURCE_DIR) + "/data"; }
};

// With exceptions turned off, bad JSON comes back as a discarded value, and the check reports both
// output streams instead of ending the test with a parse error.
Json JsonOf(const ToolRun& run) {
    Json doc = Json::parse(run.out, nullptr, false);
    EXPECT_FALSE(doc.is_discarded()) << run.out << run.err;
    return doc;
}

// The summary, the last line: "OLD → NEW: N keys compared, M contexts asked, K keys differ".
std::string LastLine(const std::string& out) {
    // One final newline is dropped first, or the last line would be the empty text after it:
    // "a\nb\n" gives "b". Text with no newline is returned whole, and empty output gives an empty
    // string.
    std::string s = out;
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s.substr(s.rfind('\n') == std::string::npos ? 0 : s.rfind('\n') + 1);
}

// Status 0 stands for no difference. The pairs take the compiled-in description, one directory
// used for both sides, and two directories with equal files, so the last shows that the place of a
// file is not itself a difference.
TEST(KvzqDiff, TheModelAgainstItselfHasNoDifference) {
    const ModelCopy copy;
    const std::string data = ModelCopy::SourceData();
    const std::pair<std::string, std::string> sides[] = {
        {"builtin", "builtin"},
        {copy.path(), copy.path()},
        {data, copy.path()},
    };
    for (const auto& [a, b] : sides) {
        SCOPED_TRACE(a + " " + b);
        const ToolRun text = Kvzq("diff " + Quote(a) + " " + Quote(b));
        EXPECT_EQ(text.status, 0) << text.out << text.err;
        EXPECT_EQ(text.err, "");
        // Only the summary line.
        EXPECT_EQ(text.out.find('\n'), text.out.size() - 1) << text.out;
        // The summary prints the argument builtin as "built-in" and a directory just as it was
        // given.
        const std::string whose =
            (a == "builtin" ? "built-in" : a) + " → " + (b == "builtin" ? "built-in" : b) + ": ";
        // rfind with position 0 can match only at the start, which makes this a prefix test. It
        // also rules out empty output, which the newline check above would let through: find gives
        // npos, and size() - 1 wraps round to the same value.
        EXPECT_EQ(text.out.rfind(whose, 0), 0u) << text.out;
        EXPECT_NE(text.out.find(" contexts asked, 0 keys differ\n"), std::string::npos);

        // The same comparison as JSON. Its counts are matched with the text's below, so the two
        // forms cannot drift apart.
        const ToolRun json = Kvzq("diff " + Quote(a) + " " + Quote(b) + " --json");
        EXPECT_EQ(json.status, 0);
        const Json doc = JsonOf(json);
        EXPECT_EQ(doc["differing"], 0);
        EXPECT_TRUE(doc["differences"].empty());
        // Every data base's keys, and for many of them more than one context.
        EXPECT_GT(doc["keys"].get<int>(), 150);
        // An average of more than ten contexts a key. A diff that asked each key only once would
        // also find nothing, and this bound tells the two apart.
        EXPECT_GT(doc["contexts"].get<int>(), 10 * doc["keys"].get<int>());
        // The space before the number keeps a shorter count from matching the end of a longer one,
        // as 50 would in 150.
        EXPECT_NE(text.out.find(" " + doc["keys"].dump() + " keys compared, " +
                                doc["contexts"].dump() + " contexts asked"),
                  std::string::npos);
    }
}

// One command line with the exit status and the pieces of output it must give.
struct TextCase {
    std::string args;
    int status;
    std::vector<std::string> fragments;  // each must appear in standard output
};

// Fragments may stand anywhere and in any order, but standard error must be empty.
void ExpectText(const TextCase& c) {
    SCOPED_TRACE("kvzq " + c.args);
    const ToolRun run = Kvzq(c.args);
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    for (const std::string& f : c.fragments)
        EXPECT_NE(run.out.find(f), std::string::npos) << "missing '" << f << "' in\n" << run.out;
}

// from goes to ModelCopy::Edit and so must occur exactly once in file. lines is the complete set:
// a difference too many fails the case just as a missing one does.
struct EditCase {
    const char* name;
    const char* file;
    std::string from, to;
    std::set<std::string> lines;  // ChangeLines of the diff
};

// Each case changes one place in a copy and compares it with the unedited data/. A single edit can
// give several lines: moving a case label from 154 to 155 makes one value lose its answer and
// another gain it, and a paper size's item is seen through two keys.
TEST(KvzqDiff, OneEditGivesExactlyItsDifferences) {
    const EditCase cases[] = {
        {"A4's printable length",
         "drv.kvz",
         "                printable_area = 203.2mm, 289mm",
         "                printable_area = 203.2mm, 288mm",
         {"0x1001 paper_size=A4, margins≠borderless: 20320,28900 -> 20320,28800 "
          "[length: 289.00 mm -> 288.00 mm]",
          // The page command is derived from the printable area.
          "0x1019 paper_size=A4, margins≠borderless: component 3 "
          "1B 28 70 08 00 02 AB 00 00 01 E0 00 00 -> 1B 28 70 08 00 02 A9 00 00 01 E0 00 00"}},
        {"a case value",
         "root.kvz",
         "    case 154:  \"VtqUI_SilentModeTime\"",
         "    case 155:  \"VtqUI_SilentModeTime\"",
         {"0x0008 value_name_number=154: \"VtqUI_SilentModeTime\" -> DB_NOT_FOUND",
          "0x0008 value_name_number=155: DB_NOT_FOUND -> \"VtqUI_SilentModeTime\""}},
        {"a removed key",
         "root.kvz",
         "key 0x0009 constant_0009          \"a model constant\"                                 = "
         "0\n",
         "",
         {"0x0009 every context: 0 -> DB_UNDEFINED_KEY"}},
        {"a new key",
         "root.kvz",
         "key 0x0010 maintenance_help_file",
         "key 0x0020 new_help_file \"a new file\" = \"NEW.HLP\"\nkey 0x0010 maintenance_help_file",
         {"0x0020 every context: DB_UNDEFINED_KEY -> \"NEW.HLP\""}},
        {"a string label",
         "root.kvz",
         "    case \"RDC\": \"VtqSLM_RDC\"",
         "    case \"RDX\": \"VtqSLM_RDC\"",
         {"0x0012 status_field_code=\"RDC\": \"VtqSLM_RDC\" -> DB_NOT_FOUND",
          "0x0012 status_field_code=\"RDX\": DB_NOT_FOUND -> \"VtqSLM_RDC\""}},
        {"a case of a masked switch",
         "lm.kvz",
         "    case 0xB00: 1",
         "    case 0xC00: 1",
         {"0x2013 error_word=0xB00: 1 -> 0", "0x2013 error_word=0xC00: 0 -> 1"}},
        {"a value of a paper size's item",
         "drv.kvz",
         "paper_size_text = 15710",
         "paper_size_text = 15719",
         {"0x1010 every context: 19 records -> 19 records [item 9 A4 value2: 15710 -> 15719]",
          "0x1011 every context: 24 records -> 24 records [item 9 A4 value2: 15710 -> 15719]"}},
        {"a print-mode block",
         "drv_tables.kvz",
         "    block a 1 { w0 82 w2 0",
         "    block a 1 { w0 83 w2 0",
         {"0x101E (ink_set=four_inks,colour_mode=colour,media=1,quality=normal,print_direction="
          "one_way,print_mode_variant=standard): print-mode record -> print-mode record "
          "[block A offset 0: 82 -> 83]"}},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so that edits do not add up.
        const ModelCopy copy;
        copy.Edit(c.file, c.from, c.to);
        const std::string data = Quote(ModelCopy::SourceData());
        const ToolRun run = Kvzq("diff " + data + " " + Quote(copy.path()) + " --json");
        // Status 1 means that the sides were compared and differ; 2 is kept for sides that could
        // not be compared.
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(run.err, "");
        const Json doc = JsonOf(run);
        EXPECT_EQ(ChangeLines(doc), c.lines) << doc.dump(2);
        // A line starts with its key as "0x" and four digits, so six characters identify it. The
        // set merges lines of one key: the case value edit has two lines but only 0x0008, so
        // differing is 1, while A4's length touches 0x1001 and 0x1019 and gives 2.
        std::set<std::string> keys;
        for (const std::string& l : c.lines) keys.insert(l.substr(0, 6));
        EXPECT_EQ(doc["differing"], keys.size());

        // The text names the same, and counts the keys that differ.
        const ToolRun text = Kvzq("diff " + data + " " + Quote(copy.path()));
        EXPECT_EQ(text.status, 1);
        // The comma and space before the number keep "2 keys differ" from matching inside "12 keys
        // differ".
        EXPECT_NE(LastLine(text.out).find(", " + std::to_string(keys.size()) +
                                          (keys.size() == 1 ? " key differs" : " keys differ")),
                  std::string::npos)
            << text.out;
        // The JSON's description of each box of contexts must appear word for word in the text
        // output.
        for (const Json& e : doc["differences"])
            for (const Json& ch : e["changes"])
                for (const Json& w : ch["where"])
                    EXPECT_NE(text.out.find(w["text"].get<std::string>()), std::string::npos);
    }
}

// The text of one difference: the key named and described from the new
// side's declarations, where it is seen, and old → new in the key's unit.
TEST(KvzqDiff, TheTextNamesTheKeyTheContextsAndTheAnswersInTheirUnits) {
    const ModelCopy copy;
    copy.Edit("drv.kvz", "                printable_area = 203.2mm, 289mm",
              "                printable_area = 203.2mm, 288mm");
    const ToolRun run = Kvzq("diff " + Quote(ModelCopy::SourceData()) + " " + Quote(copy.path()));
    EXPECT_EQ(run.status, 1);
    // Two contexts differ but share one "where" line, since the box margins≠borderless covers
    // both. The numbers are hundredths of a millimetre: 28900 is 289.00 mm.
    const std::string expected =
        "drv key 0x1001 printable_area (the printable width and length): 2 of 87 contexts "
        "differ\n"
        "  where paper_size=A4, margins≠borderless\n"
        "    203.20 × 289.00 mm (20320, 28900) → 203.20 × 288.00 mm (20320, 28800)\n"
        "      length: 289.00 mm → 288.00 mm\n";
    // The first key's text must open the output, while the page command that follows from it may
    // come anywhere later. There the text writes the bytes 1B 28 70 as ESC ( p and leaves out the
    // 08 00 that the JSON lines show after them.
    EXPECT_EQ(run.out.rfind(expected, 0), 0u) << run.out;
    EXPECT_NE(run.out.find("  where paper_size=A4, margins≠borderless\n"
                           "    component 3: ESC ( p 02 AB 00 00 01 E0 00 00 → "
                           "ESC ( p 02 A9 00 00 01 E0 00 00\n"),
              std::string::npos)
        << run.out;
}

// The working tree's git: @REV reads data/ of a revision, --rev REV is
// @REV against the working tree's data/.
TEST(KvzqDiff, RevisionsOfTheProject) {
    const std::string source = KVZQ_SOURCE_DIR;
    // Verifying HEAD also fails in a repository without a commit, where there would be no revision
    // to read, so that case is skipped too.
    if (std::system(
            ("git -C " + Quote(source) + " rev-parse --verify -q HEAD >/dev/null 2>&1").c_str()) !=
        0)
        GTEST_SKIP() << "the sources are not a git working tree";
    // data/ as HEAD holds it, in a directory of its own.
    const TempFolder head("head");
    // The list lies in the folder that becomes a side of the diff, so it is read into memory and
    // deleted before the files are written.
    const std::string list = head.path() + "/.list";
    // The slash after data makes git list the directory's contents, as data/root.kvz, and not the
    // directory's own entry.
    ASSERT_EQ(
        std::system(("git -C " + Quote(source) + " ls-tree --name-only HEAD data/ > " + Quote(list))
                        .c_str()),
        0);
    std::istringstream names(Slurp(list));
    std::filesystem::remove(list);
    for (std::string name; std::getline(names, name);) {
        // The length is tested first because size() - 4 would wrap round for a shorter name.
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".kvz") != 0) continue;
        // Drops the leading data/, since the folder holds the files flat as a description
        // directory does. The full name is still needed for git show.
        const std::string file = std::filesystem::path(name).filename().string();
        ASSERT_EQ(std::system(("git -C " + Quote(source) + " show HEAD:" + name + " > " +
                               Quote(head.path() + "/" + file))
                                  .c_str()),
                  0);
    }
    // Both sides come from HEAD, so this holds even while data/ has uncommitted edits.
    const ToolRun same = Kvzq("diff @HEAD " + Quote(head.path()));
    EXPECT_EQ(same.status, 0) << same.out << same.err;
    EXPECT_EQ(same.out.rfind("@HEAD → " + head.path() + ": ", 0), 0u) << same.out;

    // One edit against HEAD's description.
    head.Edit("root.kvz", "= \"1.62\"", "= \"1.63\"");
    // The edit was made to HEAD's text and not to the working tree's, so exactly one line is
    // expected whatever the working tree holds.
    const ToolRun edited = Kvzq("diff @HEAD " + Quote(head.path()) + " --json");
    EXPECT_EQ(edited.status, 1) << edited.err;
    EXPECT_EQ(ChangeLines(JsonOf(edited)),
              std::set<std::string>{"0x0002 every context: \"1.62\" -> \"1.63\""});

    // --rev HEAD from inside the project: empty while data/ is as committed.
    const bool unchanged =
        std::system(("git -C " + Quote(source) + " diff --quiet HEAD -- data").c_str()) == 0;
    // Started in a subdirectory, which shows that the project is found from below its top. The new
    // side is then called data, without a path.
    const ToolRun working = Kvzq("diff --rev HEAD", source + "/tools");
    if (unchanged) {
        EXPECT_EQ(working.status, 0) << working.out << working.err;
        EXPECT_EQ(working.out.rfind("@HEAD → data: ", 0), 0u) << working.out;
    } else {
        // Either 0 or 1 will do, because an edit such as a changed comment need not change an
        // answer.
        EXPECT_NE(working.status, 2) << working.err;  // the working tree's edits, compared
    }
    // A revision that the project's git does not know.
    for (const std::string& args : {"diff @kvzq-no-such-revision " + Quote(head.path()),
                                    std::string("diff --rev kvzq-no-such-revision")}) {
        // Both spellings must give the same message, since --rev REV also names its old side @REV.
        const ToolRun unknown = Kvzq(args, source);
        EXPECT_EQ(unknown.status, 2);
        EXPECT_EQ(unknown.out, "");
        // The whole of standard error is compared. The message gives the project's resolved path,
        // so the expected one is made canonical as well.
        EXPECT_EQ(unknown.err,
                  "kvzq: the old side (@kvzq-no-such-revision): revision "
                  "'kvzq-no-such-revision' does not exist in " +
                      std::filesystem::canonical(source).string() + "\n");
    }
    // Outside a git working tree there is no project to read revisions of.
    const TempFolder outside("outside");
    // The temporary directory may itself lie inside some git working tree. The message cannot be
    // expected then, and the check is left out.
    if (std::system(("git -C " + Quote(outside.path()) + " rev-parse >/dev/null 2>&1").c_str()) !=
        0) {
        const ToolRun lost = Kvzq("diff --rev HEAD", outside.path());
        EXPECT_EQ(lost.status, 2);
        EXPECT_EQ(lost.out, "");
        EXPECT_EQ(lost.err,
                  "kvzq: the old side (@HEAD): the current directory is not inside a git "
                  "working tree\n");
    }
}

// A command line that must be refused with status 2 and nothing on standard output.
struct BadSide {
    std::string args;
    std::vector<std::string> fragments;  // each in standard error
};

TEST(KvzqDiff, BadSidesNameTheSideAndWhy) {
    const ModelCopy copy;
    const TempFolder empty("empty");
    const ModelCopy broken;
    // The new text ends the first key line at "= $" and gives the rest of the old line to a second
    // key, so the error lies in root.kvz and the other files stay intact.
    broken.Edit("root.kvz", "key 0x0003 driver_library",
                "key 0x0003 driver_library = $\nkey 0x0004 x");
    const std::string c = Quote(copy.path());
    // The broken and missing sides stand now on the left and now on the right, to check that the
    // message names the right one. A revision starting with '-' is refused by kvzq's own message,
    // as git would read it as an option. The last three rows are wrong uses of the command, not
    // bad sides.
    const BadSide cases[] = {
        {"diff nosuch " + c,
         {"kvzq: the old side (nosuch): 'nosuch' is neither builtin, a directory of .kvz files, "
          "nor @REVISION\n"}},
        {"diff " + c + " " + Quote(empty.path()),
         {"kvzq: the new side (" + empty.path() + "): " + empty.path() + " holds no .kvz files\n"}},
        {"diff @-h " + c, {"kvzq: the old side (@-h): revision '-h' starts with '-'\n"}},
        {"diff --rev -x", {"kvzq: the old side (@-x): revision '-x' starts with '-'\n"}},
        {"diff " + c + " " + Quote(broken.path()),
         {"kvzq: the new side (" + broken.path() + "): " + broken.path() + " does not compile\n",
          broken.path() + "/root.kvz:", ": error: "}},
        {"diff " + Quote(broken.path()) + " builtin",
         {"kvzq: the old side (" + broken.path() + "): " + broken.path() + " does not compile\n"}},
        {"diff " + c, {"kvzq: diff needs two sides"}},
        {"diff --rev HEAD " + c, {"give no sides beside it"}},
        {"diff builtin builtin -s 28=9", {"kvzq: diff takes no -s"}},
    };
    for (const BadSide& b : cases) {
        SCOPED_TRACE(b.args);
        const ToolRun run = Kvzq(b.args);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_EQ(run.out, "");
        for (const std::string& f : b.fragments)
            EXPECT_NE(run.err.find(f), std::string::npos) << "missing '" << f << "' in\n"
                                                          << run.err;
    }
}

// --data DIR: every command asks the description in DIR, compiled when
// kvzq starts, in its own names and with its own positions.
TEST(KvzqData, AnswersNamesAndPositionsComeFromTheDirectory) {
    const ModelCopy copy;
    // One more line above everything, a key renamed, a length changed.
    std::string text = copy.Read("drv.kvz");
    // Renames every occurrence, uses as well as the declaration. The search can resume at the same
    // place because the new name does not contain the old one. Both names have 14 characters, so
    // no column moves, and the position check below relies on that.
    for (size_t at = 0; (at = text.find("printable_area", at)) != std::string::npos;)
        text.replace(at, 14, "printable_size");
    copy.Write("drv.kvz", "# one line more\n" + text);
    // This must follow the Write, as Edit reads the file from disk and looks for the new name.
    copy.Edit("drv.kvz", "                printable_size = 203.2mm, 289mm",
              "                printable_size = 203.2mm, 288mm");
    const std::string c = Quote(copy.path());
    const std::string data = Quote(ModelCopy::SourceData());

    const ToolRun run =
        Kvzq("--data " + c + " drv printable_size -s paper_size=A4 --explain --json");
    ASSERT_EQ(run.status, 0) << run.err;
    const Json doc = JsonOf(run);
    EXPECT_EQ(doc["answer"]["numbers"], Json::array({20320, 28800}));
    EXPECT_EQ(doc["answer"]["quantities"], Json::array({"203.20 mm", "288.00 mm"}));
    EXPECT_EQ(doc["declaration"]["name"], "printable_size");
    EXPECT_EQ(doc["declaration"]["source"].get<std::string>().rfind(copy.path() + "/drv.kvz:", 0),
              0u);
    // The same path as the unedited description takes, each step one line
    // further down in the copy's file.
    const ToolRun before =
        Kvzq("--data " + data + " drv printable_area -s paper_size=A4 --explain --json");
    ASSERT_EQ(before.status, 0) << before.err;
    const Json original = JsonOf(before);
    // Fatal, because the loop reads both lists by the same index.
    ASSERT_EQ(doc["explain"].size(), original["explain"].size());
    for (size_t i = 0; i < doc["explain"].size(); ++i) {
        const std::string was = original["explain"][i]["source"].get<std::string>();
        const std::string is = doc["explain"][i]["source"].get<std::string>();
        const std::string prefix = ModelCopy::SourceData() + "/drv.kvz:";
        ASSERT_EQ(was.rfind(prefix, 0), 0u) << was;
        // A position is path:line: and a rest. From a step at drv.kvz:120:5 this takes 120 and
        // expects drv.kvz:121:5 in the copy; all after the line number must be unchanged.
        const size_t colon = was.find(':', prefix.size());
        const int line = std::stoi(was.substr(prefix.size(), colon - prefix.size()));
        EXPECT_EQ(is, copy.path() + "/drv.kvz:" + std::to_string(line + 1) + was.substr(colon));
        // The added line and the new name must not alter which nodes the answer passes through.
        EXPECT_EQ(doc["explain"][i]["node"], original["explain"][i]["node"]);
    }

    // Each row is a different command put to the edited copy, where either the new name or the new
    // length shows that the copy was asked. The last row gives the directory to --image instead of
    // --data.
    const TextCase ok[] = {
        {"--data " + c + " drv printable_size -s paper_size=A4",
         0,
         {"drv key 0x1001 printable_size (the printable width and length): DB_OK (0), size 8",
          "203.20 × 288.00 mm (20320, 28800)"}},
        {"--data " + c + " check", 0, {"the image of " + copy.path() + " holds: "}},
        {"--data " + c + " keys drv", 0, {"0x1001  printable_size "}},
        {"--data " + c + " tree printable_size", 0, {"key 0x1001 (root index)"}},
        {"--data " + c + " sweep drv printable_size --over margins -s paper_size=A4",
         0,
         {"drv key 0x1001 printable_size over setting 52 margins",
          "203.20 × 288.00 mm (20320, 28800)"}},
        // A printer value beside the directory: the one is a directory, the
        // other is not.
        {"--data " + c + " drv 0x1018 --printer P1 --data VtqUI_CustomECPMode=0",
         0,
         {"SelectParallel=Nibble"}},
        {"--image " + c + " drv printable_size -s paper_size=A4", 0, {"288.00 mm"}},
    };
    for (const TextCase& t : ok) ExpectText(t);

    // The old name is gone from the copy, so it is refused and the new one is offered; the
    // built-in model's names do not fill in.
    const ToolRun old = Kvzq("--data " + c + " drv printable_area");
    EXPECT_EQ(old.status, 2);
    EXPECT_NE(old.err.find("(the closest: printable_size"), std::string::npos) << old.err;
    // --data and --image both choose the description, so giving the two together is an error and
    // neither wins silently.
    const ToolRun two = Kvzq("--data " + c + " --image builtin root version");
    EXPECT_EQ(two.status, 2);
    EXPECT_NE(two.err.find("one description at a time"), std::string::npos) << two.err;
}

// Files of the directory that the model does not list follow its own, in
// name order: declarations count in that order, so the second of two
// declarations of one key is the one refused.
TEST(KvzqData, FilesTheModelDoesNotListComeAfterInNameOrder) {
    // COPY in first stands for the copy's directory, which has no path until the loop makes it.
    struct Case {
        std::vector<std::pair<std::string, std::string>> files;
        std::string refused, first;  // the file refused, and where the key was first
    };
    const Case cases[] = {
        // root.kvz is read before a_extra.kvz, though 'a' sorts first.
        {{{"a_extra.kvz", "database root\nkey 0x0002 again \"the version again\" = \"2\"\n"}},
         "a_extra.kvz:2:1: error: key 0x0002 is declared twice",
         "first as 'version' at COPY/root.kvz:"},
        {{{"b_extra.kvz", "database root\nkey 0x0030 extra_b \"the second\" = 2\n"},
          {"a_extra.kvz", "database root\nkey 0x0030 extra_a \"the first\" = 1\n"}},
         "b_extra.kvz:2:1: error: key 0x0030 is declared twice",
         "first as 'extra_a' at COPY/a_extra.kvz:2:1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refused);
        const ModelCopy copy;
        for (const auto& [name, text] : c.files) copy.Write(name, text);
        const ToolRun run = Kvzq("--data " + Quote(copy.path()) + " root version");
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(copy.path() + "/" + c.refused), std::string::npos) << run.err;
        std::string first = c.first;
        first.replace(first.find("COPY"), 4, copy.path());
        EXPECT_NE(run.err.find(first), std::string::npos) << run.err;
    }
}

// A description that does not compile: its diagnostics, nothing else.
TEST(KvzqData, ADescriptionThatDoesNotCompileGivesItsDiagnostics) {
    const ModelCopy broken;
    broken.Edit("root.kvz", "key 0x0003 driver_library",
                "key 0x0003 driver_library = $\nkey 0x0004 x");
    // The commands ask for quite different things, one of them a single key and others the whole
    // description, yet each must stop at the same compile error before printing anything.
    for (const std::string command : {"root version", "keys", "check", "tree 0x0002"}) {
        SCOPED_TRACE(command);
        const ToolRun run = Kvzq("--data " + Quote(broken.path()) + " " + command);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        // Standard error must start with the position of the error.
        EXPECT_EQ(run.err.rfind(broken.path() + "/root.kvz:", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(": error: "), std::string::npos);
        // No line may carry the tool's own prefix. The folder's name has "kvzq_" in it, which does
        // not match because of the colon.
        EXPECT_EQ(run.err.find("kvzq:"), std::string::npos) << run.err;
    }
    const TempFolder empty("empty");
    const ToolRun none = Kvzq("--data " + Quote(empty.path()) + " root version");
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.out, "");
    // A directory without descriptions has no position to report, so here the tool speaks under
    // its own name. The wording is the one diff uses, without the part that names a side.
    EXPECT_EQ(none.err, "kvzq: " + empty.path() + " holds no .kvz files\n");
}

}  // namespace
}  // namespace kvzq::test
