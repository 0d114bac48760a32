// SPDX-License-Identifier: MIT
// vector_format.h - the conformance vectors: one question to a data base
// export and the answer it must give, written one per line in
// tests/vectors/*.vec (README.md in this folder is the format reference).
//
// Portable: standard C++ only, so that the same parser serves the host
// build and the Windows build.
#ifndef KVZ_TESTS_CONFORMANCE_VECTOR_FORMAT_H
#define KVZ_TESTS_CONFORMANCE_VECTOR_FORMAT_H

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/data_bases.h"

namespace kvz::conformance {

// The data bases in export order, as the library's table has them; a
// vector names one by its keyword (root, drv, lm, mnt, pa, sm).
using kvz::kDataBaseCount;
const char* DataBaseName(int dataBase);
// Settings a vector gets when it does not say: the working-copy shape count
// of the data base.
int32_t DefaultSettingCount(int dataBase);

struct Position {
    std::string file;
    int line = 0;
    int column = 0;
};
std::string Describe(const Position& position);  // "file:line:column"

struct VectorTime {
    uint16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

struct PrinterValue {
    std::string name;            // the value name, 8-bit
    std::vector<uint8_t> bytes;  // stored as given
};

// A count or array that the vector may leave at its default, set, or make
// a null array.
struct CountField {
    bool isNull = false;           // "none": null array, count 0
    std::optional<int32_t> count;  // explicit count
};

// Where one name=value field of a vector stands in its file, in the order
// the vector writes them: the first character of its name, and its value as
// written (quotes and escapes kept) from its first character to just past its
// last.  A quoted value may go on over continued lines; its text then holds
// the blank that joins them and the next line's leading blanks.
struct FieldPlace {
    std::string name;
    std::string value;
    int line = 0, column = 0;
    int valueLine = 0, valueColumn = 0;
    int endLine = 0, endColumn = 0;
};

struct Vector {
    Position where;  // the vector's first line
    int dataBase = -1;
    uint32_t key = 0;

    std::map<int32_t, int32_t> settings;  // index -> value; others 0
    CountField settingCount;
    std::map<int32_t, std::optional<std::string>> strings;  // nullopt: a null entry
    CountField stringCount;

    std::optional<std::string> printer;  // created in the spooler, passed by name
    bool openHandle = false;             // pass an open handle instead of the name
    std::vector<PrinterValue> printerData;

    std::optional<VectorTime> time;
    std::optional<std::string> country;  // the locale's country code text
    bool countryFails = false;

    int32_t expect = 0;
    std::optional<uint32_t> size;
    // The answer's bytes; compare[i] false for a byte any value matches.
    std::optional<std::vector<uint8_t>> answer;
    std::vector<bool> compare;
    bool sizeWordKeptOnOk = false;       // the size word is not written with DB_OK
    std::optional<uint32_t> bufferSize;  // the main call's buffer, when not ample

    std::vector<FieldPlace> fields;  // every field as written, for tools that rewrite lines
};

struct ParseError {
    Position where;
    std::string message;
};

// Parses the text of one vector file.  Every vector that parses goes to
// vectors, every fault to errors (parsing goes on with the next vector).
void ParseVectors(const std::string& text, const std::string& fileName,
                  std::vector<Vector>* vectors, std::vector<ParseError>* errors);

// The number of a result-code name (DB_OK ...), false if unknown.
bool ResultCodeByName(const std::string& name, int32_t* code);
std::string ResultCodeName(int32_t code);

}  // namespace kvz::conformance

#endif  // KVZ_TESTS_CONFORMANCE_VECTOR_FORMAT_H
