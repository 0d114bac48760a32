// SPDX-License-Identifier: MIT
// export_facts.cpp - what the PPD file and the IPP attributes say, asked of
// the model through its exports and named with its declarations: the paper
// sizes in every margin mode with their sheets and printable areas, the
// user-defined size's span and margins, the media, paper sources,
// qualities, colour modes and resolutions with their defaults, and the
// printer's model names.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <set>

#include "engine/data_bases.h"
#include "export.h"
#include "kvzq.h"

namespace kvzq {

namespace {

// ---- asking ---------------------------------------------------------------

using Settings = std::map<uint32_t, int32_t>;

struct Reply {
    int32_t result = DB_ERROR;
    std::vector<uint8_t> bytes;
};

class Asker {
  public:
    explicit Asker(const ExportSource& source) : source_(source) {}

    // Asks key of data base db with the two calls a component makes: the
    // settings are db's working copy, every setting not given 0.
    Reply Ask(kvz::DataBaseId db, uint32_t key, const Settings& settings,
              const std::map<uint32_t, std::string>& strings = {}) const {
        const kvz::DataBaseInfo& info = InfoOf(db);
        uint32_t count = info.settingCount;
        for (const auto& [index, value] : settings) count = std::max(count, index + 1);
        std::vector<int32_t> numbers(count, 0);
        for (const auto& [index, value] : settings) numbers[index] = value;
        uint32_t stringCount = info.stringCount;
        for (const auto& [index, text] : strings) stringCount = std::max(stringCount, index + 1);
        std::vector<const char*> texts(stringCount, "");
        for (const auto& [index, text] : strings) texts[index] = text.c_str();

        AccessContext context{};
        context.stringCount = texts.size();
        context.strings = texts.empty() ? nullptr : texts.data();
        context.settingCount = numbers.size();
        context.settings = numbers.empty() ? nullptr : numbers.data();

        Reply reply;
        uint32_t size = 0;
        reply.result = source_.access(db, key, &context, 0, nullptr, &size);
        if (reply.result != DB_MORE_DATA) return reply;
        reply.bytes.resize(std::max<uint32_t>(size, 1));
        uint32_t got = 0;
        reply.result = source_.access(db, key, &context, size, reply.bytes.data(), &got);
        reply.bytes.resize(reply.result == DB_OK ? std::min(got, size) : 0);
        return reply;
    }

    // A number answer: 32-bit little-endian words; none unless DB_OK.
    std::optional<std::vector<int32_t>> Numbers(kvz::DataBaseId db, uint32_t key,
                                                const Settings& settings,
                                                const std::map<uint32_t, std::string>& strings = {},
                                                int32_t* result = nullptr) const {
        const Reply reply = Ask(db, key, settings, strings);
        if (result != nullptr) *result = reply.result;
        if (reply.result != DB_OK) return std::nullopt;
        std::vector<int32_t> words;
        for (size_t i = 0; i + 4 <= reply.bytes.size(); i += 4)
            words.push_back(static_cast<int32_t>(static_cast<uint32_t>(reply.bytes[i]) |
                                                 static_cast<uint32_t>(reply.bytes[i + 1]) << 8 |
                                                 static_cast<uint32_t>(reply.bytes[i + 2]) << 16 |
                                                 static_cast<uint32_t>(reply.bytes[i + 3]) << 24));
        return words;
    }

    // The items of an item-list answer (records of item, three values and
    // the mark, five words each).
    std::optional<std::vector<int32_t>> Items(uint32_t key, const Settings& settings,
                                              int32_t* result = nullptr) const {
        const auto words = Numbers(kvz::DB_ID_DRV, key, settings, {}, result);
        if (!words) return std::nullopt;
        std::vector<int32_t> items;
        for (size_t i = 0; i + 5 <= words->size(); i += 5) items.push_back((*words)[i]);
        return items;
    }

    // A text answer (UTF-16 code units, the Latin ones kept).
    std::optional<std::string> Text(kvz::DataBaseId db, uint32_t key) const {
        const Reply reply = Ask(db, key, {});
        if (reply.result != DB_OK) return std::nullopt;
        std::string text;
        for (size_t i = 0; i + 2 <= reply.bytes.size(); i += 2) {
            const uint32_t unit = reply.bytes[i] | static_cast<uint32_t>(reply.bytes[i + 1]) << 8;
            if (unit == 0) break;
            if (unit < 0x80) text.push_back(static_cast<char>(unit));
        }
        return text;
    }

    static const kvz::DataBaseInfo& InfoOf(kvz::DataBaseId db) {
        for (const kvz::DataBaseInfo& info : kvz::kDataBases)
            if (info.id == db) return info;
        return kvz::kDataBases[0];
    }

