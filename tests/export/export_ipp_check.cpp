// SPDX-License-Identifier: MIT
// export_ipp_check - reads what ipptool reported of an IPP printer that
// serves the exported attributes (ipp_check.sh starts one) and checks it
// against the library, asked through its exports:
//
//   export_ipp_check attributes FILE   the report of get-printer-attributes.test
//                                      (ipptool -tv): every paper size in every
//                                      margin mode that the library prints is one
//                                      media-col-database entry whose media-size
//                                      and four margins are the library's, to the
//                                      hundredth of a millimetre; the user-defined
//                                      size's entries cover its span and hold the
//                                      largest margins the library gives there; the
//                                      media, sources, resolutions and colour modes
//                                      are the library's; the printer is one the
//                                      model names
//   export_ipp_check everywhere FILE   the report of ipp-everywhere.test (ipptool
//                                      -t -I): every check fails only where it asks
//                                      for what the model does not describe (the
//                                      list below, with docs/export.md)
//
// Exit status 0 when everything holds, 1 otherwise (each fault on a line).
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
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

// Both checks go on after a fault so that one run lists them all. This counter is raised only in
// Fault, and the exit status depends on it still being zero at the end.
int faults = 0;

void Fault(const std::string& what) {
    std::cout << "FAULT: " << what << "\n";
    ++faults;
}

// ---- the library ----------------------------------------------------------

const kvzq::Metadata& Names() { return kvzq::Metadata::Builtin(); }
// Turns a drv setting name into its index in the settings array. The lookup result is dereferenced
// at once, here and in Key, so the metadata must know each name passed in.
uint32_t Setting(const char* name) { return Names().Setting("drv", name)->index; }
uint32_t Key(const char* name) { return Names().Key("drv", name)->key; }

// Asks in two steps: a call with no buffer must answer DB_MORE_DATA and give the size in bytes,
// then a second call fills a buffer of that size. A different status in either step yields
// nullopt, so callers can't tell one failure from another. Indexes in set must lie below count and
// those in strings below 5, as neither is checked.
std::optional<std::vector<int32_t>> Ask(KvzAccessFunction access, uint32_t key, size_t count,
                                        const std::map<uint32_t, int32_t>& set,
                                        const std::map<uint32_t, std::string>& strings = {}) {
    std::vector<int32_t> settings(count, 0);
    for (const auto& [index, value] : set) settings[index] = value;
    std::vector<const char*> texts(5, "");
    for (const auto& [index, text] : strings) texts[index] = text.c_str();
    // The context only points at settings and texts, and texts at the strings of the caller's map,
    // so all of them have to live until the second call returns.
    const AccessContext context{
        nullptr, 0, texts.size(), texts.data(), settings.size(), settings.data(), nullptr};
    uint32_t size = 0;
    if (access(key, &context, 0, nullptr, &size) != DB_MORE_DATA) return std::nullopt;
    // The size counts bytes and must be a multiple of four: 20 bytes make 5 words.
    std::vector<int32_t> words(size / 4);
    if (access(key, &context, size, reinterpret_cast<uint8_t*>(words.data()), &size) != DB_OK)
        return std::nullopt;
    return words;
}
// The drv context has 106 settings. Those not named in set stay 0.
std::optional<std::vector<int32_t>> Drv(uint32_t key, const std::map<uint32_t, int32_t>& set) {
    return Ask(KVZ_AccessDrvDataBase, key, 106, set);
}
// A list answer is made of records of five words, the first being the item's value. The bound
// skips an incomplete record at the end: 12 words give the items at 0 and 5. A key that doesn't
// answer gives an empty list, so loops over it do nothing.
std::vector<int32_t> Items(uint32_t key, const std::map<uint32_t, int32_t>& set) {
    std::vector<int32_t> items;
    if (const auto words = Drv(key, set))
        for (size_t i = 0; i + 5 <= words->size(); i += 5) items.push_back((*words)[i]);
    return items;
}

