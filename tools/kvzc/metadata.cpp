// SPDX-License-Identifier: MIT
// metadata.cpp - the declarations as JSON, and their generated source.
#include "metadata.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "text.h"
#include "units.h"

namespace kvzc {

namespace {

// Writes the declarations out as one JSON text and can wrap that text in a C++ source.
// MetadataJson builds the document by hand: the unit table first, then for each data base its
// settings, string settings and keys, sorted by number. Writer turns source positions into text,
// and Fields writes the parts of a record layout. EmitMetadataSource takes the finished text and
// knows nothing of its structure, so a change of format stays within the JSON half.
std::string Str(const std::string& text) { return JsonString(text); }

// The null is JSON's bare word, without quotes, so a reader can tell a missing unit from a unit's
// name.
std::string UnitOrNull(const UnitInfo* u) { return u ? Str(u->name) : "null"; }

// Keeps a reference to the file list, which must outlive the Writer; the root is copied.
class Writer {
  public:
    Writer(const std::vector<std::string>& files, const std::string& root)
        : files_(files), root_(root) {}

    std::string Source(SrcLoc loc) const {
        if (loc.file < 0 || static_cast<size_t>(loc.file) >= files_.size()) return "null";
        return Str(RelativePath(files_[static_cast<size_t>(loc.file)], root_) + ":" +
                   std::to_string(loc.line) + ":" + std::to_string(loc.column));
    }