  private:
    const ExportSource& source_;
};

// ---- names ----------------------------------------------------------------

// A declared name or meaning as an option's label: "the print quality" is
// "Print quality", "the medium, by its media number" is "Medium".
std::string OptionLabel(std::string meaning) {
    if (meaning.rfind("the ", 0) == 0) meaning.erase(0, 4);
    if (const size_t comma = meaning.find(','); comma != std::string::npos) meaning.resize(comma);
    for (char& c : meaning)
        if (c == '_') c = ' ';
    if (!meaning.empty())
        meaning[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(meaning[0])));
    return meaning;
}

// A declared name as an IPP keyword and PPD choice: lower case, '-' for '_'.
std::string Keyword(const std::string& name) {
    std::string k;
    for (char c : name)
        k.push_back(c == '_' ? '-'
                             : static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    return k;
}

// A number in hundredths of a millimetre as millimetres ("297", "584.2").
std::string Millimetres(int64_t v) {
    std::string text = std::to_string(v / 100);
    if (const int64_t rest = v % 100; rest != 0) {
        text += "." + std::string(rest < 10 ? "0" : "") + std::to_string(rest);
        while (text.back() == '0') text.pop_back();
    }
    return text;
}

// The same in inches, when it is a whole number of 1/1000 in ("8.5", "11").
std::string Inches(int64_t v) {
    const int64_t thousandths = v * 1000 / 2540;
    std::string text = std::to_string(thousandths / 1000);
    if (const int64_t rest = thousandths % 1000; rest != 0) {
        std::string fraction = std::to_string(rest);
        fraction.insert(0, 3 - fraction.size(), '0');
        while (fraction.back() == '0') fraction.pop_back();
        text += "." + fraction;
    }
    return text;
}

// A PWG 5101.1 self-describing name of a size the standard names do not
// cover: inches where both lengths are whole quarters of an inch, else
// millimetres; the class "oe" or "om" (other English, other metric) unless
// one is given.
std::string PwgSizeName(const std::string& klass, const std::string& name, int32_t width,
                        int32_t length) {
    const bool inches = width % 635 == 0 && length % 635 == 0;
    const std::string dims = inches ? Inches(width) + "x" + Inches(length) + "in"
                                    : Millimetres(width) + "x" + Millimetres(length) + "mm";
    return (klass.empty() ? std::string(inches ? "oe" : "om") : klass) + "_" + name + "_" + dims;
}

// The standard sizes a desktop printer's list may hold, short edge first,
// with their PWG 5101.1 names and the Adobe standard page size names of PPD
// files, as CUPS reads them.  Inch sizes are in
// hundredths of a millimetre cut to a whole number.
struct StandardSize {
    int32_t width, length;
    const char* pwg;
    const char* ppd;
};
// clang-format off
constexpr StandardSize kStandardSizes[] = {
    {  7400, 10500, "iso_a7_74x105mm",          "A7" },
    { 10500, 14800, "iso_a6_105x148mm",         "A6" },
    { 14800, 21000, "iso_a5_148x210mm",         "A5" },
    { 21000, 29700, "iso_a4_210x297mm",         "A4" },
    { 29700, 42000, "iso_a3_297x420mm",         "A3" },
    { 42000, 59400, "iso_a2_420x594mm",         "A2" },
    { 59400, 84100, "iso_a1_594x841mm",         "A1" },
    { 84100, 118900, "iso_a0_841x1189mm",       "A0" },
    { 12500, 17600, "iso_b6_125x176mm",         "ISOB6" },
    { 17600, 25000, "iso_b5_176x250mm",         "ISOB5" },
    { 25000, 35300, "iso_b4_250x353mm",         "ISOB4" },
    { 35300, 50000, "iso_b3_353x500mm",         "ISOB3" },
    { 11400, 16200, "iso_c6_114x162mm",         "EnvC6" },
    { 16200, 22900, "iso_c5_162x229mm",         "EnvC5" },
    { 22900, 32400, "iso_c4_229x324mm",         "EnvC4" },
    { 11000, 22000, "iso_dl_110x220mm",         "EnvDL" },
    { 12800, 18200, "jis_b6_128x182mm",         "B6" },
    { 18200, 25700, "jis_b5_182x257mm",         "B5" },
    { 25700, 36400, "jis_b4_257x364mm",         "B4" },
    { 36400, 51500, "jis_b3_364x515mm",         "B3" },
    { 10000, 14800, "jpn_hagaki_100x148mm",     "Postcard" },
    { 10500, 23500, "jpn_you4_105x235mm",       "EnvYou4" },
    {  9800, 19000, "jpn_you6_98x190mm",        "EnvYou6" },
    { 12000, 23500, "jpn_chou3_120x235mm",      "EnvChou3" },
    {  9000, 20500, "jpn_chou4_90x205mm",       "EnvChou4" },
    { 24000, 33200, "jpn_kaku2_240x332mm",      "EnvKaku2" },
    { 10000, 15000, "om_small-photo_100x150mm", "100x150mm" },
    {  7620, 12700, "na_index-3x5_3x5in",       "3x5" },
    {  8890, 12700, "oe_photo-l_3.5x5in",       "3.5x5" },
    { 10160, 15240, "na_index-4x6_4x6in",       "4x6" },
    { 12700, 17780, "na_5x7_5x7in",             "5x7" },
    { 20320, 25400, "na_govt-letter_8x10in",    "8x10" },
    {  9842, 19050, "na_monarch_3.875x7.5in",   "EnvMonarch" },
    { 10477, 24130, "na_number-10_4.125x9.5in", "Env10" },
    { 13970, 21590, "na_invoice_5.5x8.5in",     "Statement" },
    { 18415, 26670, "na_executive_7.25x10.5in", "Executive" },
    { 21590, 27940, "na_letter_8.5x11in",       "Letter" },
    { 21590, 35560, "na_legal_8.5x14in",        "Legal" },
    { 22860, 30480, "na_arch-a_9x12in",         "ARCHA" },
    { 27940, 43180, "na_ledger_11x17in",        "Tabloid" },
    { 30480, 45720, "na_arch-b_12x18in",        "ARCHB" },
    { 33020, 48260, "na_super-b_13x19in",       "13x19" },
    { 43180, 55880, "na_c_17x22in",             "AnsiC" },
};
// clang-format on

// Within a point of each other (0.34 mm), as a PPD checker compares sizes.
bool Near(int32_t a, int32_t b) { return std::abs(a - b) <= 34; }

// Names a sheet.  In the PPD file: the Adobe name of the standard size that
// it is, short edge first; any other size by its lengths, as libcups names
// a size that is no standard one ("228.6x337.82mm", in inches where both are
// whole quarters of an inch, "9x12"); a sheet fed long edge first by that
// name with "Rotated" ("A4Rotated", "EnvYou4Rotated").  In IPP: the PWG
// name of a standard size as fed, else a self-describing name with the
// size's own name and its lengths as fed ("om_a4-rotated_297x210mm").
void NameSheet(Sheet& s) {
    const bool turned = s.width > s.length;
    const int32_t shortEdge = turned ? s.length : s.width;
    const int32_t longEdge = turned ? s.width : s.length;
    std::string name;
    for (const StandardSize& std : kStandardSizes) {
        if (Near(shortEdge, std.width) && Near(longEdge, std.length)) {
            name = std.ppd;
            s.standard = true;
            if (!turned) s.pwgName = std.pwg;
            break;
        }
    }
    if (name.empty())
        name = shortEdge % 635 == 0 && longEdge % 635 == 0
                   ? Inches(shortEdge) + "x" + Inches(longEdge)
                   : Millimetres(shortEdge) + "x" + Millimetres(longEdge) + "mm";
    if (s.pwgName.empty()) s.pwgName = PwgSizeName("", Keyword(s.sizeName), s.width, s.length);
    s.ppdName = turned ? name + "Rotated" : name;
    if (turned) s.turnedFrom = name;
}

// The PPD name of a margin mode's variant of a sheet: CUPS names a
// borderless size NAME.Borderless ("A4.Borderless"), a size in another mode
// likewise by the mode's name.  A sheet fed long edge first has just two
// names that PPD checkers accept, NAMERotated and NAME.Transverse, which
// CUPS reads as the same sheet: its first variant takes the second of them,
// and its label and area say what it is.
std::string VariantName(const Sheet& s, int variant) {
    if (!s.turnedFrom.empty() && variant == 1) return s.turnedFrom + ".Transverse";
    std::string suffix = s.modeName;
    suffix[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(suffix[0])));
    return s.ppdName + "." + suffix;
}

// Cuts a run of margins (one for each step along a length) into spans over
// which they stay the same; where they change at every step, those steps
// are one span, whose margins are their largest.  Offsets into the run.
std::vector<std::pair<size_t, size_t>> Spans(const std::vector<Margins>& run) {
    std::vector<std::pair<size_t, size_t>> same;
    for (size_t i = 0; i < run.size(); ++i) {
        if (!same.empty() && run[i] == run[same.back().first])
            same.back().second = i;
        else
            same.push_back({i, i});
    }
    struct Span {
        size_t first, last;
        bool varying;  // made of steps that each differ
    };
    std::vector<Span> spans;
    for (const auto& [first, last] : same) {
        const bool single = first == last;
        if (single && !spans.empty() && spans.back().varying)
            spans.back().last = last;
        else
            spans.push_back({first, last, single});
    }
    std::vector<std::pair<size_t, size_t>> out;
    for (const Span& span : spans) out.push_back({span.first, span.last});
    return out;
}

// ---- the model ------------------------------------------------------------

class FactFinder {
  public:
    explicit FactFinder(const ExportSource& source)
        : source_(source), names_(*source.names), ask_(source) {}

