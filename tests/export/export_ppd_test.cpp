// SPDX-License-Identifier: MIT
// The exported PPD file as CUPS reads it.  cupstestppd passes it with no
// FAIL and no WARN; libcups (ppdOpenFile, ppdPageSize) answers, for every
// paper size in every margin mode that the library prints, the library's
// sheet and printable area to the rounding of PostScript points: a sheet's
// width and length within 0.005 pt (to the nearest hundredth of a point),
// each edge of its imageable area within 0.01 pt inside the library's (left
// and bottom rounded up, right and top down), never outside it; the
// user-defined size's limits within 0.005 pt and its margins within 0.01 pt
// above the largest that the library gives over the span; and the options
// carry the model's choices.  The library is asked here through its export,
// as a driver component asks it; the file's comments say which paper size
// and margin mode each page size is.
#include <cups/ppd.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kvzmodel.h"
#include "metadata.h"

namespace {

namespace fs = std::filesystem;

// A float that libcups parsed a two-decimal number into lies within half a
// unit in the last place of it: 6e-5 pt below 2048 pt.
constexpr double kFloat = 2e-4;
constexpr double kNearest = 0.005;  // a sheet's length, to the nearest 0.01 pt
constexpr double kInward = 0.01;    // an area's edge, rounded inwards to 0.01 pt

double Points(int64_t hundredthsMm) { return static_cast<double>(hundredthsMm) * 72.0 / 2540.0; }

std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs a command, its standard output and error together.
std::pair<int, std::string> Capture(const std::string& command) {
    const fs::path out =
        fs::temp_directory_path() / ("kvz_export_ppd_" + std::to_string(getpid()) + ".out");
    const int raw = std::system((command + " >'" + out.string() + "' 2>&1").c_str());
    std::string text = Slurp(out);
    fs::remove(out);
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, text};
}

bool Installed(const std::string& tool) { return Capture("command -v " + tool).first == 0; }

// ---- the library, through its export ------------------------------------

const kvzq::Metadata& Names() { return kvzq::Metadata::Builtin(); }
uint32_t Setting(const char* name) { return Names().Setting("drv", name)->index; }
uint32_t Key(const char* name) { return Names().Key("drv", name)->key; }

std::optional<std::vector<int32_t>> Ask(uint32_t key, const std::map<uint32_t, int32_t>& set) {
    std::vector<int32_t> settings(106, 0);
    for (const auto& [index, value] : set) settings[index] = value;
    const AccessContext context{nullptr, 0, 0, nullptr, settings.size(), settings.data(), nullptr};
    uint32_t size = 0;
    if (KVZ_AccessDrvDataBase(key, &context, 0, nullptr, &size) != DB_MORE_DATA)
        return std::nullopt;
    std::vector<int32_t> words(size / 4);
    if (KVZ_AccessDrvDataBase(key, &context, size, reinterpret_cast<uint8_t*>(words.data()),
                              &size) != DB_OK)
        return std::nullopt;
    return words;
}

// The items of an item-list answer: the first word of each five-word record.
std::vector<int32_t> Items(uint32_t key, const std::map<uint32_t, int32_t>& set) {
    std::vector<int32_t> items;
    if (const auto words = Ask(key, set))
        for (size_t i = 0; i + 5 <= words->size(); i += 5) items.push_back((*words)[i]);
    return items;
}

// ---- the file ------------------------------------------------------------

class ExportedPpd : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        path_ = new fs::path(fs::temp_directory_path() /
                             ("kvz_export_" + std::to_string(getpid()) + ".ppd"));
        const auto [status, text] =
            Capture(std::string(KVZQ_EXECUTABLE) + " export ppd -o '" + path_->string() + "'");
        ASSERT_EQ(status, 0) << text;
        ppd_ = ppdOpenFile(path_->c_str());
    }
    static void TearDownTestSuite() {
        if (ppd_ != nullptr) ppdClose(ppd_);
        fs::remove(*path_);
        delete path_;
    }
    void SetUp() override {
        ASSERT_NE(ppd_, nullptr) << "libcups cannot read " << *path_ << ": "
                                 << ppdErrorString(ppdLastError(nullptr));
    }

    // The page size that the file's comment line names for a paper size in a
    // margin mode ("*% paper_size 9 (A4), margins 5 (borderless)" after it).
    static std::map<std::pair<int32_t, int32_t>, std::string> PageSizeNames() {
        std::map<std::pair<int32_t, int32_t>, std::string> names;
        std::istringstream lines(Slurp(*path_));
        const std::regex size(R"(^\*PageSize ([^/:]+)[/:])");
        const std::regex comment(R"(^\*% paper_size (-?\d+) \(.*\), margins (-?\d+))");
        std::string line, last;
        std::smatch m;
        while (std::getline(lines, line)) {
            if (std::regex_search(line, m, size)) last = m[1];
            if (std::regex_search(line, m, comment) && !last.empty())
                names[{std::stoi(m[1]), std::stoi(m[2])}] = std::exchange(last, "");
        }
        return names;
    }

    static fs::path* path_;
    static ppd_file_t* ppd_;
};
fs::path* ExportedPpd::path_ = nullptr;
ppd_file_t* ExportedPpd::ppd_ = nullptr;

