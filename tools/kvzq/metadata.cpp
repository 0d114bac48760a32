// SPDX-License-Identifier: MIT
// metadata.cpp - reads the names, meanings and units that the image compiler
// writes beside the image, and looks them up.
#include "metadata.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "text.h"

namespace kvz {
// Metadata::Builtin hands this pointer to Parse as a string_view, so the text must end in a zero
// byte.
const char* BuiltinImageMetadata();  // generated beside the image
}  // namespace kvz

namespace kvzq {

namespace {

using Json = nlohmann::json;

// The data bases a document may describe, in its order.
constexpr const char* kDocumentDataBases[] = {"root", "drv", "lm", "mnt", "pa", "sm", "internal"};
// This ceiling also bounds FormatMagnitude: its scale grows by tens until it reaches the divisor,
// so it stops at 1000000000 at the latest, with nine decimals.
constexpr int64_t kLargestDivisor = 1000000000;

// Reading and lookup both go through this mapping, which is what makes "drv" and "internal" share
// one scope. Setting 5 under "drv" and another setting 5 under "internal" therefore clash as
// duplicates.
std::string ScopeName(std::string_view db) {
    return db == "internal" ? std::string("drv") : std::string(db);
}

// Thrown by MetadataReader::Fail and turned into *error by Metadata::Parse. It does not derive
// from std::exception, so a handler for that type would not catch it.
struct Malformed {
    std::string message;
};

}  // namespace

// Reads one document into a Metadata, naming the member at fault.
class MetadataReader {
  public:
    explicit MetadataReader(Metadata& out) : out_(out) {}

    // The order matters. The format is checked before anything else, so a document of another
    // format is refused for that reason and not for some member it lacks. Units come before data
    // bases because UnitName looks each unit up in the table filled here. Each data base may be
    // left out, but none may appear twice.
    void Read(const Json& doc) {
        Object(doc, "the document");
        const Json& format = Member(doc, "format", "the document");
        if (!format.is_number_integer() || format.get<int64_t>() != 1)
            Fail("format", "is not 1 (this kvzq reads format 1)");
        const Json& units = Array(Member(doc, "units", "the document"), "units");
        for (size_t i = 0; i < units.size(); ++i) ReadUnit(units[i], At("units", i));
        const Json& dbs = Array(Member(doc, "dataBases", "the document"), "dataBases");
        std::vector<std::string> seen;
        for (size_t i = 0; i < dbs.size(); ++i) {
            // Paths grow as reading descends, so a message can begin
            // "dataBases[2].settings[0].values[3].name". Positions count from 0.
            const std::string where = At("dataBases", i);
            Object(dbs[i], where);
            const std::string name = Text(dbs[i], "name", where);
            if (std::find(std::begin(kDocumentDataBases), std::end(kDocumentDataBases), name) ==
                std::end(kDocumentDataBases))
                Fail(where + ".name", "'" + name + "' is no data base");
            if (std::find(seen.begin(), seen.end(), name) != seen.end())
                Fail(where + ".name", "'" + name + "' is described twice");
            seen.push_back(name);
            ReadDataBase(dbs[i], name, where);
        }
    }