    PrinterFacts Find() {
        ReadDefaults();
        FindSheets();
        FindModelNames();
        if (const auto version = KeyOf("root", "version"))
            facts_.version = ask_.Text(kvz::DB_ID_ROOT, *version).value_or("");
        FindInkSetsAndColours();
        FindMedia();
        FindSources();
        FindQualitiesAndResolutions();
        return std::move(facts_);
    }

  private:
    const SettingMeta* SettingNamed(const char* name) const { return names_.Setting("drv", name); }
    std::optional<uint32_t> KeyOf(const char* db, const char* name) const {
        if (const KeyMeta* k = names_.Key(db, name)) return k->key;
        return std::nullopt;
    }
    uint32_t RequiredKey(const char* name) const {
        if (const auto key = KeyOf("drv", name)) return *key;
        throw ExportError(std::string("the model declares no drv key ") + name);
    }
    const SettingMeta& RequiredSetting(const char* name) const {
        if (const SettingMeta* s = SettingNamed(name)) return *s;
        throw ExportError(std::string("the model declares no drv setting ") + name);
    }

    // The model's default settings (key setting_defaults: pairs of a setting
    // index and its value).
    void ReadDefaults() {
        if (const auto key = KeyOf("drv", "setting_defaults"))
            if (const auto words = ask_.Numbers(kvz::DB_ID_DRV, *key, {}))
                for (size_t i = 0; i + 2 <= words->size(); i += 2)
                    defaults_[static_cast<uint32_t>((*words)[i])] = (*words)[i + 1];
    }
    std::optional<int32_t> DefaultOf(const SettingMeta* s) const {
        if (s == nullptr) return std::nullopt;
        if (const auto it = defaults_.find(s->index); it != defaults_.end()) return it->second;
        return std::nullopt;
    }