  private:
    const std::vector<std::string>& files_;
    std::string root_;
};

// An empty list still gives a valid "[]". The separator goes in front of each element but the
// first, so no trailing comma can arise.
void Fields(std::ostringstream& out, const std::vector<AstField>& fields) {
    out << "[";
    for (size_t i = 0; i < fields.size(); ++i) {
        const AstField& f = fields[i];
        out << (i ? ", " : "") << "{\"name\": " << Str(f.name)
            << ", \"unit\": " << UnitOrNull(f.unit)
            << ", \"type\": " << (f.type.empty() ? "null" : Str(f.type)) << "}";
    }
    out << "]";
}

}  // namespace

std::string MetadataJson(const Declarations& declarations, const std::vector<std::string>& files,
                         const std::string& root) {
    const Writer w(files, root);
    std::ostringstream out;
    out << "{\n  \"format\": 1,\n  \"units\": [\n";
    // A range loop has no index to test, so this flag decides about the comma.
    bool first = true;
    for (const UnitInfo& u : kUnits) {
        out << (first ? "" : ",\n") << "    {\"name\": " << Str(u.name)
            << ", \"dimension\": " << Str(u.dimension) << ", \"symbol\": " << Str(u.symbol)
            << ", \"divisor\": " << u.divisor << "}";
        first = false;
    }
    out << "\n  ],\n  \"dataBases\": [";
    // Fixes the order in the document. A data base without declarations is still written, with
    // empty arrays.
    const DataBase order[] = {DataBase::Root, DataBase::Drv, DataBase::LM,      DataBase::Mnt,
                              DataBase::PA,   DataBase::SM,  DataBase::Internal};
    for (size_t d = 0; d < std::size(order); ++d) {
        const DataBase db = order[d];
        out << (d ? "," : "") << "\n    {\"name\": " << Str(WrittenName(db));
        // Two rounds over the same declarations: numeric settings first, then string settings. The
        // flag also decides whether a value is written as a bare number or as quoted text.
        for (const bool strings : {false, true}) {
            std::vector<const AstSetting*> list;
            for (const AstSetting& s : declarations.settings)
                if (s.db == db && s.isString == strings) list.push_back(&s);
            // Sorts pointers, so the declarations keep their own order while the document depends
            // on the indexes.
            std::sort(list.begin(), list.end(),
                      [](const AstSetting* a, const AstSetting* b) { return a->index < b->index; });
            out << ",\n     \"" << (strings ? "strings" : "settings") << "\": [";
            for (size_t i = 0; i < list.size(); ++i) {
                const AstSetting& s = *list[i];
                out << (i ? "," : "") << "\n       {\"index\": " << s.index
                    << ", \"name\": " << Str(s.name) << ", \"meaning\": " << Str(s.meaning)
                    << ", \"unit\": " << UnitOrNull(s.unit) << ", \"source\": " << w.Source(s.loc)
                    << ", \"open\": " << (s.open ? "true" : "false") << ",\n        \"values\": [";
                for (size_t v = 0; v < s.values.size(); ++v) {
                    const AstSettingValue& value = s.values[v];
                    out << (v ? "," : "") << "\n          {\"name\": " << Str(value.name)
                        << ", \"value\": "
                        << (strings ? Str(value.text) : std::to_string(value.number))
                        << ", \"label\": " << Str(value.label)
                        << ", \"source\": " << w.Source(value.loc) << "}";
                }
                out << "]}";
            }
            out << "]";
        }
        std::vector<const AstKeyDecl*> keys;
        for (const AstKeyDecl& k : declarations.keys)
            if (k.db == db) keys.push_back(&k);
        std::sort(keys.begin(), keys.end(),
                  [](const AstKeyDecl* a, const AstKeyDecl* b) { return a->key < b->key; });
        out << ",\n     \"keys\": [";
        for (size_t i = 0; i < keys.size(); ++i) {
            const AstKeyDecl& k = *keys[i];
            out << (i ? "," : "") << "\n       {\"key\": " << k.key << ", \"name\": " << Str(k.name)
                << ", \"meaning\": " << Str(k.meaning) << ", \"unit\": " << UnitOrNull(k.unit)
                << ", \"source\": " << w.Source(k.loc) << ", \"layout\": ";
            // A key without a layout closes its object here and skips the rest. With a layout,
            // both arrays are written even when one is empty.
            if (!k.hasLayout) {
                out << "null}";
                continue;
            }
            out << "{\"fields\": ";
            Fields(out, k.fields);
            out << ", \"each\": ";
            Fields(out, k.each);
            out << "}}";
        }
        out << "]}";
    }
    out << "\n  ]\n}\n";
    return out.str();
}

std::string EmitMetadataSource(const std::string& json, const std::string& symbol) {
    std::ostringstream out;
    const auto [space, name] = SplitSymbol(symbol);
    out << "// Generated by kvzc: the declarations of the model description as JSON.\n"
           "// For the tools only; not part of the library.\n\n"
           "namespace {\n\n"
           "// The document's bytes and a closing NUL (an array, not a string\n"
           "// literal: a document may be longer than compilers take a literal).\n"
           "const unsigned char kMetadata[] = {\n";
    for (size_t i = 0; i < json.size(); ++i) {
        // The longest entry is "255," with its NUL, five bytes. The cast matters where char is
        // signed: byte 0xC3 must print as 195, not as a huge number.
        char byte[8];
        std::snprintf(byte, sizeof byte, "%u,", static_cast<unsigned char>(json[i]));
        // Twenty-four bytes to a line: index 0 starts with the indent, index 23 ends with the line
        // break.
        out << (i % 24 == 0 ? "    " : " ") << byte << (i % 24 == 23 ? "\n" : "");
    }
    // After 48 bytes the last line is already closed, so the NUL gets its own indented line; after
    // 50 it follows the two bytes on the open line. An empty document still gives an array of one
    // element.
    out << (json.size() % 24 == 0 ? "    0\n" : " 0\n") << "};\n\n}  // namespace\n\n";
    if (!space.empty()) out << "namespace " << space << " {\n";
    // The prototype ahead of the definition satisfies compilers set to warn about functions
    // without an earlier declaration.
    out << "const char* " << name << "();\n";
    // The array has static storage, so the returned pointer stays valid for the whole run and must
    // not be freed.
    out << "const char* " << name << "() { return reinterpret_cast<const char*>(kMetadata); }\n";
    if (!space.empty()) out << "}  // namespace " << space << "\n";
    return out.str();
}

}  // namespace kvzc
