// SPDX-License-Identifier: MIT
// units.h - the units that a description may give a key, a field or a
// setting, and that numbers in leaves may carry (`210mm`, `8.5in`).
//
// Each unit is an exact multiple of its dimension's base (millimetres,
// seconds, dots per inch, dots, percent), so that a number written in one
// unit converts into another of the same dimension without rounding; a
// conversion that leaves a fraction of the stored unit is an error.
#ifndef KVZC_UNITS_H
#define KVZC_UNITS_H

#include <cstdint>
#include <optional>
#include <string>

namespace kvzc {

struct UnitInfo {
    const char* name;       // as written after `unit`, `in` or a number
    const char* dimension;  // "length", "time", ...
    int64_t num, den;       // one unit is num / den of the dimension's base
    const char* symbol;     // what a reader sees beside a stored number
    int64_t divisor;        // stored number / divisor = the value in symbol
};

constexpr UnitInfo kUnits[] = {
    {"mm", "length", 1, 1, "mm", 1},
    {"cm", "length", 10, 1, "cm", 1},
    {"in", "length", 127, 5, "in", 1},
    {"pt", "length", 127, 360, "pt", 1},
    {"0.1mm", "length", 1, 10, "mm", 10},
    {"0.01mm", "length", 1, 100, "mm", 100},
    {"1/60in", "length", 127, 300, "in", 60},
    {"1/360in", "length", 127, 1800, "in", 360},
    {"1/720in", "length", 127, 3600, "in", 720},
    {"ms", "time", 1, 1000, "s", 1000},
    {"0.1s", "time", 1, 10, "s", 10},
    {"s", "time", 1, 1, "s", 1},
    {"min", "time", 60, 1, "min", 1},
    {"dpi", "resolution", 1, 1, "dpi", 1},
    {"dots", "dots", 1, 1, "dots", 1},
    {"percent", "ratio", 1, 1, "%", 1},
};

const UnitInfo* FindUnit(const std::string& name);
// The unit names, comma-separated, for messages.
std::string UnitNames();

// A number as written: num / den (den a power of ten) in unit, or in no unit.
struct Quantity {
    int64_t num = 0;
    int64_t den = 1;
    const UnitInfo* unit = nullptr;
};

// The quantity in `to`, when it is a whole number of it; why not otherwise
// ("a unit of time where a length is stored", "21.005 mm is 2100.5 of 0.01mm").
struct Conversion {
    std::optional<int64_t> value;
    std::string why;
};
Conversion Convert(const Quantity& q, const UnitInfo& to);

// "8.5in" as written back: the digits and the unit name.
std::string QuantityText(const Quantity& q);

}  // namespace kvzc

#endif  // KVZC_UNITS_H