    // A setting's value: its declared name and label, or the number.
    static std::string ValueName(const SettingMeta& s, int32_t v) {
        const ValueMeta* value = ValueByNumber(s, v);
        return value != nullptr ? value->name : std::to_string(v);
    }
    static std::string ValueLabel(const SettingMeta& s, int32_t v) {
        const ValueMeta* value = ValueByNumber(s, v);
        return value != nullptr ? value->label : OptionLabel(s.meaning) + " " + std::to_string(v);
    }

    // ---- paper sizes ----

    void FindSheets() {
        const SettingMeta& paper = RequiredSetting("paper_size");
        const SettingMeta* margins = SettingNamed("margins");
        const uint32_t listKey = RequiredKey("paper_sizes");
        const uint32_t sheetKey = RequiredKey("sheet_size");
        const uint32_t areaKey = RequiredKey("printable_area");
        const uint32_t offsetKey = RequiredKey("printable_offset");
        facts_.paperLabel = OptionLabel(paper.meaning);

        int32_t result = DB_OK;
        const auto listed = ask_.Items(listKey, {}, &result);
        if (!listed || listed->empty())
            throw ExportError("the model lists no paper sizes (drv key " + KeyText(listKey) +
                              " paper_sizes answers " +
                              (listed ? std::string("an empty list") : ResultName(result)) + ")");
        // The margin modes: the default one, then each declared mode.
        std::vector<int32_t> modes{0};
        if (margins != nullptr)
            for (const ValueMeta& v : margins->values)
                if (v.value != 0) modes.push_back(v.value);

        for (const int32_t size : *listed) {
            Settings at{{paper.index, size}};
            const auto sheet = ask_.Numbers(kvz::DB_ID_DRV, sheetKey, at);
            if (!sheet || sheet->size() < 2) {
                if (!FindCustom(paper, size)) facts_.unprintable.push_back(ValueLabel(paper, size));
                continue;
            }
            std::optional<Sheet> plain;
            int variants = 0;
            for (const int32_t mode : modes) {
                if (margins != nullptr) at[margins->index] = mode;
                const auto area = ask_.Numbers(kvz::DB_ID_DRV, areaKey, at);
                const auto offset = ask_.Numbers(kvz::DB_ID_DRV, offsetKey, at);
                if (!area || !offset || area->size() < 2 || offset->size() < 2) continue;
                Sheet s;
                s.paperSize = size;
                s.sizeName = ValueName(paper, size);
                s.sizeLabel = ValueLabel(paper, size);
                s.marginMode = mode;
                s.width = (*sheet)[0];
                s.length = (*sheet)[1];
                s.areaTop = (*offset)[0];
                s.areaLeft = (*offset)[1];
                s.areaWidth = (*area)[0];
                s.areaLength = (*area)[1];
                s.margins = {s.areaLeft, s.width - s.areaLeft - s.areaWidth, s.areaTop,
                             s.length - s.areaTop - s.areaLength};
                const Margins& m = s.margins;
                if (m.left < 0 || m.right < 0 || m.top < 0 || m.bottom < 0 || s.areaWidth <= 0 ||
                    s.areaLength <= 0)
                    throw ExportError("the printable area of " + s.sizeLabel +
                                      " does not lie on its sheet");
                NameSheet(s);
                if (mode != 0) {
                    // A mode that prints no other area is no variant of its own.
                    if (plain && plain->margins == s.margins) continue;
                    s.modeName = ValueName(*margins, mode);
                    std::string label = ValueLabel(*margins, mode);
                    s.modeLabel = label.substr(0, label.find(':'));
                    s.ppdName = VariantName(s, ++variants);
                } else {
                    plain = s;
                }
                facts_.sheets.push_back(std::move(s));
            }
            if (!plain && std::none_of(facts_.sheets.begin(), facts_.sheets.end(),
                                       [&](const Sheet& s) { return s.paperSize == size; }))
                facts_.unprintable.push_back(ValueLabel(paper, size));
        }
        if (facts_.sheets.empty())
            throw ExportError("no paper size of the model has a printable area (drv key " +
                              KeyText(areaKey) + " printable_area answers none of the " +
                              std::to_string(listed->size()) + " sizes of key " + KeyText(listKey) +
                              ")");
        // The default: the size that the defaults name, else the first one.
        const int32_t wanted = DefaultOf(&paper).value_or(facts_.sheets.front().paperSize);
        for (size_t i = 0; i < facts_.sheets.size(); ++i)
            if (facts_.sheets[i].paperSize == wanted && facts_.sheets[i].marginMode == 0) {
                facts_.defaultSheet = i;
                break;
            }
    }

