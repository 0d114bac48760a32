// SPDX-License-Identifier: MIT
// ask.cpp - a request: its options, the host world it needs, and the calls
// through the exports.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>

#include "api/access.h"
#include "api/export_table.h"
#include "kvzmodel.h"
#include "kvzmodel_host.h"
#include "kvzq.h"

namespace kvzq {

namespace {

// Command-line text becomes a Request, the Request becomes host state and an AccessContext, and
// the model's reply becomes a JSON document. The Add and Resolve functions take numbers as they
// are and look names up in Metadata, throwing UsageError for an index or key that is neither;
// those that take a Request read its db, so db is set before them. Ask prepares the host, calls
// the model for result and bytes, then repeats the request with a trace. AskDocument works from
// that same Request and Answer.
std::u16string Wide(const std::string& s) {
    std::u16string w;
    for (char c : s) w.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    return w;
}

// A number as the command line writes it: an optional '-', then decimal
// digits or 0x and hexadecimal ones.  first..last are the digits.
struct NumberText {
    bool negative;
    int base;
    const char* first;
    const char* last;
};
// The result points into text, which must outlive it. "-0x1F" gives negative, base 16 and the
// digits 1F. A bare "0x" is too short to count as hexadecimal, so it is read as decimal and the
// callers reject it at the 'x'.
NumberText SplitNumber(const std::string& text) {
    const char* first = text.data();
    const char* last = text.data() + text.size();
    const bool negative = first != last && *first == '-';
    if (negative) ++first;
    const bool hex = last - first > 2 && first[0] == '0' && (first[1] == 'x' || first[1] == 'X');
    return NumberText{negative, hex ? 16 : 10, first + (hex ? 2 : 0), last};
}

// An unsigned number no greater than limit; limitText says why the limit is
// what it is.
uint32_t ParseBounded(const std::string& text, const char* what, uint32_t limit,
                      const std::string& limitText) {
    const NumberText n = SplitNumber(text);
    uint64_t value = 0;
    // When the digits overflow, from_chars leaves value at 0 but still moves end past them. So
    // tooLarge has to be tested beside the limit, and the end test still tells a long number from
    // one with trailing text.
    auto [end, error] = std::from_chars(n.first, n.last, value, n.base);
    // Digits too many for 64 bits are still a number, only far too large.
    const bool tooLarge = error == std::errc::result_out_of_range;
    const bool negative = n.negative;
    // The order of the tests picks the message: "-5x" is not a number, while "-5" is a number that
    // must not be negative.
    if (n.first == n.last || end != n.last || (error != std::errc() && !tooLarge))
        throw UsageError(std::string(what) + " '" + text + "' is not a number");
    if (negative) throw UsageError(std::string(what) + " '" + text + "' must not be negative");
    if (tooLarge || value > limit)
        throw UsageError(std::string(what) + " " + text + " is beyond " + std::to_string(limit) +
                         ", " + limitText);
    return static_cast<uint32_t>(value);
}

// A country code: any number of 32 bits that is not negative.
void CheckCountryCode(const std::string& text) {
    // 0xFFFFFFFF is refused here as well, because ParseInt reads it as -1.
    if (ParseInt(text, "country code") < 0)
        throw UsageError("country code must not be negative: " + text);
}

}  // namespace

const DataBaseInfo& DataBaseByName(const std::string& name) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::vector<std::string> keywords;
    for (const DataBaseInfo& db : kvz::kDataBases) {
        if (lower == db.keyword) return db;
        keywords.push_back(db.keyword);
    }
    const std::vector<std::string> close = ClosestNames(lower, keywords, 1);
    throw UsageError("unknown data base '" + name + "'" +
                     (close.empty() ? "" : ": did you mean " + close.front() + "?") +
                     " (root, drv, lm, mnt, pa or sm)");
}

// Compares the low 16 bits of the key alone, with both ends of each range included; whatever
// stands in the upper half does not affect the match. The first data base that fits is returned,
// and null when none does.
const DataBaseInfo* DataBaseOfKey(uint32_t key) {
    for (const DataBaseInfo& db : kvz::kDataBases) {
        kvz::KeyRange range{};
        if (kvz::KeyRangeOf(db.id, &range) && (key & 0xFFFF) >= range.first &&
            (key & 0xFFFF) <= range.last)
            return &db;
    }
    return nullptr;
}