// ---- ipptool's report --------------------------------------------------------

std::string Slurp(const std::string& path) {
    // A file that can't be opened reads as empty text. Both checks then report faults, since the
    // attributes or tests they require are absent.
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The attributes of the report, "name (syntax) = value" one to a line; the
// printer's follow the request's, so the last of a name is the printer's.
std::map<std::string, std::string> Attributes(const std::string& report) {
    // The syntax in parentheses is matched but dropped. Lines of another form, such as headings
    // without an indent, are passed over.
    std::map<std::string, std::string> attributes;
    std::istringstream lines(report);
    const std::regex attribute(R"(^\s+([a-z0-9-]+) \(([^)]*)\) = (.*)$)");
    std::string line;
    std::smatch m;
    while (std::getline(lines, line))
        if (std::regex_match(line, m, attribute)) attributes[m[1]] = m[3];
    return attributes;
}

// Splits text at the separator where no brace is open.
std::vector<std::string> SplitTop(const std::string& text, char separator) {
    // Braces stay in the parts, so a nested collection can be split again later: "x=1 y={a=2 b=3}"
    // split at the space gives "x=1" and "y={a=2 b=3}". An empty part between two separators is
    // kept, one at the end is dropped: "a,,b" gives three parts, "a," gives one.
    std::vector<std::string> parts;
    int depth = 0;
    std::string part;
    for (char c : text) {
        if (c == '{') ++depth;
        if (c == '}') --depth;
        if (c == separator && depth == 0) {
            parts.push_back(part);
            part.clear();
        } else {
            part.push_back(c);
        }
    }
    if (!part.empty()) parts.push_back(part);
    return parts;
}

// A collection as ipptool writes it: {name=value name={...} ...}.
struct Collection {
    // Plain values and nested collections are kept apart, so a lookup has to go to the right map:
    // media-size is found in members, a margin in values.
    std::map<std::string, std::string> values;
    std::map<std::string, Collection> members;
};

// Strips the outer braces, splits at the spaces outside inner ones and calls itself for each value
// that opens with a brace. "{media-size={x-dimension=21000 y-dimension=29700}
// media-top-margin=300}" ends with "21000" under members "media-size", values "x-dimension", and
// "300" under values "media-top-margin".
Collection ParseCollection(std::string text) {
    Collection c;
    if (text.size() >= 2 && text.front() == '{' && text.back() == '}')
        text = text.substr(1, text.size() - 2);
    for (const std::string& item : SplitTop(text, ' ')) {
        // The first equals sign belongs to the outer name, even where the value is a collection
        // with more of them. Items without one, such as the empty parts that doubled spaces leave,
        // are skipped.
        const size_t eq = item.find('=');
        if (eq == std::string::npos) continue;
        const std::string name = item.substr(0, eq), value = item.substr(eq + 1);
        if (!value.empty() && value.front() == '{')
            c.members[name] = ParseCollection(value);
        else
            c.values[name] = value;
    }
    return c;
}

// As a set, the values compare without regard to order or repeats.
std::set<std::string> ValueSet(const std::string& text) {
    std::set<std::string> values;
    for (const std::string& v : SplitTop(text, ',')) values.insert(v);
    return values;
}

// An integer or a range "low-high".
std::pair<int32_t, int32_t> Span(const std::string& text) {
    // "10000-20000" reads as two numbers and gives {10000, 20000}; "21000" reads as one and gives
    // {21000, 21000}. Equal ends are how later code tells a fixed size from a range. The text must
    // begin with a number, since std::stoi throws otherwise.
    int low = 0, high = 0;
    if (std::sscanf(text.c_str(), "%d-%d", &low, &high) == 2) return {low, high};
    low = std::stoi(text);
    return {low, low};
}

// Distances from the sheet's edges in hundredths of a millimetre. The defaulted comparison wants
// all four sides equal, with no tolerance.
struct Margins {
    int32_t left, right, top, bottom;
    bool operator==(const Margins&) const = default;
};

std::string Text(const Margins& m) {
    return "left " + std::to_string(m.left) + ", right " + std::to_string(m.right) + ", top " +
           std::to_string(m.top) + ", bottom " + std::to_string(m.bottom);
}

// One media-col-database entry. A fixed size has equal ends in both x and y. Once matched is set,
// the entry can't answer for a second size, and fixed entries left unmatched are reported.
struct Entry {
    std::pair<int32_t, int32_t> x, y;
    std::string name;
    Margins margins;
    bool matched = false;
};

// ---- get-printer-attributes ------------------------------------------------------

int CheckAttributes(const std::string& path) {
    const auto attributes = Attributes(Slurp(path));
    // Gives an empty string for a missing attribute, so the caller can carry on with an empty set
    // of values. Each request for a missing name counts as a fault, so asking twice counts two.
    auto require = [&](const char* name) -> const std::string& {
        static const std::string none;
        const auto it = attributes.find(name);
        if (it == attributes.end()) {
            Fault(std::string("the printer does not announce ") + name);
            return none;
        }
        return it->second;
    };
    std::vector<Entry> entries;
    for (const std::string& text : SplitTop(require("media-col-database"), ',')) {
        const Collection c = ParseCollection(text);
        // Without its two dimensions an entry can't be compared and is left out. One that lacks a
        // margin is reported but kept, with -1 on that side.
        Entry e{};
        const auto size = c.members.find("media-size");
        if (size == c.members.end() || !size->second.values.count("x-dimension") ||
            !size->second.values.count("y-dimension")) {
            Fault("a media-col-database entry without a media-size: " + text);
            continue;
        }
        e.x = Span(size->second.values.at("x-dimension"));
        e.y = Span(size->second.values.at("y-dimension"));
        e.name = c.values.count("media-size-name") ? c.values.at("media-size-name") : "";
        for (const char* side : {"left", "right", "top", "bottom"})
            if (!c.values.count(std::string("media-") + side + "-margin"))
                Fault("a media-col-database entry without its " + std::string(side) +
                      " margin: " + text);
        auto margin = [&](const char* side) {
            const auto it = c.values.find(std::string("media-") + side + "-margin");
            return it == c.values.end() ? -1 : std::stoi(it->second);
        };
        e.margins = {margin("left"), margin("right"), margin("top"), margin("bottom")};
        entries.push_back(e);
    }
    const std::set<std::string> media = ValueSet(require("media-supported"));

    // Every paper size in every margin mode that prints an area of its own.
    const uint32_t paper = Setting("paper_size"), margins = Setting("margins");
    // Mode 0 has to come first, because the loop below compares the margins of the other modes
    // with it.
    std::vector<int32_t> modes{0};
    for (const kvzq::ValueMeta& v : Names().Setting("drv", "margins")->values)
        modes.push_back(v.value);
    size_t variants = 0;
    for (const int32_t size : Items(Key("paper_sizes"), {})) {
        const auto sheet = Drv(Key("sheet_size"), {{paper, size}});
        // Margins of this size in mode 0. It stays empty if the library gives no answer there, and
        // then every other mode that answers counts as a variant.
        std::optional<Margins> plain;
        for (const int32_t mode : modes) {
            const auto area = Drv(Key("printable_area"), {{paper, size}, {margins, mode}});
            const auto offset = Drv(Key("printable_offset"), {{paper, size}, {margins, mode}});
            // A combination the library doesn't answer is not expected in the report either.
            if (!sheet || !area || !offset) continue;
            const int32_t w = (*sheet)[0], l = (*sheet)[1];
            // The offset holds top before left, while the sheet and the area hold width before
            // length. With a sheet of 21000 x 29700, an offset of {300, 340} and an area of
            // {20320, 29100}, left is 340, right 21000 - 340 - 20320 = 340, top 300 and bottom
            // 29700 - 300 - 29100 = 300.
            const Margins m{(*offset)[1], w - (*offset)[1] - (*area)[0], (*offset)[0],
                            l - (*offset)[0] - (*area)[1]};
            if (mode == 0) plain = m;
            // A mode that changes nothing against mode 0 has no entry of its own, so asking for
            // one would report a false fault.
            if (mode != 0 && plain && *plain == m) continue;
            ++variants;
            const std::string what = "paper_size " + std::to_string(size) + " in margins " +
                                     std::to_string(mode) + " (" + std::to_string(w) + " x " +
                                     std::to_string(l) + ", " + Text(m) + ")";
            // Taking only unmatched entries means that two library sizes with equal dimensions and
            // margins need two entries.
            auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) {
                return !e.matched && e.x == std::pair{w, w} && e.y == std::pair{l, l} &&
                       e.margins == m;
            });
            if (it == entries.end()) {
                Fault("no media-col-database entry for " + what);
                continue;
            }
            it->matched = true;
            if (!media.count(it->name))
                Fault("the entry of " + what + " is named " + it->name +
                      ", which media-supported lacks");
        }
    }
    // The reverse direction: a fixed entry that no library size claimed is a fault. Ranges are
    // left to the user-defined check below.
    for (const Entry& e : entries)
        if (!e.matched && e.x.first == e.x.second && e.y.first == e.y.second)
            Fault("a media-col-database entry of no size of the library: " + e.name + " " +
                  std::to_string(e.x.first) + " x " + std::to_string(e.y.first));

    // The user-defined size: along every edge of its span each width and
    // length lies in one entry, whose margins are the largest there.
    const auto low = Drv(Key("smallest_sheet"), {}), high = Drv(Key("largest_sheet"), {});
    const int32_t custom =
        kvzq::ValueByName(*Names().Setting("drv", "paper_size"), "user_defined")->value;
    // An entry is a range as soon as one of its dimensions is. The pointers go into entries, which
    // must not grow from here on.
    std::vector<Entry*> ranges;
    for (Entry& e : entries)
        if (e.x.first != e.x.second || e.y.first != e.y.second) ranges.push_back(&e);
    if (!low || !high || ranges.empty()) {
        Fault("no user-defined size among the entries, or the library has no limits for it");
    } else {
        // For each range, the largest margin seen on each side among the sheets that fall in it,
        // filled by note.
        std::map<Entry*, Margins> largest;
        size_t points = 0;
        auto note = [&](int32_t w, int32_t l) {
            const auto a = Drv(Key("custom_print_area"), {{paper, custom},
                                                          {Setting("custom_area_width"), w},
                                                          {Setting("custom_area_length"), l}});
            if (!a || a->size() != 4) {
                Fault("the library gives no print area of a user-defined " + std::to_string(w) +
                      " x " + std::to_string(l));
                return;
            }
            // The answer holds left, width, top and length of the area. A 10000 x 15000 sheet with
            // {300, 9400, 500, 14000} has margins left 300, right 10000 - 300 - 9400 = 300, top
            // 500 and bottom 15000 - 500 - 14000 = 500.
            const Margins m{(*a)[0], w - (*a)[0] - (*a)[1], (*a)[2], l - (*a)[2] - (*a)[3]};
            std::vector<Entry*> in;
            for (Entry* e : ranges)
                if (w >= e->x.first && w <= e->x.second && l >= e->y.first && l <= e->y.second)
                    in.push_back(e);
            // Both ends of a range count as inside, so neighbouring entries must not share one:
            // with 100-200 and 200-300, a width of 200 lies in two entries and is a fault.
            if (in.size() != 1) {
                Fault("a user-defined " + std::to_string(w) + " x " + std::to_string(l) +
                      " lies in " + std::to_string(in.size()) + " entries");
                return;
            }
            // try_emplace stores m for the first sheet of an entry and leaves the stored margins
            // alone after that. The maximum is taken side by side, so the four values may come
            // from different sheets.
            Margins& big = largest.try_emplace(in[0], m).first->second;
            big = {std::max(big.left, m.left), std::max(big.right, m.right),
                   std::max(big.top, m.top), std::max(big.bottom, m.bottom)};
            ++points;
        };
        // Walks the four edges in steps of one unit. The corners belong to both loops and count
        // twice in points: 3 widths and 4 lengths make 14 points for 10 different sheets.
        for (int32_t w = (*low)[0]; w <= (*high)[0]; ++w) {
            note(w, (*low)[1]);
            note(w, (*high)[1]);
        }
        for (int32_t l = (*low)[1]; l <= (*high)[1]; ++l) {
            note((*low)[0], l);
            note((*high)[0], l);
        }
        // The margins must be equal, so an entry that announces more than the library needs is a
        // fault as well. The test with count comes first because largest[e] would otherwise add an
        // entry of zeros.
        for (Entry* e : ranges)
            if (!largest.count(e))
                Fault("a user-defined entry that no edge of the span reaches");
            else if (!(largest[e] == e->margins))
                Fault("a user-defined entry " + std::to_string(e->x.first) + "-" +
                      std::to_string(e->x.second) + " x " + std::to_string(e->y.first) + "-" +
                      std::to_string(e->y.second) + " has " + Text(e->margins) +
                      "; the library's largest there are " + Text(largest[e]));
        std::cout << "user-defined size: " << ranges.size() << " entries, " << points
                  << " sheets along the edges of its span\n";
        bool minimum = false, maximum = false;
        for (const std::string& name : media) {
            minimum = minimum || name.rfind("custom_min_", 0) == 0;
            maximum = maximum || name.rfind("custom_max_", 0) == 0;
        }
        if (!minimum || !maximum) Fault("media-supported lacks custom_min_ or custom_max_");
    }

    // The choices: media, sources, resolutions and colour modes of every ink
    // set, colour mode, medium, quality and direction.
    const uint32_t ink = Setting("ink_set"), colour = Setting("colour_mode"),
                   medium = Setting("media"), quality = Setting("quality"),
                   direction = Setting("print_direction");
    // Each list is asked with the choices of the loops around it set, since its answer may depend
    // on them. A list without an answer ends that branch and adds nothing.
    std::set<int32_t> allMedia, sources;
    std::set<std::string> resolutions;
    for (const int32_t i : Items(Key("ink_set_list"), {}))
        for (const kvzq::ValueMeta& c : Names().Setting("drv", "colour_mode")->values)
            for (const int32_t m : Items(Key("media_list"), {{ink, i}, {colour, c.value}})) {
                allMedia.insert(m);
                for (const int32_t mode : modes)
                    for (const int32_t s :
                         Items(Key("paper_source_list"), {{medium, m}, {margins, mode}}))
                        sources.insert(s);
                // The choices shared by all qualities stay constant. Each quality gets a fresh
                // copy, so no direction from the quality before it is set when direction_list is
                // asked.
                const std::map<uint32_t, int32_t> at{{ink, i}, {colour, c.value}, {medium, m}};
                for (const int32_t q : Items(Key("quality_list"), at)) {
                    auto full = at;
                    full[quality] = q;
                    for (const int32_t d : Items(Key("direction_list"), full)) {
                        full[direction] = d;
                        // Written in the report's form so that the sets can be compared as text:
                        // 600 and 600 give "600dpi", 600 and 1200 give "600x1200dpi". A mode
                        // without a resolution is skipped.
                        if (const auto r = Drv(Key("resolution"), full))
                            resolutions.insert((*r)[0] == (*r)[1]
                                                   ? std::to_string((*r)[0]) + "dpi"
                                                   : std::to_string((*r)[0]) + "x" +
                                                         std::to_string((*r)[1]) + "dpi");
                    }
                }
            }
    // For media and sources only the number of different values is compared, as the report holds
    // keywords and the library numbers. The resolutions below are compared value by value.
    if (ValueSet(require("media-type-supported")).size() != allMedia.size())
        Fault("media-type-supported does not hold the library's " +
              std::to_string(allMedia.size()) + " media");
    if (ValueSet(require("media-source-supported")).size() != sources.size())
        Fault("media-source-supported does not hold the library's " +
              std::to_string(sources.size()) + " paper sources");
    if (ValueSet(require("printer-resolution-supported")) != resolutions)
        Fault("printer-resolution-supported is " + require("printer-resolution-supported") +
              ", not the resolutions of the library's print modes");
    if (ValueSet(require("pwg-raster-document-resolution-supported")) != resolutions)
        Fault("pwg-raster-document-resolution-supported is not the library's resolutions");
    if (ValueSet(require("print-color-mode-supported")) !=
        std::set<std::string>{"color", "monochrome"})
        Fault("print-color-mode-supported is not color and monochrome");
    // The three names are a limit, not a requirement: a printer that announces only some of them
    // passes here.
    const std::set<std::string> qualities = ValueSet(require("print-quality-supported"));
    for (const std::string& q : qualities)
        if (q != "draft" && q != "normal" && q != "high")
            Fault("print-quality-supported holds " + q);

    // The printer is one that the language monitor serves.
    const std::string model = require("printer-make-and-model");
    // The announced name goes in as a string of the lm context, with its 14 settings at 0. Only an
    // answer of exactly one word with the value 1 counts as known.
    const auto known = Ask(KVZ_AccessLMDataBase, Names().Key("lm", "known_model")->key, 14, {},
                           {{Names().String("lm", "model_name")->index, model}});
    if (!known || known->size() != 1 || (*known)[0] != 1)
        Fault("printer-make-and-model '" + model + "' is no model that the model names");

    // The default is one of the entries.
    const std::string byDefault = require("media-default");
    if (!media.count(byDefault)) Fault("media-default " + byDefault + " is not supported");

    // The entry count includes the user-defined ranges, so it may be higher than the number of
    // variants.
    std::cout << variants << " paper sizes and margin modes, " << entries.size()
              << " media-col-database entries: "
              << (faults == 0 ? "each as the library answers" : "faults above") << "\n";
    return faults == 0 ? 0 : 1;
}