    // The user-defined size: a listed size without a sheet of its own whose
    // print area the model computes from the sheet given in the settings,
    // between its smallest and largest sheet.  The margins are asked for
    // every width along the shortest and longest sheet and every length
    // along the narrowest and widest, and the span is cut where any of them
    // changes.
    bool FindCustom(const SettingMeta& paper, int32_t size) {
        const auto areaKey = KeyOf("drv", "custom_print_area");
        const auto smallest = KeyOf("drv", "smallest_sheet");
        const auto largest = KeyOf("drv", "largest_sheet");
        const SettingMeta* widthSetting = SettingNamed("custom_area_width");
        const SettingMeta* lengthSetting = SettingNamed("custom_area_length");
        if (!areaKey || !smallest || !largest || widthSetting == nullptr ||
            lengthSetting == nullptr || facts_.custom)
            return false;
        const auto low = ask_.Numbers(kvz::DB_ID_DRV, *smallest, {});
        const auto high = ask_.Numbers(kvz::DB_ID_DRV, *largest, {});
        if (!low || !high || low->size() < 2 || high->size() < 2) return false;
        CustomSize c;
        c.paperSize = size;
        c.label = ValueLabel(paper, size);
        c.minWidth = (*low)[0];
        c.minLength = (*low)[1];
        c.maxWidth = (*high)[0];
        c.maxLength = (*high)[1];
        if (c.minWidth <= 0 || c.minLength <= 0 || c.minWidth > c.maxWidth ||
            c.minLength > c.maxLength)
            return false;
        auto marginsAt = [&](int32_t w, int32_t l) -> std::optional<Margins> {
            const auto area = ask_.Numbers(
                kvz::DB_ID_DRV, *areaKey,
                {{paper.index, size}, {widthSetting->index, w}, {lengthSetting->index, l}});
            if (!area || area->size() < 4) return std::nullopt;
            const int32_t left = (*area)[0], width = (*area)[1], top = (*area)[2],
                          length = (*area)[3];
            return Margins{left, w - left - width, top, l - top - length};
        };
        if (!marginsAt(c.minWidth, c.minLength)) return false;

        // The side margins along the width (at the shortest and the longest
        // sheet), the top and bottom ones along the length (at the
        // narrowest and the widest).
        std::vector<Margins> byWidth, byLength;
        for (int32_t w = c.minWidth; w <= c.maxWidth; ++w) {
            const auto a = marginsAt(w, c.minLength), b = marginsAt(w, c.maxLength);
            if (!a || !b) throw ExportError("the print area of the " + c.label + " is missing");
            byWidth.push_back({std::max(a->left, b->left), std::max(a->right, b->right), 0, 0});
            if (a->left != b->left || a->right != b->right) byWidth.back().top = 1;  // apart
        }
        for (int32_t l = c.minLength; l <= c.maxLength; ++l) {
            const auto a = marginsAt(c.minWidth, l), b = marginsAt(c.maxWidth, l);
            if (!a || !b) throw ExportError("the print area of the " + c.label + " is missing");
            byLength.push_back({0, 0, std::max(a->top, b->top), std::max(a->bottom, b->bottom)});
            if (a->top != b->top || a->bottom != b->bottom) byLength.back().left = 1;  // apart
        }
        for (const auto& [w0, w1] : Spans(byWidth)) {
            for (const auto& [l0, l1] : Spans(byLength)) {
                CustomRange r{c.minWidth + static_cast<int32_t>(w0),
                              c.minWidth + static_cast<int32_t>(w1),
                              c.minLength + static_cast<int32_t>(l0),
                              c.minLength + static_cast<int32_t>(l1),
                              {}};
                for (size_t i = w0; i <= w1; ++i) {
                    r.margins.left = std::max(r.margins.left, byWidth[i].left);
                    r.margins.right = std::max(r.margins.right, byWidth[i].right);
                }
                for (size_t i = l0; i <= l1; ++i) {
                    r.margins.top = std::max(r.margins.top, byLength[i].top);
                    r.margins.bottom = std::max(r.margins.bottom, byLength[i].bottom);
                }
                const Margins& m = r.margins;
                if (m.left < 0 || m.right < 0 || m.top < 0 || m.bottom < 0 ||
                    m.left + m.right >= r.minWidth || m.top + m.bottom >= r.minLength)
                    throw ExportError("the print area of the " + c.label +
                                      " does not lie on its sheet");
                c.widest = c.ranges.empty() ? m
                                            : Margins{std::max(c.widest.left, m.left),
                                                      std::max(c.widest.right, m.right),
                                                      std::max(c.widest.top, m.top),
                                                      std::max(c.widest.bottom, m.bottom)};
                c.ranges.push_back(r);
            }
        }
        c.pwgMin = PwgSizeName("custom", "min", c.minWidth, c.minLength);
        c.pwgMax = PwgSizeName("custom", "max", c.maxWidth, c.maxLength);
        facts_.custom = std::move(c);
        return true;
    }