  private:
    // The exception ends the whole read at the first fault, so the checks that call this need no
    // return or else after it.
    [[noreturn]] static void Fail(const std::string& where, const std::string& what) {
        throw Malformed{where + ": " + what};
    }
    static std::string At(const std::string& where, size_t i) {
        return where + "[" + std::to_string(i) + "]";
    }
    static void Object(const Json& j, const std::string& where) {
        if (!j.is_object()) Fail(where, "is not an object");
    }
    static const Json& Array(const Json& j, const std::string& where) {
        if (!j.is_array()) Fail(where, "is not an array");
        return j;
    }
    // The reference points into the parsed document, which Parse keeps alive until reading is
    // done. On a value that is no object, find gives end(), so callers check with Object first to
    // get the more exact message.
    static const Json& Member(const Json& j, const char* name, const std::string& where) {
        auto it = j.find(name);
        if (it == j.end()) Fail(where, std::string("has no member '") + name + "'");
        return *it;
    }
    static std::string Text(const Json& j, const char* name, const std::string& where) {
        const Json& m = Member(j, name, where);
        if (!m.is_string()) Fail(where + "." + name, "is not a string");
        return m.get<std::string>();
    }
    // A string member that may be absent or null.
    static std::optional<std::string> OptionalText(const Json& j, const char* name,
                                                   const std::string& where) {
        auto it = j.find(name);
        if (it == j.end() || it->is_null()) return std::nullopt;
        if (!it->is_string()) Fail(where + "." + name, "is neither a string nor null");
        return it->get<std::string>();
    }
    static int64_t Integer(const Json& j, const char* name, const std::string& where, int64_t low,
                           int64_t high) {
        const Json& m = Member(j, name, where);
        // True for signed and unsigned integers alike, but not for a number written with a decimal
        // point: 5.0 is refused.
        if (!m.is_number_integer()) Fail(where + "." + name, "is not an integer");
        // Numbers above INT64_MAX are clamped, since a plain conversion would wrap them.
        // 18446744073709551615 would become -1 and pass as a setting value; clamped, it fails the
        // range check, and the message shows INT64_MAX instead of the number written.
        const int64_t v =
            m.is_number_unsigned() && m.get<uint64_t>() > INT64_MAX ? INT64_MAX : m.get<int64_t>();
        if (v < low || v > high)
            Fail(where + "." + name, std::to_string(v) + " lies outside " + std::to_string(low) +
                                         " to " + std::to_string(high));
        return v;
    }
    // For settings, strings, keys, fields and named values. Unit names do not pass through here,
    // as one such as "0.01mm" starts with a digit.
    std::string Name(const Json& j, const std::string& where) const {
        const std::string name = Text(j, "name", where);
        if (!IsName(name)) Fail(where + ".name", "'" + name + "' is not a name");
        return name;
    }
    // A missing or null unit is accepted and stays nullopt. A unit that is given must already be
    // in out_, so this works only once the table of units has been read.
    std::optional<std::string> UnitName(const Json& j, const std::string& where) const {
        std::optional<std::string> unit = OptionalText(j, "unit", where);
        if (unit && out_.Unit(*unit) == nullptr)
            Fail(where + ".unit", "'" + *unit + "' is not in the table of units");
        return unit;
    }

    void ReadUnit(const Json& j, const std::string& where) {
        Object(j, where);
        UnitMeta u;
        u.name = Text(j, "name", where);
        u.dimension = Text(j, "dimension", where);
        u.symbol = Text(j, "symbol", where);
        // The lower bound of 1 keeps zero and negative divisors out of the table.
        u.divisor = Integer(j, "divisor", where, 1, kLargestDivisor);
        // Must run before the push_back, or the unit would find itself and count as a duplicate.
        if (out_.Unit(u.name) != nullptr) Fail(where + ".name", "'" + u.name + "' is listed twice");
        out_.units_.push_back(u);
    }

    // Records under k the position that the element is about to take. Callers pass the list's
    // current size and append right afterwards; appending first would leave each entry one too
    // high. emplace leaves an existing entry alone and reports false, which is how a duplicate
    // shows.
    template <typename Map>
    static void Unique(Map& map, const typename Map::key_type& k, size_t at,
                       const std::string& where, const std::string& what) {
        if (!map.emplace(k, at).second) Fail(where, what);
    }