std::string ResultName(int32_t code) {
    switch (code) {
        case DB_OK:
            return "DB_OK";
        case DB_NOT_FOUND:
            return "DB_NOT_FOUND";
        case DB_MORE_DATA:
            return "DB_MORE_DATA";
        case DB_UNDEFINED_KEY:
            return "DB_UNDEFINED_KEY";
        case DB_ERROR:
            return "DB_ERROR";
        case DB_NO_STRING_SETTING:
            return "DB_NO_STRING_SETTING";
        case DB_NO_SETTING:
            return "DB_NO_SETTING";
        case DB_BAD_CONTEXT:
            return "DB_BAD_CONTEXT";
        default:
            // A code without a name here is shown as its decimal number, so the caller gets a text
            // for any code.
            return std::to_string(code);
    }
}

std::string KindName(uint32_t kind) {
    const char* name = kvz::NodeKindName(kind);
    return name != nullptr ? name : "kind " + std::to_string(kind);
}

// Keys up to 0xFFFF get four digits and larger ones eight: 0x1001, but 0x00011001. The longer form
// takes ten characters and the closing zero.
std::string KeyText(uint32_t key) {
    char text[16];
    std::snprintf(text, sizeof text, key > 0xFFFF ? "0x%08X" : "0x%04X", key);
    return text;
}

uint32_t ParseKey(const std::string& text) {
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* first = text.data() + (hex ? 2 : 0);
    const char* last = text.data() + text.size();
    uint32_t value = 0;
    auto [end, error] = std::from_chars(first, last, value, hex ? 16 : 10);
    // A value beyond 32 bits sets error, so it is refused with the same message as text that is no
    // number. A '-' is refused too, since from_chars takes none for an unsigned type.
    if (text.empty() || error != std::errc() || end != last)
        throw UsageError("key '" + text + "' is not a number (hex 0x1001 or decimal 4097)");
    return value;
}

int32_t ParseInt(const std::string& text, const char* what) {
    const NumberText n = SplitNumber(text);
    int64_t value = 0;
    auto [end, error] = std::from_chars(n.first, n.last, value, n.base);
    if (n.first == n.last || error != std::errc() || end != n.last)
        throw UsageError(std::string(what) + " '" + text + "' is not a number");
    if (n.negative) value = -value;
    // Hex values may name all 32 bits (0xFFFFFFFF is -1).
    if (n.base == 16 && !n.negative && value <= 0xFFFFFFFFll) value = static_cast<int32_t>(value);
    // The wrap above is for hexadecimal without a sign. Decimal 4294967295 stays as it is and
    // fails here, and so does -0xFFFFFFFF, while -0x80000000 is just INT32_MIN and passes.
    if (value < INT32_MIN || value > INT32_MAX)
        throw UsageError(std::string(what) + " '" + text + "' does not fit 32 bits");
    return static_cast<int32_t>(value);
}

uint32_t ParseIndex(const std::string& text, const char* what) {
    return ParseBounded(text, what, kMaxIndex, "the highest index that the image can name");
}

uint32_t ParseCount(const std::string& text, const char* what) {
    return ParseBounded(text, what, kMaxCount,
                        "the most a context can use (the image names indexes 0 to " +
                            std::to_string(kMaxIndex) + ")");
}