    // ---- the printer's names ----

    // The names that the language monitor serves (LM key known_model
    // answers 1 for them): the texts that its string switch tells apart,
    // each asked through the export.
    void FindModelNames() {
        const auto key = KeyOf("lm", "known_model");
        const StringMeta* name = names_.String("lm", "model_name");
        if (key && name != nullptr && source_.image != nullptr) {
            const Json tree = TreeDocument(*source_.image, *key);
            std::vector<std::string> candidates;
            std::function<void(const Json&)> walk = [&](const Json& node) {
                if (node.contains("edge")) {
                    const std::string edge = node["edge"].get<std::string>();
                    if (edge.size() >= 2 && edge.front() == '"' && edge.back() == '"')
                        candidates.push_back(edge.substr(1, edge.size() - 2));
                }
                if (node.contains("children"))
                    for (const Json& child : node["children"]) walk(child);
            };
            if (tree.contains("roots"))
                for (const Json& root : tree["roots"]) walk(root);
            for (const std::string& c : candidates) {
                const auto answer = ask_.Numbers(kvz::DB_ID_LM, *key, {}, {{name->index, c}});
                if (answer && answer->size() == 1 && (*answer)[0] == 1 &&
                    std::find(facts_.modelNames.begin(), facts_.modelNames.end(), c) ==
                        facts_.modelNames.end())
                    facts_.modelNames.push_back(c);
            }
        }
        if (facts_.modelNames.empty())
            throw ExportError(
                "the model names no printer model (lm key known_model answers 1 for no "
                "model_name that its tree holds)");
        facts_.modelName = facts_.modelNames.front();
        facts_.manufacturer = facts_.modelName.substr(0, facts_.modelName.find(' '));
    }

    // ---- options ----

    void FindInkSetsAndColours() {
        inkSet_ = SettingNamed("ink_set");
        colour_ = SettingNamed("colour_mode");
        variant_ = SettingNamed("print_mode_variant");
        inkSets_ = {0};
        if (inkSet_ != nullptr)
            if (const auto key = KeyOf("drv", "ink_set_list"))
                if (const auto items = ask_.Items(*key, {}); items && !items->empty())
                    inkSets_ = *items;
        colours_ = {0};
        if (colour_ != nullptr && !colour_->values.empty()) {
            colours_.clear();
            for (const ValueMeta& v : colour_->values) colours_.push_back(v.value);
        }
        variants_ = {0};
        if (variant_ != nullptr && !variant_->values.empty()) {
            variants_.clear();
            for (const ValueMeta& v : variant_->values) variants_.push_back(v.value);
        }
    }

    // Settings of one ink set, colour mode, medium and variant.
    Settings Context(int32_t ink, int32_t colour, std::optional<int32_t> medium,
                     int32_t variant) const {
        Settings s;
        if (inkSet_ != nullptr) s[inkSet_->index] = ink;
        if (colour_ != nullptr) s[colour_->index] = colour;
        if (media_ != nullptr && medium) s[media_->index] = *medium;
        if (variant_ != nullptr) s[variant_->index] = variant;
        return s;
    }

