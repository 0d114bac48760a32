// SPDX-License-Identifier: MIT
// metadata.h - the model's names, meanings and units, as the image compiler
// writes them beside the image (a JSON document of format 1): per data base
// the numeric settings with their named values, the string settings with
// theirs, and the keys with their units and record layouts; and the table of
// units.  kvzq reads it to take requests in the model's names and to answer
// in them.  Drv and internal are one scope of names: an internal key or a
// setting may be declared under either and is found under both.
#ifndef KVZQ_METADATA_H
#define KVZQ_METADATA_H

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvzq {

struct UnitMeta {
    std::string name;       // "0.01mm", as declarations write it
    std::string dimension;  // "length", "time", ...
    std::string symbol;     // "mm": what a quantity is printed in
    int64_t divisor = 1;    // stored number / divisor = quantity in symbol's unit
};

struct ValueMeta {
    std::string name;
    int32_t value = 0;
    std::string label;  // the name when the declaration gives none
    std::string source;
};

struct SettingMeta {
    uint32_t index = 0;
    std::string name, meaning, source;
    std::optional<std::string> unit;
    std::vector<ValueMeta> values;
};

struct StringValueMeta {
    std::string name;
    std::string value;  // the text the string setting holds
    std::string label;
    std::string source;
};

struct StringMeta {
    uint32_t index = 0;
    std::string name, meaning, source;
    std::vector<StringValueMeta> values;
};

struct FieldMeta {
    std::string name;
    std::optional<std::string> unit;  // resolved: the field's own, else the key's
    std::optional<std::string> type;  // byte-string answers only: u8 u16 ... be32
};

// fields: leading fields, once; each: a record repeated to the end.
struct LayoutMeta {
    std::vector<FieldMeta> fields, each;
};

struct KeyMeta {
    uint32_t key = 0;
    std::string name, meaning, source;
    std::optional<std::string> unit;
    std::optional<LayoutMeta> layout;
};

class Metadata {
  public:
    // Reads a document; nullopt and *error (where in it, what is wrong) for
    // a document that is not JSON of format 1's shape, names a unit the
    // table lacks, or declares an index, key or name twice in one scope.
    static std::optional<Metadata> Parse(std::string_view text, std::string* error);
    // The built-in image's metadata, read on first use.  A malformed
    // built-in document is a fault of the build: std::runtime_error.
    static const Metadata& Builtin();

    const std::vector<UnitMeta>& Units() const { return units_; }
    const UnitMeta* Unit(std::string_view name) const;

    // db is a data base keyword ("root", "drv", ...) or "internal".
    const SettingMeta* Setting(std::string_view db, uint32_t index) const;
    const SettingMeta* Setting(std::string_view db, std::string_view name) const;
    const StringMeta* String(std::string_view db, uint32_t index) const;
    const StringMeta* String(std::string_view db, std::string_view name) const;
    const KeyMeta* Key(std::string_view db, uint32_t key) const;  // the low 16 bits
    const KeyMeta* Key(std::string_view db, std::string_view name) const;

    // Every name of that sort in db's scope, for suggestions.
    std::vector<std::string> SettingNames(std::string_view db) const;
    std::vector<std::string> StringNames(std::string_view db) const;
    std::vector<std::string> KeyNames(std::string_view db) const;
    // The data bases that declare a key of this name, in the document's
    // order ("internal" for an internal key, whichever scope holds it).
    std::vector<std::string> DataBasesWithKey(std::string_view name) const;

  private:
    struct Scope {
        std::vector<SettingMeta> settings;
        std::vector<StringMeta> strings;
        std::vector<KeyMeta> keys;
        std::map<uint32_t, size_t> settingAt, stringAt, keyAt;
        std::map<std::string, size_t, std::less<>> settingNamed, stringNamed, keyNamed;
    };
    const Scope* ScopeOf(std::string_view db) const;

    std::vector<UnitMeta> units_;
    std::map<std::string, Scope, std::less<>> scopes_;  // "drv" holds internal too
    friend class MetadataReader;
};

const ValueMeta* ValueByName(const SettingMeta& setting, std::string_view name);
const ValueMeta* ValueByNumber(const SettingMeta& setting, int32_t value);
const StringValueMeta* StringValueByName(const StringMeta& string, std::string_view name);
const StringValueMeta* StringValueByText(const StringMeta& string, std::string_view text);

// Whether text is written as a name: a letter or '_', then letters, digits
// and '_'.  Numbers never are.
bool IsName(std::string_view text);

// The names closest to wanted, best first, at most `most`: those within a
// few edits of it (letter case aside), and those it begins; none when
// nothing is close.
std::vector<std::string> ClosestNames(std::string_view wanted,
                                      const std::vector<std::string>& names, size_t most = 3);

// A stored number in unit's terms: "203.20 mm" for 20320 in 0.01mm.  One
// decimal for each power of ten the divisor needs (100 and 60: two, 360:
// three, 1: none), rounded half away from zero.
std::string FormatQuantity(int64_t number, const UnitMeta& unit);
std::string FormatMagnitude(int64_t number, int64_t divisor);  // "203.20"

// The columns that a text takes on a terminal: UTF-8 code points.
size_t DisplayWidth(std::string_view text);

}  // namespace kvzq

#endif  // KVZQ_METADATA_H