    void ReadDataBase(const Json& j, const std::string& db, const std::string& where) {
        // Creates the scope on first use and finds it again when the second of "drv" and
        // "internal" is read. Positions then carry on: after ten drv settings, the first internal
        // one is stored at position 10.
        Metadata::Scope& scope = out_.scopes_[ScopeName(db)];
        const std::string in = " in the " + ScopeName(db) + " scope";
        const Json& settings = Array(Member(j, "settings", where), where + ".settings");
        for (size_t i = 0; i < settings.size(); ++i) {
            const std::string at = At(where + ".settings", i);
            SettingMeta s = ReadSetting(settings[i], at);
            Unique(scope.settingAt, s.index, scope.settings.size(), at + ".index",
                   "setting " + std::to_string(s.index) + " is declared twice" + in);
            // If this fails, the index entry made just before points past the end of the list.
            // That does no harm, because the exception makes Parse drop the whole Metadata.
            Unique(scope.settingNamed, s.name, scope.settings.size(), at + ".name",
                   "setting name '" + s.name + "' is declared twice" + in);
            scope.settings.push_back(std::move(s));
        }
        const Json& strings = Array(Member(j, "strings", where), where + ".strings");
        for (size_t i = 0; i < strings.size(); ++i) {
            const std::string at = At(where + ".strings", i);
            StringMeta s = ReadString(strings[i], at);
            Unique(scope.stringAt, s.index, scope.strings.size(), at + ".index",
                   "string " + std::to_string(s.index) + " is declared twice" + in);
            Unique(scope.stringNamed, s.name, scope.strings.size(), at + ".name",
                   "string name '" + s.name + "' is declared twice" + in);
            scope.strings.push_back(std::move(s));
        }
        // As with settings and strings, the member must be present even when there is nothing to
        // declare; an empty array will do.
        const Json& keys = Array(Member(j, "keys", where), where + ".keys");
        for (size_t i = 0; i < keys.size(); ++i) {
            const std::string at = At(where + ".keys", i);
            KeyMeta k = ReadKey(keys[i], at);
            Unique(scope.keyAt, k.key, scope.keys.size(), at + ".key",
                   "key " + std::to_string(k.key) + " is declared twice" + in);
            Unique(scope.keyNamed, k.name, scope.keys.size(), at + ".name",
                   "key name '" + k.name + "' is declared twice" + in);
            scope.keys.push_back(std::move(k));
        }
    }

    SettingMeta ReadSetting(const Json& j, const std::string& where) const {
        Object(j, where);
        SettingMeta s;
        // The range is checked before the cast, so the conversion to uint32_t cannot change the
        // value.
        s.index = static_cast<uint32_t>(Integer(j, "index", where, 0, 0xFFFF));
        s.name = Name(j, where);
        s.meaning = Text(j, "meaning", where);
        s.unit = UnitName(j, where);
        s.source = OptionalText(j, "source", where).value_or("");
        const Json& values = Array(Member(j, "values", where), where + ".values");
        for (size_t i = 0; i < values.size(); ++i) {
            const std::string at = At(where + ".values", i);
            Object(values[i], at);
            ValueMeta v;
            v.name = Name(values[i], at);
            v.value = static_cast<int32_t>(Integer(values[i], "value", at, INT32_MIN, INT32_MAX));
            v.label = OptionalText(values[i], "label", at).value_or(v.name);
            v.source = OptionalText(values[i], "source", at).value_or("");
            // s.values holds only the values read so far, so a match is an earlier one with the
            // same name. Numbers are not compared: two names may share one, and ValueByNumber then
            // gives the one declared first.
            if (ValueByName(s, v.name) != nullptr)
                Fail(at + ".name", "value name '" + v.name + "' is declared twice in " + s.name);
            s.values.push_back(std::move(v));
        }
        return s;
    }

    StringMeta ReadString(const Json& j, const std::string& where) const {
        Object(j, where);
        StringMeta s;
        s.index = static_cast<uint32_t>(Integer(j, "index", where, 0, 0xFFFF));
        s.name = Name(j, where);
        s.meaning = Text(j, "meaning", where);
        s.source = OptionalText(j, "source", where).value_or("");
        const Json& values = Array(Member(j, "values", where), where + ".values");
        for (size_t i = 0; i < values.size(); ++i) {
            const std::string at = At(where + ".values", i);
            Object(values[i], at);
            StringValueMeta v;
            v.name = Name(values[i], at);
            v.value = Text(values[i], "value", at);
            v.label = OptionalText(values[i], "label", at).value_or(v.name);
            v.source = OptionalText(values[i], "source", at).value_or("");
            // Only names must differ here too. Two values may hold the same text, and
            // StringValueByText returns the first.
            if (StringValueByName(s, v.name) != nullptr)
                Fail(at + ".name", "value name '" + v.name + "' is declared twice in " + s.name);
            s.values.push_back(std::move(v));
        }
        return s;
    }