namespace {

// The scope whose names a request's options use: the request's data base,
// or, for a command that names none, every data base.
std::vector<std::string> Scopes(const Request& request) {
    // Callers take the first match in this order, so for a command without a data base the order
    // of kDataBases decides which declaration a name refers to.
    if (request.db != nullptr) return {request.db->keyword};
    std::vector<std::string> all;
    for (const DataBaseInfo& db : kvz::kDataBases) all.push_back(db.keyword);
    return all;
}

std::string ScopeText(const Request& request) {
    return request.db != nullptr ? std::string("a ") + request.db->keyword : std::string("any");
}

// " (the closest: a, b)", or the few names there are when none is close.
std::string Suggestion(const std::string& wanted, const std::vector<std::string>& names,
                       const std::string& none) {
    const std::vector<std::string> close = ClosestNames(wanted, names);
    std::string list;
    // Takes the close names if there are some; otherwise all names, provided they are no more than
    // eight. With nine or more and none close, the list stays empty and the message gets no
    // suggestion.
    for (const std::string& n : close.empty() && names.size() <= 8 ? names : close)
        list += (list.empty() ? "" : ", ") + n;
    // Tested before the empty list, because a scope without names also gives an empty list but
    // deserves its own explanation.
    if (names.empty()) return " (" + none + ")";
    if (list.empty()) return "";
    return std::string(close.empty() ? " (there are: " : " (the closest: ") + list + ")";
}

// The data base is kept with the index because the same index can belong to a different setting in
// another data base; ResolveValue then looks a value name up in the declaration that named the
// setting.
struct NamedIndex {
    uint32_t index;
    std::string db;  // the data base whose declaration named it, or empty
};

// A setting or string index as the command line writes it: a number, or
// the name of a setting (strings: a string setting) of the request's data
// base.
NamedIndex ResolveIndex(const Request& request, const std::string& text, bool string,
                        const char* what, const Metadata& names) {
    // A number is not checked against the declarations, so a setting that has no name can still be
    // given by its index. The empty db records that no declaration was involved.
    if (!IsName(text)) return {ParseIndex(text, what), ""};
    // Collected while searching, so that a name found nowhere can be answered with the nearest
    // ones from the whole scope.
    std::vector<std::string> known;
    for (const std::string& db : Scopes(request)) {
        if (string) {
            if (const StringMeta* s = names.String(db, text)) return {s->index, db};
            for (std::string& n : names.StringNames(db)) known.push_back(std::move(n));
        } else {
            if (const SettingMeta* s = names.Setting(db, text)) return {s->index, db};
            for (std::string& n : names.SettingNames(db)) known.push_back(std::move(n));
        }
    }
    const std::string sort = string ? "string setting" : "setting";
    const std::string where = request.db != nullptr ? request.db->keyword : "any data base";
    // A key's name where a setting stands is a slip worth naming.
    std::string other;
    // Only the first key found is mentioned; the other.empty() test keeps later data bases from
    // replacing it.
    for (const std::string& db : Scopes(request))
        if (const KeyMeta* k = names.Key(db, text); k && other.empty())
            other = "; " + text + " is a key (" + KeyText(k->key) + ")";
    throw UsageError(std::string(what) + " '" + text + "' is not a number, nor the name of " +
                     ScopeText(request) + " " + sort +
                     Suggestion(text, known, where + " declares no " + sort + " names") + other);
}

int32_t ResolveValue(const Request& request, const NamedIndex& at, const std::string& text,
                     const Metadata& names) {
    if (!IsName(text)) return ParseInt(text, "setting value");
    const SettingMeta* s = nullptr;
    // A setting given by name is looked up where it was found. One given by number has no such
    // place, so the first data base in scope that declares the index supplies the value names.
    if (!at.db.empty()) {
        s = names.Setting(at.db, at.index);
    } else {
        for (const std::string& db : Scopes(request))
            if ((s = names.Setting(db, at.index)) != nullptr) break;
    }
    const std::string setting = "setting " + std::to_string(at.index);
    // Reached only for text that looks like a name: a numeric value has returned above and needs
    // no declaration.
    if (s == nullptr)
        throw UsageError("setting value '" + text + "' is not a number, and " + setting +
                         " has no declared values to name");
    if (const ValueMeta* v = ValueByName(*s, text)) return v->value;
    std::vector<std::string> known;
    for (const ValueMeta& v : s->values) known.push_back(v.name);
    throw UsageError("setting value '" + text + "' is not a number, nor a value of " + s->name +
                     " (" + setting + ")" +
                     Suggestion(text, known, s->name + " declares no value names"));
}

}  // namespace

void AddSettings(Request& request, const std::string& text, const Metadata& names) {
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        const std::string pair = text.substr(start, comma - start);
        const size_t eq = pair.find('=');
        if (eq == std::string::npos)
            throw UsageError("setting '" + pair + "' is not INDEX=VALUE (for example -s 28=9)");
        const NamedIndex at =
            ResolveIndex(request, pair.substr(0, eq), false, "setting index", names);
        const int32_t value = ResolveValue(request, at, pair.substr(eq + 1), names);
        // A setting holds one value: a second one is a slip, not an update.
        for (const auto& [index, held] : request.settings)
            if (index == at.index)
                throw UsageError("setting " + std::to_string(at.index) + " is given twice (" +
                                 std::to_string(held) + " and " + std::to_string(value) +
                                 "): give each setting once");
        request.settings.emplace_back(at.index, value);
        start = comma + 1;
    }
}