void ExpectCupstestppdPasses(const fs::path& ppd) {
    ASSERT_TRUE(Installed("cupstestppd"))
        << "cupstestppd is not installed (package cups-client): run scripts/install-deps";
    const auto [status, report] = Capture("cupstestppd -v '" + ppd.string() + "'");
    EXPECT_EQ(status, 0) << report;
    EXPECT_EQ(report.find("FAIL"), std::string::npos) << report;
    EXPECT_EQ(report.find("WARN"), std::string::npos) << report;
    EXPECT_NE(report.find("NO ERRORS FOUND"), std::string::npos) << report;
}

TEST_F(ExportedPpd, CupstestppdPassesItWithoutAWarning) { ExpectCupstestppdPasses(*path_); }

// Sizes of kinds that the model's list lacks are named so that cupstestppd
// takes them too: a size that is no standard one, fed long edge first, by
// its lengths short edge first with "Rotated" (its borderless variant with
// ".Transverse"), and one of whole quarters of an inch by its inches.
TEST(ExportedPpdNames, SizesOfOtherKindsPassCupstestppdToo) {
    const fs::path ppd =
        fs::temp_directory_path() / ("kvz_export_other_" + std::to_string(getpid()) + ".ppd");
    const auto [status, text] =
        Capture(std::string(KVZQ_EXECUTABLE) + " export ppd --data '" + KVZ_EXPORT_FIXTURES +
                "/other_sizes' -o '" + ppd.string() + "'");
    ASSERT_EQ(status, 0) << text;
    ExpectCupstestppdPasses(ppd);
    ppd_file_t* file = ppdOpenFile(ppd.c_str());
    ASSERT_NE(file, nullptr);
    std::vector<std::string> names;
    for (int i = 0; i < file->num_sizes; ++i) names.push_back(file->sizes[i].name);
    EXPECT_EQ(names, (std::vector<std::string>{"120x250mmRotated", "120x250mm.Transverse", "9x12.5",
                                               "9x12.5.Borderless"}));
    ppdClose(file);
    fs::remove(ppd);
}

// Every paper size of the library's list that has a printable area, in the
// default margin mode and in each mode that prints another area, is a page
// size of the file; the file has no other.
TEST_F(ExportedPpd, LibcupsAnswersTheLibrarysSheetsAndAreas) {
    const auto names = PageSizeNames();
    const uint32_t paper = Setting("paper_size"), margins = Setting("margins");
    std::vector<int32_t> modes{0};
    for (const kvzq::ValueMeta& v : Names().Setting("drv", "margins")->values)
        modes.push_back(v.value);
    size_t checked = 0;
    const std::vector<int32_t> listed = Items(Key("paper_sizes"), {});
    ASSERT_FALSE(listed.empty());
    for (const int32_t size : listed) {
        const auto sheet = Ask(Key("sheet_size"), {{paper, size}});
        std::optional<std::vector<int32_t>> plainArea, plainOffset;
        for (const int32_t mode : modes) {
            SCOPED_TRACE("paper_size " + std::to_string(size) + ", margins " +
                         std::to_string(mode));
            const auto area = Ask(Key("printable_area"), {{paper, size}, {margins, mode}});
            const auto offset = Ask(Key("printable_offset"), {{paper, size}, {margins, mode}});
            if (!sheet || !area || !offset) {
                EXPECT_EQ(names.count({size, mode}), 0u);
                continue;
            }
            if (mode == 0) {
                plainArea = area;
                plainOffset = offset;
            } else if (area == plainArea && offset == plainOffset) {
                EXPECT_EQ(names.count({size, mode}), 0u) << "a variant that prints no other area";
                continue;
            }
            ASSERT_EQ(names.count({size, mode}), 1u);
            const std::string& name = names.at({size, mode});
            ppd_size_t* s = ppdPageSize(ppd_, name.c_str());
            ASSERT_NE(s, nullptr) << name;
            const int32_t width = (*sheet)[0], length = (*sheet)[1];
            const int32_t top = (*offset)[0], left = (*offset)[1];
            const int32_t areaWidth = (*area)[0], areaLength = (*area)[1];
            EXPECT_NEAR(s->width, Points(width), kNearest + kFloat) << name;
            EXPECT_NEAR(s->length, Points(length), kNearest + kFloat) << name;
            // Each edge inside the library's area by less than 0.01 pt:
            // PostScript counts from the bottom left corner.
            const double edges[4][2] = {
                {s->left, Points(left)},
                {s->bottom, Points(length - top - areaLength)},
                {-s->right, -Points(left + areaWidth)},
                {-s->top, -Points(length - top)},
            };
            for (const auto& [file, library] : edges) {
                EXPECT_GE(file, library - kFloat) << name << ": outside the library's area";
                EXPECT_LE(file, library + kInward + kFloat) << name;
            }
            ++checked;
        }
    }
    EXPECT_EQ(checked, names.size());
    // Every page size but the user-defined one is a size of the library.
    EXPECT_EQ(static_cast<size_t>(ppd_->num_sizes), names.size() + (ppd_->variable_sizes ? 1 : 0));
}