    // Serves both lists of a layout. The member must be an array but may be empty; ReadKey decides
    // whether the two together hold enough. Field order is kept as written, and repeated field
    // names are not checked.
    std::vector<FieldMeta> ReadFields(const Json& j, const char* member,
                                      const std::string& where) const {
        const Json& list = Array(Member(j, member, where), where + "." + member);
        std::vector<FieldMeta> fields;
        for (size_t i = 0; i < list.size(); ++i) {
            const std::string at = At(where + "." + member, i);
            Object(list[i], at);
            FieldMeta f;
            f.name = Name(list[i], at);
            f.unit = UnitName(list[i], at);
            f.type = OptionalText(list[i], "type", at);
            static constexpr const char* kTypes[] = {"u8",  "u16", "u32",  "i8",
                                                     "i16", "i32", "be16", "be32"};
            if (f.type &&
                std::find(std::begin(kTypes), std::end(kTypes), *f.type) == std::end(kTypes))
                Fail(at + ".type", "'" + *f.type + "' is no field type");
            fields.push_back(std::move(f));
        }
        return fields;
    }

    KeyMeta ReadKey(const Json& j, const std::string& where) const {
        Object(j, where);
        KeyMeta k;
        // Keys are held to 16 bits, matching the mask that Metadata::Key applies when it looks one
        // up.
        k.key = static_cast<uint32_t>(Integer(j, "key", where, 0, 0xFFFF));
        k.name = Name(j, where);
        k.meaning = Text(j, "meaning", where);
        k.unit = UnitName(j, where);
        k.source = OptionalText(j, "source", where).value_or("");
        auto layout = j.find("layout");
        // An absent or null layout leaves k.layout empty. One that is given must have both
        // "fields" and "each", and at least one of them must hold a field.
        if (layout != j.end() && !layout->is_null()) {
            const std::string at = where + ".layout";
            Object(*layout, at);
            LayoutMeta l;
            l.fields = ReadFields(*layout, "fields", at);
            l.each = ReadFields(*layout, "each", at);
            if (l.fields.empty() && l.each.empty()) Fail(at, "holds no field");
            k.layout = std::move(l);
        }
        return k;
    }