void AddString(Request& request, const std::string& text, const Metadata& names) {
    const size_t eq = text.find('=');
    if (eq == std::string::npos)
        throw UsageError("string setting '" + text + "' is not INDEX=TEXT (for example -t 0=SSR)");
    const NamedIndex at = ResolveIndex(request, text.substr(0, eq), true, "string index", names);
    std::string value = text.substr(eq + 1);
    // The text is the value; a declared value's name stands for its text.
    const StringMeta* s = nullptr;
    for (const std::string& db : at.db.empty() ? Scopes(request) : std::vector{at.db})
        if ((s = names.String(db, at.index)) != nullptr) break;
    if (s != nullptr && StringValueByText(*s, value) == nullptr)
        if (const StringValueMeta* v = StringValueByName(*s, value)) value = v->value;
    for (const auto& [index, held] : request.strings)
        if (index == at.index)
            throw UsageError("string setting " + std::to_string(at.index) + " is given twice (\"" +
                             held + "\" and \"" + value + "\"): give each string setting once");
    request.strings.emplace_back(at.index, std::move(value));
}

uint32_t ResolveSettingIndex(const Request& request, const std::string& text, const char* what,
                             const Metadata& names) {
    return ResolveIndex(request, text, false, what, names).index;
}

uint32_t ResolveKey(const std::string& text, const DataBaseInfo* db, const Metadata& names) {
    // A number is taken without asking whether the data base declares it.
    if (!IsName(text)) return ParseKey(text);
    const std::vector<std::string> holders = names.DataBasesWithKey(text);
    if (db != nullptr) {
        if (const KeyMeta* k = names.Key(db->keyword, text)) return k->key;
        // The name is declared, but not in the data base asked; the message then gives the command
        // that would work instead of spelling suggestions.
        if (!holders.empty()) {
            if (holders.front() == "internal")
                throw UsageError(text + " is an internal key (" +
                                 KeyText(names.Key("internal", text)->key) +
                                 "), which no export answers: kvzq tree " + text);
            std::string ways;
            // Joins three holders as "a, b and c" and two as "a and b"; asks below repeats them as
            // ready commands.
            for (size_t i = 0; i < holders.size(); ++i)
                ways += (i == 0 ? "" : i + 1 == holders.size() ? " and " : ", ") + holders[i];
            std::string asks;
            for (const std::string& h : holders)
                asks += (asks.empty() ? "" : ", ") + ("kvzq " + h + " " + text);
            throw UsageError(text + " is a" + (holders.size() > 1 ? " key of " : " ") + ways +
                             (holders.size() > 1 ? "" : " key") + ": " + asks);
        }
        // A setting's name where the key stands is a slip worth naming.
        std::string other;
        if (names.Setting(db->keyword, text) != nullptr)
            other = "; " + text + " is a setting: -s " + text + "=VALUE";
        else if (names.String(db->keyword, text) != nullptr)
            other = "; " + text + " is a string setting: -t " + text + "=TEXT";
        throw UsageError("key '" + text + "' is not a number, nor the name of a " + db->keyword +
                         " key" +
                         Suggestion(text, names.KeyNames(db->keyword),
                                    std::string(db->keyword) + " declares no key names") +
                         other);
    }
    // No data base given: the name must say which key it is.
    std::vector<uint32_t> numbers;
    // Counts distinct numbers, not holders: a name that several data bases give to the same key is
    // clear, and only differing numbers make it ambiguous.
    for (const std::string& h : holders) {
        const uint32_t k = names.Key(h, text)->key;
        if (std::find(numbers.begin(), numbers.end(), k) == numbers.end()) numbers.push_back(k);
    }
    if (numbers.size() == 1) return numbers.front();
    if (numbers.size() > 1) {
        std::string list;
        for (const std::string& h : holders) list += (list.empty() ? "" : ", ") + h;
        throw UsageError("key name '" + text + "' is declared in " + list +
                         ": give the key's number");
    }
    std::vector<std::string> known;
    for (const DataBaseInfo& d : kvz::kDataBases)
        for (std::string& n : names.KeyNames(d.keyword)) known.push_back(std::move(n));
    throw UsageError("key '" + text + "' is not a number, nor the name of any key" +
                     Suggestion(text, known, "no data base declares key names"));
}