    // The media each ink set and colour mode allow (media_list), in list
    // order; the colour modes that have media.
    void FindMedia() {
        media_ = SettingNamed("media");
        const auto listKey = KeyOf("drv", "media_list");
        if (media_ == nullptr || !listKey) return;
        std::vector<int32_t> all, colours;
        for (const int32_t colour : colours_) {
            bool any = false;
            for (const int32_t ink : inkSets_) {
                const auto items = ask_.Items(*listKey, Context(ink, colour, std::nullopt, 0));
                if (!items) continue;
                any = true;
                mediaOf_[{ink, colour}] = *items;
                for (const int32_t m : *items)
                    if (std::find(all.begin(), all.end(), m) == all.end()) all.push_back(m);
            }
            if (any) colours.push_back(colour);
        }
        if (all.empty()) return;
        colours_ = colours;

        Option o{media_->name, media_->index, OptionLabel(media_->meaning), {}, 0};
        const auto plainKey = KeyOf("drv", "plain_paper");
        for (const int32_t m : all) {
            Choice c{m, "", "", ""};
            const ValueMeta* declared = ValueByNumber(*media_, m);
            bool plain = false;
            if (plainKey)
                if (const auto a = ask_.Numbers(kvz::DB_ID_DRV, *plainKey, {{media_->index, m}}))
                    plain = a->size() == 1 && (*a)[0] == 1;
            // IPP's word for plain paper; the others by their declared
            // names, or numbered.
            c.token = plain      ? "stationery"
                      : declared ? Keyword(declared->name)
                                 : "medium-" + std::to_string(m);
            c.label = declared ? declared->label : plain ? "Plain paper" : ValueLabel(*media_, m);
            c.ipp = c.token;
            o.choices.push_back(c);
        }
        o.defaultChoice = IndexOf(o, DefaultOf(media_));
        facts_.media = o;

        // The colour option: the declared modes that have media.
        if (colour_ == nullptr || colour_->values.empty()) return;
        Option colour{colour_->name, colour_->index, OptionLabel(colour_->meaning), {}, 0};
        for (const int32_t v : colours_) {
            const std::string name = ValueName(*colour_, v);
            // CUPS's colour models and IPP's colour modes.
            const bool grey = name.find("grey") != std::string::npos ||
                              name.find("gray") != std::string::npos ||
                              name.find("mono") != std::string::npos;
            colour.choices.push_back(
                {v, grey ? "Gray" : "RGB", ValueLabel(*colour_, v), grey ? "monochrome" : "color"});
        }
        colour.defaultChoice = IndexOf(colour, DefaultOf(colour_));
        facts_.colour = colour;
    }

    static size_t IndexOf(const Option& o, std::optional<int32_t> value) {
        for (size_t i = 0; value && i < o.choices.size(); ++i)
            if (o.choices[i].value == *value) return i;
        return 0;
    }

    // The paper sources every medium allows in every margin mode.
    void FindSources() {
        const SettingMeta* source = SettingNamed("paper_source");
        const auto listKey = KeyOf("drv", "paper_source_list");
        const SettingMeta* margins = SettingNamed("margins");
        if (source == nullptr || !listKey) return;
        std::vector<int32_t> media{0};
        if (facts_.media) {
            media.clear();
            for (const Choice& c : facts_.media->choices) media.push_back(c.value);
        }
        std::vector<int32_t> modes{0};
        if (margins != nullptr)
            for (const ValueMeta& v : margins->values) modes.push_back(v.value);
        std::vector<int32_t> all;
        for (const int32_t m : media) {
            for (const int32_t mode : modes) {
                Settings s;
                if (media_ != nullptr) s[media_->index] = m;
                if (margins != nullptr) s[margins->index] = mode;
                if (const auto items = ask_.Items(*listKey, s))
                    for (const int32_t i : *items)
                        if (std::find(all.begin(), all.end(), i) == all.end()) all.push_back(i);
            }
        }
        if (all.empty()) return;
        Option o{source->name, source->index, OptionLabel(source->meaning), {}, 0};
        for (const int32_t v : all) {
            const std::string name = ValueName(*source, v);
            // IPP's word for a source that the printer picks itself.
            const std::string token = name == "automatic" ? "auto" : Keyword(name);
            o.choices.push_back({v, token, ValueLabel(*source, v), token});
        }
        o.defaultChoice = IndexOf(o, DefaultOf(source));
        facts_.source = o;
    }

    // IPP's three print qualities, by the declared name of the model's.
    static std::string IppQuality(const std::string& name) {
        if (name == "draft" || name == "fast") return "draft";
        if (name == "fine" || name == "finest" || name == "high" || name == "best") return "high";
        return "normal";
    }