    // Not only written to: the checks on units read back what has been stored so far. The Metadata
    // must outlive the reader.
    Metadata& out_;
};

std::optional<Metadata> Metadata::Parse(std::string_view text, std::string* error) {
    // With exceptions turned off by the last argument, a syntax error yields a discarded value,
    // which is tested next.
    const Json doc = Json::parse(text.begin(), text.end(), nullptr, false);
    if (doc.is_discarded()) {
        if (error) *error = "the document is not JSON";
        return std::nullopt;
    }
    // Filled locally and returned only when the whole document has been read, so a caller never
    // sees part of one. On success *error is left as it was.
    Metadata m;
    try {
        MetadataReader(m).Read(doc);
    } catch (const Malformed& e) {
        if (error) *error = e.message;
        return std::nullopt;
    }
    return m;
}

const Metadata& Metadata::Builtin() {
    // A function-local static is initialised once, even when several threads arrive together. If
    // the initialiser throws, the next call tries again. The reference stays valid until the
    // program's statics are destroyed.
    static const Metadata builtin = [] {
        const char* text = kvz::BuiltinImageMetadata();
        std::string error;
        // A string_view must not be built from a null pointer, hence the test.
        std::optional<Metadata> m = Parse(text != nullptr ? text : "", &error);
        if (!m) throw std::runtime_error("the built-in image's metadata is malformed: " + error);
        // *m is a member of the optional and not a local variable, so without the move the tables
        // would be copied.
        return std::move(*m);
    }();
    return builtin;
}

// A linear search; names match exactly, letter case included. The pointer leads into units_, so it
// lasts only as long as this Metadata stays in place and unchanged.
const UnitMeta* Metadata::Unit(std::string_view name) const {
    for (const UnitMeta& u : units_)
        if (u.name == name) return &u;
    return nullptr;
}

// Null for a data base that the document did not describe. The lookups pass that on as null, and
// the name lists as an empty vector.
const Metadata::Scope* Metadata::ScopeOf(std::string_view db) const {
    auto it = scopes_.find(ScopeName(db));
    return it == scopes_.end() ? nullptr : &it->second;
}

namespace {

// The map gives a position and the list the element there, so both must come from the same scope.
// K may differ from the map's key type: the name maps compare with std::less<>, so a string_view
// is looked up without building a string.
template <typename T, typename Map, typename K>
const T* Find(const std::vector<T>* list, const Map* map, const K& k) {
    if (map == nullptr) return nullptr;
    auto it = map->find(k);
    return it == map->end() ? nullptr : &(*list)[it->second];
}

template <typename T>
std::vector<std::string> NamesOf(const std::vector<T>& list) {
    std::vector<std::string> names;
    for (const T& x : list) names.push_back(x.name);
    return names;
}

}  // namespace

// The index is taken whole, unlike a key in Key: 0x10005 finds nothing even if setting 5 exists.
const SettingMeta* Metadata::Setting(std::string_view db, uint32_t index) const {
    const Scope* s = ScopeOf(db);
    return s ? Find(&s->settings, &s->settingAt, index) : nullptr;
}
const SettingMeta* Metadata::Setting(std::string_view db, std::string_view name) const {
    const Scope* s = ScopeOf(db);
    return s ? Find(&s->settings, &s->settingNamed, name) : nullptr;
}
const StringMeta* Metadata::String(std::string_view db, uint32_t index) const {
    const Scope* s = ScopeOf(db);
    return s ? Find(&s->strings, &s->stringAt, index) : nullptr;
}
const StringMeta* Metadata::String(std::string_view db, std::string_view name) const {
    const Scope* s = ScopeOf(db);
    return s ? Find(&s->strings, &s->stringNamed, name) : nullptr;
}
const KeyMeta* Metadata::Key(std::string_view db, uint32_t key) const {
    const Scope* s = ScopeOf(db);
    // The upper bits are dropped before the search, so 0x20005 finds the same key as 5.
    return s ? Find(&s->keys, &s->keyAt, key & 0xFFFF) : nullptr;
}
const KeyMeta* Metadata::Key(std::string_view db, std::string_view name) const {
    const Scope* s = ScopeOf(db);
    return s ? Find(&s->keys, &s->keyNamed, name) : nullptr;
}

// Names come in the order they were read. For "drv" and "internal" alike, the list holds the names
// of both.
std::vector<std::string> Metadata::SettingNames(std::string_view db) const {
    const Scope* s = ScopeOf(db);
    return s ? NamesOf(s->settings) : std::vector<std::string>{};
}
std::vector<std::string> Metadata::StringNames(std::string_view db) const {
    const Scope* s = ScopeOf(db);
    return s ? NamesOf(s->strings) : std::vector<std::string>{};
}
std::vector<std::string> Metadata::KeyNames(std::string_view db) const {
    const Scope* s = ScopeOf(db);
    return s ? NamesOf(s->keys) : std::vector<std::string>{};
}

std::vector<std::string> Metadata::DataBasesWithKey(std::string_view name) const {
    std::vector<std::string> dbs;
    for (const char* db : kDocumentDataBases) {
        // Key would search the same scope for "internal" as for "drv" and report one key twice.
        if (std::string_view(db) == "internal") continue;  // reported by the key's range
        const KeyMeta* k = Key(db, name);
        if (k == nullptr) continue;
        // The number decides, not the block that declared the key: 0x5001 declared under "drv" is
        // reported as "internal", and 0x0100 declared under "internal" as "drv".
        const bool internal = k->key >= 0x5000 && k->key <= 0x5FFF;
        dbs.push_back(internal ? "internal" : db);
    }
    return dbs;
}

const ValueMeta* ValueByName(const SettingMeta& setting, std::string_view name) {
    for (const ValueMeta& v : setting.values)
        if (v.name == name) return &v;
    return nullptr;
}

const ValueMeta* ValueByNumber(const SettingMeta& setting, int32_t value) {
    for (const ValueMeta& v : setting.values)
        if (v.value == value) return &v;
    return nullptr;
}

const StringValueMeta* StringValueByName(const StringMeta& string, std::string_view name) {
    for (const StringValueMeta& v : string.values)
        if (v.name == name) return &v;
    return nullptr;
}

const StringValueMeta* StringValueByText(const StringMeta& string, std::string_view text) {
    for (const StringValueMeta& v : string.values)
        if (v.value == text) return &v;
    return nullptr;
}

// "_x1" is a name; "1x", "a-b" and the empty text are not.
bool IsName(std::string_view text) {
    if (text.empty()) return false;
    const auto alpha = [](char c) {
        // std::isalpha is undefined for negative values other than EOF, and char may be signed, so
        // bytes above 0x7F need the cast.
        return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
    };
    if (!alpha(text[0])) return false;
    return std::all_of(text.begin(), text.end(), [&](char c) {
        return alpha(c) || std::isdigit(static_cast<unsigned char>(c));
    });
}

namespace {

std::string Lower(std::string_view s) {
    std::string l(s);
    for (char& c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return l;
}

}  // namespace

std::vector<std::string> ClosestNames(std::string_view wanted,
                                      const std::vector<std::string>& names, size_t most) {
    // Distances are measured on lower-case copies, while the names are returned as declared. The
    // limit below rounds down: 8 characters allow 3 edits, 5 allow 2, and 4 or fewer allow 1.
    const std::string w = Lower(wanted);
    // About a third of the name may be wrong (one edit in a short name).
    const size_t limit = std::max<size_t>(1, (w.size() + 1) / 3);
    std::vector<std::pair<size_t, std::string>> close;
    for (const std::string& name : names) {
        const std::string n = Lower(name);
        // The wanted text "temp" is many edits from "temperature", but being its beginning it is
        // set to the limit of 1. Such names thus rank no better than the farthest matches still
        // accepted. The minimum of three characters stops one or two letters from drawing in every
        // name they begin.
        size_t d = kvzc::EditDistance(w, n);
        // A name that the wanted text begins is close however long it is.
        if (d > limit && w.size() >= 3 && n.compare(0, w.size(), w) == 0) d = limit;
        if (d <= limit) close.emplace_back(d, name);
    }
    // Only distances are compared, and the sort is stable, so names equally close keep the order
    // of the list passed in.
    std::stable_sort(close.begin(), close.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> out;
    for (const auto& [d, name] : close) {
        if (out.size() == most) break;
        // The wanted name itself is no suggestion and does not use up a place in `most`. One that
        // differs only in letter case is kept.
        if (name != wanted) out.push_back(name);
    }
    return out;
}

// Works in integers throughout, so no floating-point error creeps in. For 20320 and 100, scale
// becomes 100 with 2 decimals, scaled is 2032000 and q is 20320, which splits into 203 and 20:
// "203.20". A divisor of 1 or less prints the number unchanged.
std::string FormatMagnitude(int64_t number, int64_t divisor) {
    if (divisor <= 1) return std::to_string(number);
    int decimals = 0;
    int64_t scale = 1;
    // Finds the smallest power of ten not below the divisor: 60 stops at 100, 360 at 1000.
    while (scale < divisor) {
        scale *= 10;
        ++decimals;
    }
    const bool negative = number < 0;
    // Negated as unsigned, because the magnitude of INT64_MIN does not fit in int64_t.
    const uint64_t magnitude =
        negative ? 0 - static_cast<uint64_t>(number) : static_cast<uint64_t>(number);
    const uint64_t d = static_cast<uint64_t>(divisor);
    // The product must fit in 64 bits. Any 32-bit number does so even at the largest scale the
    // table of units allows: 4294967295 times 1000000000 is about 4.3e18.
    const uint64_t scaled = magnitude * static_cast<uint64_t>(scale);
    // For 1 and 60, scaled is 100, so q is 1 with 40 left over; twice 40 is at least 60, so q
    // becomes 2 and the result is "0.02".
    uint64_t q = scaled / d;
    if (2 * (scaled % d) >= d) ++q;  // half away from zero
    std::string fraction = std::to_string(q % static_cast<uint64_t>(scale));
    // Restores the leading zeros that to_string drops: 5 with divisor 100 gives "5", padded to
    // "05" for "0.05". The remainder is below scale and so has at most `decimals` digits, which
    // keeps the subtraction from wrapping.
    fraction.insert(0, static_cast<size_t>(decimals) - fraction.size(), '0');
    // The sign is written separately because the whole part may be 0 and could not carry it: -5
    // with divisor 100 is "-0.05".
    return std::string(negative && q != 0 ? "-" : "") +
           std::to_string(q / static_cast<uint64_t>(scale)) + "." + fraction;
}

std::string FormatQuantity(int64_t number, const UnitMeta& unit) {
    return FormatMagnitude(number, unit.divisor) + " " + unit.symbol;
}

// Counts the bytes that are not UTF-8 continuation bytes (binary 10xxxxxx), so "°C" takes three
// bytes but counts as 2. Wide and combining characters count as one each.
size_t DisplayWidth(std::string_view text) {
    size_t n = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

}  // namespace kvzq