void AddPrinterData(Request& request, const std::string& text) {
    // Splits at the last '=', so the value name may contain one itself: "a=b=5" sets "a=b" to 5.
    // An '=' in first place would leave the name empty and is refused.
    const size_t eq = text.rfind('=');
    if (eq == std::string::npos || eq == 0)
        throw UsageError("printer value '" + text + "' is not VALUE_NAME=NUMBER");
    PrinterValue v{text.substr(0, eq), {}};
    const std::string data = text.substr(eq + 1);
    // Bytes are stored in the order written, and "hex:" with nothing after it gives an empty
    // value.
    if (data.rfind("hex:", 0) == 0) {
        const std::string hex = data.substr(4);
        if (hex.size() % 2 != 0) throw UsageError("printer value '" + text + "': odd hex digits");
        for (size_t i = 0; i < hex.size(); i += 2) {
            uint8_t byte = 0;
            auto [end, error] = std::from_chars(hex.data() + i, hex.data() + i + 2, byte, 16);
            // Both characters must be used up: "1g" parses as 1 but stops at the 'g', which the
            // end test catches.
            if (error != std::errc() || end != hex.data() + i + 2)
                throw UsageError("printer value '" + text + "': not hex");
            v.data.push_back(byte);
        }
    } else {
        const uint32_t n = static_cast<uint32_t>(ParseInt(data, "printer value"));
        // Four bytes, lowest first: 258 becomes 02 01 00 00, and -1 becomes four times FF.
        for (int i = 0; i < 4; ++i) v.data.push_back(static_cast<uint8_t>(n >> (8 * i)));
    }
    request.printerData.push_back(std::move(v));
}

// Puts the printer, time and country of the request into the host, which is global to the calls
// that follow, so Ask runs this before its first Access. The reset comes first; a UsageError
// further down leaves the steps before it applied until the next call resets again.
void PrepareHost(const Request& request) {
    KVZHost_ResetAll();
    if (!request.printerData.empty() && !request.printer)
        throw UsageError("--data needs --printer");
    if (request.printer) {
        if (request.printer->empty()) throw UsageError("--printer needs a name");
        const std::u16string name = Wide(*request.printer);
        KVZHost_AddPrinter(name.c_str());
        for (const PrinterValue& v : request.printerData) {
            const std::u16string value = Wide(v.name);
            KVZHost_SetPrinterData(name.c_str(), value.c_str(), v.data.data(),
                                   static_cast<uint32_t>(v.data.size()));
        }
    }
    if (request.time) {
        KVZHostTime t{};
        unsigned f[6] = {};
        char tail = 0;
        // The %c is there to catch trailing text: "2024-05-06T07:08:09Z" makes seven conversions
        // and is refused, as is a time without seconds, which makes five. Only exactly six will
        // do.
        if (std::sscanf(request.time->c_str(), "%4u-%2u-%2uT%2u:%2u:%2u%c", &f[0], &f[1], &f[2],
                        &f[3], &f[4], &f[5], &tail) != 6 ||
            f[1] < 1 || f[1] > 12 || f[2] < 1 || f[2] > 31 || f[3] > 23 || f[4] > 59 || f[5] > 59)
            throw UsageError("time '" + *request.time + "' is not YYYY-MM-DDTHH:MM:SS");
        t.year = static_cast<uint16_t>(f[0]);
        t.month = static_cast<uint16_t>(f[1]);
        t.day = static_cast<uint16_t>(f[2]);
        t.hour = static_cast<uint16_t>(f[3]);
        t.minute = static_cast<uint16_t>(f[4]);
        t.second = static_cast<uint16_t>(f[5]);
        KVZHost_SetFixedTime(&t);
    }
    if (request.country) {
        // The word "fail" is taken before the number check and asks for a locale lookup that
        // fails; other text has to be a country code.
        if (*request.country == "fail") {
            KVZHost_FailLocale();
        } else {
            CheckCountryCode(*request.country);
            KVZHost_SetLocaleCountry(request.country->c_str());
        }
    }
}