    // The qualities that some ink set, colour mode, medium and variant
    // allow (quality_list), and the resolutions of their print modes in
    // every print direction that the quality offers (resolution).
    void FindQualitiesAndResolutions() {
        const SettingMeta* quality = SettingNamed("quality");
        const SettingMeta* direction = SettingNamed("print_direction");
        const auto listKey = KeyOf("drv", "quality_list");
        const auto directionKey = KeyOf("drv", "direction_list");
        const auto resolutionKey = KeyOf("drv", "resolution");
        if (quality == nullptr || !listKey || media_ == nullptr || !facts_.media) return;
        std::set<int32_t> qualities;
        std::set<std::pair<int32_t, int32_t>> resolutions;
        for (const int32_t ink : inkSets_) {
            for (const int32_t colour : colours_) {
                const auto media = mediaOf_.find({ink, colour});
                if (media == mediaOf_.end()) continue;
                for (const int32_t medium : media->second) {
                    for (const int32_t variant : variants_) {
                        Settings s = Context(ink, colour, medium, variant);
                        const auto items = ask_.Items(*listKey, s);
                        if (!items) continue;
                        for (const int32_t q : *items) {
                            qualities.insert(q);
                            if (!resolutionKey) continue;
                            s[quality->index] = q;
                            for (const int32_t d : Directions(s, direction, directionKey)) {
                                Settings at = s;
                                if (direction != nullptr) at[direction->index] = d;
                                const auto r = ask_.Numbers(kvz::DB_ID_DRV, *resolutionKey, at);
                                if (r && r->size() >= 2 && (*r)[0] > 0 && (*r)[1] > 0)
                                    resolutions.insert({(*r)[0], (*r)[1]});
                            }
                        }
                    }
                }
            }
        }
        if (qualities.empty()) return;
        Option o{quality->name, quality->index, OptionLabel(quality->meaning), {}, 0};
        // In the order of the declaration, undeclared values after it.
        std::vector<int32_t> ordered;
        for (const ValueMeta& v : quality->values)
            if (qualities.count(v.value)) ordered.push_back(v.value);
        for (const int32_t q : qualities)
            if (std::find(ordered.begin(), ordered.end(), q) == ordered.end()) ordered.push_back(q);
        for (const int32_t q : ordered) {
            const ValueMeta* declared = ValueByNumber(*quality, q);
            const std::string token =
                declared ? Keyword(declared->name) : "quality-" + std::to_string(q);
            o.choices.push_back({q, token, ValueLabel(*quality, q), IppQuality(token)});
        }
        o.defaultChoice = IndexOf(o, DefaultOf(quality));
        facts_.quality = o;

        if (resolutions.empty()) return;
        facts_.resolutionLabel = OptionLabel(names_.Key("drv", *resolutionKey)->name);
        for (const auto& [x, y] : resolutions) facts_.resolutions.push_back({x, y});
        // The default: the resolution of the default ink set, colour mode,
        // medium, variant and quality, in the quality's first direction.
        const int32_t ink = DefaultOf(inkSet_).value_or(inkSets_.front());
        const int32_t colour = facts_.colour
                                   ? facts_.colour->choices[facts_.colour->defaultChoice].value
                                   : colours_.front();
        const int32_t medium = facts_.media->choices[facts_.media->defaultChoice].value;
        const int32_t variant = DefaultOf(variant_).value_or(variants_.front());
        Settings s = Context(ink, colour, medium, variant);
        s[quality->index] = o.choices[o.defaultChoice].value;
        const std::vector<int32_t> directions = Directions(s, direction, directionKey);
        if (directions.empty()) return;
        if (direction != nullptr) s[direction->index] = directions.front();
        if (const auto r = ask_.Numbers(kvz::DB_ID_DRV, *resolutionKey, s); r && r->size() >= 2)
            for (size_t i = 0; i < facts_.resolutions.size(); ++i)
                if (facts_.resolutions[i] == Resolution{(*r)[0], (*r)[1]})
                    facts_.defaultResolution = i;
    }

    // The print directions a quality offers (direction_list), else every
    // declared direction.
    std::vector<int32_t> Directions(const Settings& s, const SettingMeta* direction,
                                    const std::optional<uint32_t>& listKey) const {
        if (direction == nullptr) return {0};
        if (listKey)
            if (const auto items = ask_.Items(*listKey, s)) return *items;
        std::vector<int32_t> all;
        for (const ValueMeta& v : direction->values) all.push_back(v.value);
        return all;
    }

    const ExportSource& source_;
    const Metadata& names_;
    Asker ask_;
    PrinterFacts facts_;
    std::map<uint32_t, int32_t> defaults_;
    const SettingMeta* inkSet_ = nullptr;
    const SettingMeta* colour_ = nullptr;
    const SettingMeta* variant_ = nullptr;
    const SettingMeta* media_ = nullptr;
    std::vector<int32_t> inkSets_, colours_, variants_;
    std::map<std::pair<int32_t, int32_t>, std::vector<int32_t>> mediaOf_;
};

}  // namespace

ExportSource BuiltinExportSource() {
    ExportSource s;
    s.access = [](int32_t db, uint32_t key, const AccessContext* context, uint32_t bufferSize,
                  uint8_t* buffer, uint32_t* outSize) -> int32_t {
        switch (db) {
            case kvz::DB_ID_ROOT:
                return KVZ_AccessRootDataBase(key, context, bufferSize, buffer, outSize);
            case kvz::DB_ID_DRV:
                return KVZ_AccessDrvDataBase(key, context, bufferSize, buffer, outSize);
            case kvz::DB_ID_LM:
                return KVZ_AccessLMDataBase(key, context, bufferSize, buffer, outSize);
            case kvz::DB_ID_MNT:
                return KVZ_AccessMntDataBase(key, context, bufferSize, buffer, outSize);
            case kvz::DB_ID_PA:
                return KVZ_AccessPADataBase(key, context, bufferSize, buffer, outSize);
            case kvz::DB_ID_SM:
                return KVZ_AccessSMDataBase(key, context, bufferSize, buffer, outSize);
            default:
                return DB_NOT_FOUND;
        }
    };
    s.names = &Metadata::Builtin();
    s.image = kvz::BuiltinImage();
    return s;
}

PrinterFacts GatherFacts(const ExportSource& source) {
    if (!source.access || source.names == nullptr)
        throw ExportError("no model to export (no exports or no declarations)");
    return FactFinder(source).Find();
}

}  // namespace kvzq