// The user-defined size runs from the smallest to the largest sheet, and its
// margins hold at least what the library leaves for every width along the
// shortest and longest sheet and every length along the narrowest and
// widest: each margin within 0.01 pt above its largest.
TEST_F(ExportedPpd, TheUserDefinedSizeKeepsTheLibrarysLimitsAndMargins) {
    ASSERT_TRUE(ppd_->variable_sizes);
    const auto low = Ask(Key("smallest_sheet"), {}), high = Ask(Key("largest_sheet"), {});
    ASSERT_TRUE(low && high);
    EXPECT_NEAR(ppd_->custom_min[0], Points((*low)[0]), kNearest + kFloat);
    EXPECT_NEAR(ppd_->custom_min[1], Points((*low)[1]), kNearest + kFloat);
    EXPECT_NEAR(ppd_->custom_max[0], Points((*high)[0]), kNearest + kFloat);
    EXPECT_NEAR(ppd_->custom_max[1], Points((*high)[1]), kNearest + kFloat);

    const uint32_t paper = Setting("paper_size");
    const int32_t custom =
        kvzq::ValueByName(*Names().Setting("drv", "paper_size"), "user_defined")->value;
    const uint32_t w = Setting("custom_area_width"), l = Setting("custom_area_length");
    // left, bottom, right, top, as HWMargins orders them
    double largest[4] = {0, 0, 0, 0};
    auto note = [&](int32_t width, int32_t length) {
        const auto a = Ask(Key("custom_print_area"), {{paper, custom}, {w, width}, {l, length}});
        ASSERT_TRUE(a && a->size() == 4);
        const int32_t m[4] = {(*a)[0], length - (*a)[2] - (*a)[3], width - (*a)[0] - (*a)[1],
                              (*a)[2]};
        for (int i = 0; i < 4; ++i) largest[i] = std::max(largest[i], Points(m[i]));
    };
    for (int32_t width = (*low)[0]; width <= (*high)[0]; ++width) {
        note(width, (*low)[1]);
        note(width, (*high)[1]);
    }
    for (int32_t length = (*low)[1]; length <= (*high)[1]; ++length) {
        note((*low)[0], length);
        note((*high)[0], length);
    }
    for (int i = 0; i < 4; ++i) {
        EXPECT_GE(ppd_->custom_margins[i], largest[i] - kFloat) << "margin " << i;
        EXPECT_LE(ppd_->custom_margins[i], largest[i] + kInward + kFloat) << "margin " << i;
    }
    // libcups lays those margins on a user-defined sheet.
    ppd_size_t* s = ppdPageSize(ppd_, "Custom.200x300mm");
    ASSERT_NE(s, nullptr);
    EXPECT_NEAR(s->width, Points(20000), kFloat);
    EXPECT_NEAR(s->length, Points(30000), kFloat);
    EXPECT_NEAR(s->left, ppd_->custom_margins[0], kFloat);
    EXPECT_NEAR(s->bottom, ppd_->custom_margins[1], kFloat);
    EXPECT_NEAR(s->width - s->right, ppd_->custom_margins[2], kFloat);
    EXPECT_NEAR(s->length - s->top, ppd_->custom_margins[3], kFloat);
}

// The choices of an option, by what their code says.
std::vector<std::string> Codes(ppd_option_t* option) {
    std::vector<std::string> codes;
    for (int i = 0; option != nullptr && i < option->num_choices; ++i)
        codes.push_back(option->choices[i].code != nullptr ? option->choices[i].code : "");
    return codes;
}