// Builds the dense array that the context needs from the index and value pairs; settings not named
// are 0. request.db must be set even when settingCount is, because the argument of value_or is
// evaluated either way.
std::vector<int32_t> SettingsOf(const Request& request) {
    uint32_t count = request.settingCount.value_or(request.db->settingCount);
    for (const auto& [index, value] : request.settings) {
        if (index >= count) {
            if (request.settingCount)
                throw UsageError("setting " + std::to_string(index) + " lies beyond --settings " +
                                 std::to_string(count));
            // Without an explicit count the array grows to hold the index: with 30 settings by
            // default, index 40 makes it 41 long. A count given by the user is never stretched, so
            // short contexts can be tried.
            count = index + 1;
        }
    }
    std::vector<int32_t> settings(count, 0);
    for (const auto& [index, value] : request.settings) settings[index] = value;
    return settings;
}

// Follows the same rules as SettingsOf: an explicit count is a hard limit, a default one grows,
// the last text for an index wins, and strings not named are empty.
std::vector<std::string> StringsOf(const Request& request) {
    uint32_t count = request.stringCount.value_or(request.db->stringCount);
    for (const auto& [index, text] : request.strings) {
        if (index >= count) {
            if (request.stringCount)
                throw UsageError("string " + std::to_string(index) + " lies beyond --strings " +
                                 std::to_string(count));
            count = index + 1;
        }
    }
    std::vector<std::string> strings(count);
    for (const auto& [index, text] : request.strings) strings[index] = text;
    return strings;
}

// How the untraced plain read of the request finds its leaf: the entry
// node itself, the key's decision table, or the walk; kDrvQueryAnswer for a
// Drv query; empty for a key the image does not hold.
std::string AnsweredBy(const Request& request, const AccessContext& context, const Model& model) {
    if (IsDrvQuery(request)) return kDrvQueryAnswer;
    switch (kvz::HowReadFindsLeaf(&model.Image(), request.key, &context)) {
        case kvz::LeafSource::ENTRY_NODE:
            return "the entry node, the key's own leaf";
        case kvz::LeafSource::DECISION_TABLE:
            return "the key's decision table, which the image compiler made from this walk";
        case kvz::LeafSource::WALK_CONTEXT_TOO_SHORT:
            return "the walk (the context is too short for the key's decision table)";
        case kvz::LeafSource::WALK:
            return "the walk";
        case kvz::LeafSource::NOT_HELD:
            break;
    }
    return "";
}

bool IsDrvQuery(const Request& request) {
    return request.db->id == kvz::DB_ID_DRV && kvz::DrvQueryOf(request.key) != kvz::DRV_PLAIN_READ;
}

// Order matters here: the host is set up before the first call, and the settings, strings and
// printer name are locals because the context holds bare pointers into them for all the calls
// below.
Answer Ask(const Request& request, const Model& model) {
    PrepareHost(request);
    const std::vector<int32_t> settings = SettingsOf(request);
    const std::vector<std::string> strings = StringsOf(request);
    std::vector<const char*> stringPointers;
    // Taken once strings is complete; a change to that vector afterwards could leave these
    // pointers dangling.
    for (const std::string& s : strings) stringPointers.push_back(s.c_str());
    const std::u16string printerName = request.printer ? Wide(*request.printer) : u"";

    AccessContext context{};
    context.stringCount = stringPointers.size();
    context.strings = stringPointers.empty() ? nullptr : stringPointers.data();
    context.settingCount = settings.size();
    context.settings = settings.empty() ? nullptr : settings.data();
    context.printerName = request.printer ? printerName.c_str() : nullptr;

    const int32_t db = request.db->id;
    Answer answer;
    // The first call asks for the size, the second fetches the answer.
    uint32_t size = 0;
    answer.result = model.Access(db, request.key, &context, 0, nullptr, &size);
    answer.size = size;
    // Any other result of the sizing call is final and leaves bytes empty.
    if (answer.result == DB_MORE_DATA) {
        // At least one byte, so that data() points at real storage even when the reported size is
        // 0.
        std::vector<uint8_t> buffer(std::max<uint32_t>(size, 1));
        answer.result = model.Access(db, request.key, &context, size, buffer.data(), &answer.size);
        if (answer.result == DB_OK) {
            // The second call writes its own size into answer.size. The smaller of the two is
            // kept, so a larger report cannot extend bytes past what was fetched.
            buffer.resize(std::min<uint32_t>(answer.size, size));
            answer.bytes = std::move(buffer);
        }
    }

    answer.answeredBy = AnsweredBy(request, context, model);

    // The same request once more on the traced path, for the explanation
    // and the kind of the answering leaf.
    std::vector<kvz::TraceEvent> events(1u << 16);
    kvz::EvaluationTrace trace{events.data(), static_cast<uint32_t>(events.size()), 0, 0};
    std::vector<uint8_t> scratch(std::max<uint32_t>(size, 1));
    uint32_t tracedSize = 0;
    // Uses the size from the first call and writes to a scratch buffer, so the bytes of the plain
    // answer stay untouched. The result is stored separately for AskDocument to compare.
    answer.tracedResult =
        kvz::AccessDataBaseTraced(&model.Image(), request.db->id, request.key, &context, size,
                                  scratch.data(), &tracedSize, &trace);
    // Cuts the vector down to the events recorded, so that readers of the trace do not meet the
    // blank ones.
    events.resize(trace.count);
    answer.trace.events = std::move(events);
    answer.trace.dropped = trace.dropped;
    return answer;
}

