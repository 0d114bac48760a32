// SPDX-License-Identifier: MIT
// The model's content rules, written beside its data as 'check'
// declarations, hold for the model and catch each way of breaking them: a
// copy of the description with one edit is refused with an error at the
// line that broke the rule.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "compiler.h"

namespace kvz::model_test {
namespace {

// Compiles the model description, once as it stands and once per table row with a single text
// edit, and checks that the first run is accepted and each edited one is refused with the expected
// message. ModelFiles reads the sources again for every compile, so edits never build up. The
// edited files are kept after compiling, because the diagnostic's file index and line are resolved
// against them to find the text under the reported column.
std::vector<kvzc::SourceFile> ModelFiles() {
    std::vector<kvzc::SourceFile> files;
    std::stringstream list(KVZ_MODEL_FILES);
    std::string path;
    while (std::getline(list, path, '|')) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        // rfind takes the last /data/ and the +1 drops its leading slash, so x/data/drv.kvz is
        // named data/drv.kvz, the form Edit::file must equal. Without a match, npos + 1 wraps to 0
        // and the whole path stays as the name.
        files.push_back({path.substr(path.rfind("/data/") + 1), text.str()});
    }
    return files;
}

struct Edit {
    const char* name;
    const char* file;     // data/drv.kvz
    const char* before;   // text of the file; its first occurrence is edited
    const char* after;    // what it becomes
    const char* message;  // part of the error
    const char* at;       // the text on the error's line where its column lies
};

// A newline ending 'before' ties the match to a list that ends there. When the error is about an
// absent value, 'at' names other text on the line, such as 11, 78; when it is about a present
// value, 'at' starts with that value. Only the first occurrence on the line is looked up, so 'at'
// must not also match earlier in it.
const Edit kEdits[] = {
    {"a printable size left out of the printable list", "data/drv.kvz",
     "13, 80, 12, 1, 75, 5, 43, 81, 270, 271, 272, 273, 275, 256",
     "13, 80, 12, 1, 75, 5, 43, 270, 271, 272, 273, 275, 256",
     "printable_paper_sizes does not list postcard_rotated (81), though printable_area answers "
     "for it",
     "11, 78"},
    {"a size without a printable area in the printable list", "data/drv.kvz",
     "272, 273, 275, 256\n", "272, 273, 275, 66, 256\n",
     "printable_paper_sizes lists A2 (66), which the rule does not allow (printable_area does not "
     "answer for it)",
     "66, 256"},
    {"a size missing from the full list", "data/drv.kvz", "66, 257, 3, 24, 274, 256",
     "66, 257, 3, 274, 256", "paper_sizes does not list C_size (24), though a value of paper_size",
     "11, 78"},
    {"a printable area for a size the printable list leaves out", "data/drv.kvz", "273, 275, 256\n",
     "273, 256\n",
     "printable_paper_sizes does not list own_275 (275), though printable_area answers for it",
     "11, 78"},
    {"a cross list one way only", "data/drv.kvz", "        case 270: 43\n",
     "        case 270: 43, 81\n",
     "cross_list lists paper_size postcard_rotated (81) for media 270, but not the other way "
     "(cross_direction = by_paper_size)",
     "81"},
    {"a cross list the other way only", "data/drv.kvz", "        case own_275: 279\n",
     "        case own_275: 279, 1\n",
     "cross_list lists media 1 for paper_size own_275 (275), but not the other way "
     "(cross_direction = by_medium)",
     "1"},
    {"a quality listed without its print mode", "data/drv.kvz", "quality_list = 2, 3, 4, 5\n",
     "quality_list = 1, 2, 3, 4, 5\n",
     "quality_list lists quality finest (1) for ink_set four_inks (4), colour_mode colour (0), "
     "media 1, print_mode_variant standard (0), but no print-mode row has it",
     "1, 2, 3, 4, 5"},
    {"a print mode for a quality the list leaves out", "data/drv_tables.kvz",
     "    row 4, 0, 1, 2, 1, 0 : 0, 0, 0, 0\n",
     "    row 4, 0, 1, 2, 1, 0 : 0, 0, 0, 0\n    row 4, 0, 1, 1, 1, 0 : 0, 0, 0, 0\n",
     "the print-mode row for ink_set four_inks (4), colour_mode colour (0), media 1, "
     "print_mode_variant standard (0), quality finest (1) is one that quality_list does not list",
     "row 4, 0, 1, 1"},
};

TEST(ModelRules, TheModelKeepsItsRules) {
    auto c = kvzc::Compile(ModelFiles());
    EXPECT_TRUE(c->ok()) << c->diags.FormatAll();
}

TEST(ModelRules, EachEditThatBreaksARuleIsAnErrorAtItsLine) {
    for (const Edit& e : kEdits) {
        SCOPED_TRACE(e.name);
        std::vector<kvzc::SourceFile> files = ModelFiles();
        bool edited = false;
        size_t line = 0;
        std::string lineText;
        for (kvzc::SourceFile& f : files) {
            if (f.name != e.file) continue;
            // If the data no longer holds the text, the whole test stops here instead of compiling
            // an unedited model.
            const size_t at = f.text.find(e.before);
            ASSERT_NE(at, std::string::npos);
            f.text.replace(at, std::string(e.before).size(), e.after);
            edited = true;
        }
        ASSERT_TRUE(edited);
        auto c = kvzc::Compile(files);
        ASSERT_FALSE(c->ok());
        const kvzc::Diagnostic* found = nullptr;
        // There is no break, so the last diagnostic holding the message is the one whose place is
        // checked.
        for (const kvzc::Diagnostic& d : c->diags.All())
            if (d.message.find(e.message) != std::string::npos) found = &d;
        ASSERT_NE(found, nullptr) << c->diags.FormatAll();
        // The error stands on the line of the edit, at the text named.
        const std::string& text = files[static_cast<size_t>(found->loc.file)].text;
        size_t start = 0;
        for (int l = 1; l < found->loc.line; ++l) start = text.find('\n', start) + 1;
        // On a last line without a newline, find gives npos and substr cuts the length at the end
        // of the text.
        lineText = text.substr(start, text.find('\n', start) - start);
        line = lineText.find(e.at);
        ASSERT_NE(line, std::string::npos) << c->diags.Format(*found) << "\n" << lineText;
        // 'line' is a zero-based offset and columns count from 1: in the edited own_275 case the
        // added 1 is at offset 27, so column 28 is expected.
        EXPECT_EQ(static_cast<size_t>(found->loc.column), line + 1)
            << c->diags.Format(*found) << "\n"
            << lineText;
    }
}

}  // namespace
}  // namespace kvz::model_test