// ---- ipp-everywhere.test -----------------------------------------------------------

// What the printer-description checks of ipp-everywhere.test ask for that
// the model does not describe, and why (docs/export.md lists the same).
constexpr const char* kServer = "the job processing of the IPP server (ippeveprinter)";
constexpr const char* kDevice = "a feature the model has no setting or key for";
constexpr const char* kState = "the printer's state, not its description";
// CheckEverywhere looks up each attribute of a failed description check here. A listed name is
// printed under its reason and passes, while an unlisted one is a fault, so adding a name switches
// off the check for that attribute.
const std::map<std::string, const char*> kOutsideModel = {
    {"copies-default", kServer},
    {"copies-supported", kServer},
    {"orientation-requested-default", kServer},
    {"orientation-requested-supported", kServer},
    {"document-format-supported", kServer},
    {"overrides-supported", kServer},
    {"page-ranges-supported", kServer},
    {"print-content-optimize-default", kServer},
    {"print-content-optimize-supported", kServer},
    {"print-rendering-intent-default", kServer},
    {"print-rendering-intent-supported", kServer},
    {"finishings-default", kDevice},
    {"finishings-supported", kDevice},
    {"output-bin-default", kDevice},
    {"output-bin-supported", kDevice},
    {"sides-default", kDevice},
    {"sides-supported", kDevice},
    {"pages-per-minute", kDevice},
    {"pages-per-minute-color", kDevice},
    {"pwg-raster-document-sheet-back", kDevice},
    {"media-ready", kState},
    {"media-col-ready", kState},
    {"printer-supply", kState},
    {"printer-supply-description", kState},
};