namespace {

// A key that the asked data base does not answer because another one owns
// it: which one, and how to ask it.
std::string OtherDataBaseHint(const Request& request, int32_t result) {
    if (result != DB_NOT_FOUND) return "";
    const DataBaseInfo* owner = DataBaseOfKey(request.key);
    if (owner == request.db) return "";
    kvz::KeyRange range{};
    std::string answers;
    if (kvz::KeyRangeOf(request.db->id, &range))
        answers = ": the " + std::string(request.db->keyword) + " data base answers keys " +
                  KeyText(range.first) + " to " + KeyText(range.last);
    const std::string key = KeyText(request.key & 0xFFFF);
    if (owner == nullptr)
        return "key " + key + " lies in no data base's range, and no export answers it" +
               (answers.empty() ? "" : " (" + answers.substr(2) + ")");
    return "key " + key + " is a key of the " + owner->keyword + " data base" + answers +
           " (kvzq " + owner->keyword + " " + key + ")";
}

}  // namespace

Json AskDocument(const Request& request, const Answer& answer, bool explain, const Model& model) {
    const kvz::DataImage& image = model.Image();
    const Metadata& names = model.Names();
    Json doc;
    doc["db"] = request.db->keyword;
    doc["key"] = KeyText(request.key);
    Json settings = Json::object();
    for (const auto& [index, value] : request.settings) settings[std::to_string(index)] = value;
    Json strings = Json::object();
    for (const auto& [index, text] : request.strings) strings[std::to_string(index)] = text;
    doc["request"] = {{"settingCount", SettingsOf(request).size()},
                      {"settings", settings},
                      {"stringCount", StringsOf(request).size()},
                      {"strings", strings}};
    if (request.printer) doc["request"]["printer"] = *request.printer;
    if (request.time) doc["request"]["time"] = *request.time;
    if (request.country) doc["request"]["country"] = *request.country;
    NameRequest(doc, request, names);
    doc["result"] = ResultName(answer.result);
    doc["code"] = answer.result;
    if (answer.result == DB_OK || answer.result == DB_MORE_DATA) doc["size"] = answer.size;
    if (answer.result == DB_OK) {
        doc["answer"] = DecodeAnswer(image, static_cast<uint32_t>(request.db->id), request.key,
                                     answer.bytes, answer.trace);
        NameAnswer(doc["answer"], names, request.db->keyword, request.key, answer.bytes);
    }
    if (answer.tracedResult != answer.result)
        doc["note"] = "the traced call answered " + ResultName(answer.tracedResult);
    std::string hint = FailureHint(image, request, answer.result, answer.trace);
    if (hint.empty()) hint = OtherDataBaseHint(request, answer.result);
    if (!hint.empty()) doc["hint"] = hint;
    const std::string named = FailureHint(image, request, answer.result, answer.trace, &names);
    if (!named.empty() && named != hint) doc["hintNamed"] = named;
    // Always present: null when the image holds no such key.
    doc["answeredBy"] = answer.answeredBy.empty() ? Json() : Json(answer.answeredBy);
    if (explain) {
        doc["explain"] = ExplainTrace(image, request, answer.trace, names, model.Sources());
        if (answer.trace.dropped) doc["explainDropped"] = answer.trace.dropped;
    }
    return doc;
}

}  // namespace kvzq