// The media of every ink set and colour mode, the resolutions of every
// print mode they allow, the qualities and the paper sources are the
// options' choices, each labelled as the model labels it.
TEST_F(ExportedPpd, TheOptionsCarryTheModelsChoices) {
    const uint32_t ink = Setting("ink_set"), colour = Setting("colour_mode"),
                   media = Setting("media"), quality = Setting("quality"),
                   direction = Setting("print_direction");
    std::vector<int32_t> allMedia;
    std::set<int32_t> qualities;
    std::set<std::pair<int32_t, int32_t>> resolutions;
    for (const int32_t i : Items(Key("ink_set_list"), {})) {
        for (const kvzq::ValueMeta& c : Names().Setting("drv", "colour_mode")->values) {
            for (const int32_t m : Items(Key("media_list"), {{ink, i}, {colour, c.value}})) {
                if (std::find(allMedia.begin(), allMedia.end(), m) == allMedia.end())
                    allMedia.push_back(m);
                const std::map<uint32_t, int32_t> at{{ink, i}, {colour, c.value}, {media, m}};
                for (const int32_t q : Items(Key("quality_list"), at)) {
                    qualities.insert(q);
                    auto withQuality = at;
                    withQuality[quality] = q;
                    for (const int32_t d : Items(Key("direction_list"), withQuality)) {
                        auto full = withQuality;
                        full[direction] = d;
                        if (const auto r = Ask(Key("resolution"), full))
                            resolutions.insert({(*r)[0], (*r)[1]});
                    }
                }
            }
        }
    }
    ASSERT_FALSE(allMedia.empty());
    ASSERT_FALSE(resolutions.empty());

    std::vector<std::string> mediaCodes;
    for (const int32_t m : allMedia)
        mediaCodes.push_back("/cupsMediaType " + std::to_string(m) + ">>setpagedevice");
    std::vector<std::string> codes = Codes(ppdFindOption(ppd_, "MediaType"));
    ASSERT_EQ(codes.size(), mediaCodes.size());
    for (size_t i = 0; i < codes.size(); ++i)
        EXPECT_NE(codes[i].find(mediaCodes[i]), std::string::npos) << codes[i];

    std::set<std::pair<int32_t, int32_t>> fileResolutions;
    for (const std::string& code : Codes(ppdFindOption(ppd_, "Resolution"))) {
        int x = 0, y = 0;
        ASSERT_EQ(std::sscanf(code.c_str(), "<</HWResolution[%d %d]", &x, &y), 2) << code;
        fileResolutions.insert({x, y});
    }
    EXPECT_EQ(fileResolutions, resolutions);

    ppd_option_t* q = ppdFindOption(ppd_, "Quality");
    ASSERT_NE(q, nullptr);
    ASSERT_EQ(static_cast<size_t>(q->num_choices), qualities.size());
    for (int i = 0; i < q->num_choices; ++i) {
        const kvzq::ValueMeta* v =
            kvzq::ValueByName(*Names().Setting("drv", "quality"), q->choices[i].choice);
        ASSERT_NE(v, nullptr) << q->choices[i].choice;
        EXPECT_EQ(qualities.count(v->value), 1u);
        EXPECT_EQ(std::string(q->choices[i].text), v->label);
    }

    std::set<int32_t> sources;
    std::vector<int32_t> modes{0};
    for (const kvzq::ValueMeta& v : Names().Setting("drv", "margins")->values)
        modes.push_back(v.value);
    for (const int32_t m : allMedia)
        for (const int32_t mode : modes)
            for (const int32_t s :
                 Items(Key("paper_source_list"), {{media, m}, {Setting("margins"), mode}}))
                sources.insert(s);
    codes = Codes(ppdFindOption(ppd_, "InputSlot"));
    ASSERT_EQ(codes.size(), sources.size());
    for (const int32_t s : sources)
        EXPECT_NE(std::find(codes.begin(), codes.end(),
                            "<</MediaPosition " + std::to_string(s) + ">>setpagedevice"),
                  codes.end());

    ppd_option_t* c = ppdFindOption(ppd_, "ColorModel");
    ASSERT_NE(c, nullptr);
    EXPECT_NE(ppdFindChoice(c, "RGB"), nullptr);
    EXPECT_NE(ppdFindChoice(c, "Gray"), nullptr);
    // The defaults that the model's defaults name.
    std::map<uint32_t, int32_t> defaults;
    const auto pairs = Ask(Key("setting_defaults"), {});
    ASSERT_TRUE(pairs);
    for (size_t i = 0; i + 2 <= pairs->size(); i += 2)
        defaults[static_cast<uint32_t>((*pairs)[i])] = (*pairs)[i + 1];
    ASSERT_TRUE(defaults.count(media) && defaults.count(quality));
    ppd_option_t* m = ppdFindOption(ppd_, "MediaType");
    EXPECT_NE(std::string(ppdFindChoice(m, m->defchoice)->code)
                  .find("/cupsMediaType " + std::to_string(defaults[media]) + ">>"),
              std::string::npos);
    EXPECT_EQ(std::string(q->defchoice),
              kvzq::ValueByNumber(*Names().Setting("drv", "quality"), defaults[quality])->name);
}

}  // namespace