// The tests whose requests are jobs: they check how the server handles
// them, whichever attributes it announces.
bool IsJobTest(const std::string& name) {
    // The names are sought anywhere in the test's name. The space in "Print " keeps it from
    // matching "Printer", which would turn the printer-description tests into job tests.
    for (const char* op : {"Print-Job", "Validate-Job", "Create-Job", "Send-Document", "Send-URI",
                           "Print-URI", "Cancel-Job", "Get-Jobs", "Get-Job-Attributes", "Print "})
        if (name.find(op) != std::string::npos) return true;
    return false;
}

bool IsDescriptionTest(const std::string& name) {
    return name.find("Required Printer Description Attributes") != std::string::npos ||
           name.find("Required Operations and Attributes") != std::string::npos;
}

// Reads the report line by line and remembers the last result line in test and verdict, because
// the EXPECTED lines after it don't name their test. Failed job tests are only listed; other
// failures are sorted by what they ask for.
int CheckEverywhere(const std::string& path) {
    std::istringstream lines(Slurp(path));
    // The lazy group leaves the padding before the bracket out of the name. A result is indented
    // by four spaces and its details by eight, which keeps the two patterns apart.
    const std::regex result(R"(^    (.*?)\s*\[(PASS|FAIL|SKIP)\]$)");
    const std::regex expected(R"(^        EXPECTED: ([A-Za-z0-9-]+))");
    std::string line, test, verdict;
    std::smatch m;
    std::map<std::string, int> counts;
    std::set<std::string> description;
    std::map<std::string, std::set<std::string>> outside;  // reason -> attributes
    std::set<std::string> jobFailures;
    while (std::getline(lines, line)) {
        if (std::regex_match(line, m, result)) {
            test = m[1];
            verdict = m[2];
            ++counts[verdict];
            // Twenty characters are enough to tell the two kinds apart, "Required Printer Des" and
            // "Required Operations ", and merge names that differ only later on.
            if (IsDescriptionTest(test)) description.insert(test.substr(0, 20));
            if (verdict == "FAIL" && IsJobTest(test)) jobFailures.insert(test);
            if (verdict == "FAIL" && !IsJobTest(test) && !IsDescriptionTest(test))
                Fault(
                    "a check that asks neither for a job nor for the printer's description "
                    "fails: " +
                    test);
            continue;
        }
        if (line.rfind("ipptool: ", 0) == 0) std::cout << "note: " << line << "\n";
        // Details count only under a failed description test. Before the first result line verdict
        // is empty, so nothing is taken there. The search runs last and leaves the attribute's
        // name in m[1] for the lookup.
        if (verdict != "FAIL" || !IsDescriptionTest(test) || !std::regex_search(line, m, expected))
            continue;
        const auto it = kOutsideModel.find(m[1]);
        if (it == kOutsideModel.end())
            Fault(test + ": " + line.substr(8) + " -- the model's part fails");
        else
            outside[it->second].insert(m[1]);
    }
    // Both tests must appear, whatever their verdict. An empty or cut-off report would otherwise
    // pass simply because it shows no failure.
    if (description.size() != 2)
        Fault("the report lacks the checks of the required printer-description attributes");
    std::cout << "ipp-everywhere.test: " << counts["PASS"] << " passed, " << counts["FAIL"]
              << " failed, " << counts["SKIP"] << " skipped\n";
    for (const auto& [why, names] : outside) {
        std::cout << "expected but outside the model (" << why << "):";
        for (const std::string& n : names) std::cout << " " << n;
        std::cout << "\n";
    }
    // These are printed for the reader and don't change the exit status.
    for (const std::string& t : jobFailures)
        std::cout << "failed on the server's jobs: " << t << "\n";
    return faults == 0 ? 0 : 1;
}

}  // namespace

// Status 2 means that no check ran because of wrong arguments, as opposed to 1 for a check that
// found faults.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: export_ipp_check attributes|everywhere REPORT\n";
        return 2;
    }
    const std::string what = argv[1];
    if (what == "attributes") return CheckAttributes(argv[2]);
    if (what == "everywhere") return CheckEverywhere(argv[2]);
    std::cerr << "export_ipp_check: unknown check '" << what << "'\n";
    return 2;
}
