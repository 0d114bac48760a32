// SPDX-License-Identifier: MIT
// units.cpp - exact conversion between units of one dimension.
#include "units.h"

namespace kvzc {

// Looks units up in kUnits and converts between them with 64-bit integer fractions, so no step
// rounds. Convert reports a failure as text in why and leaves value empty; QuantityText writes the
// number back for those messages.
const UnitInfo* FindUnit(const std::string& name) {
    for (const UnitInfo& u : kUnits)
        if (name == u.name) return &u;
    return nullptr;
}

std::string UnitNames() {
    std::string s;
    for (const UnitInfo& u : kUnits) s += (s.empty() ? "" : ", ") + std::string(u.name);
    return s;
}

std::string QuantityText(const Quantity& q) {
    std::string s;
    // Division truncates toward zero, so -5/10 gives whole 0 and the sign is lost there; it is
    // taken from num instead, giving -0.5.
    int64_t whole = q.num / q.den, frac = q.num % q.den;
    if (q.num < 0) {
        s = "-";
        whole = -whole;
        frac = -frac;
    }
    s += std::to_string(whole);
    if (q.den > 1) {
        // den is a power of ten: as many fraction digits as it has zeros.
        std::string digits = std::to_string(frac);
        const size_t places = std::to_string(q.den).size() - 1;
        // 21005/1000 leaves frac 5, padded to 005, so the text reads 21.005.
        if (digits.size() < places) digits.insert(0, places - digits.size(), '0');
        s += "." + digits;
    }
    if (q.unit) s += q.unit->name;
    return s;
}

Conversion Convert(const Quantity& q, const UnitInfo& to) {
    Conversion c;
    if (q.unit == nullptr) {
        if (q.den != 1) {
            c.why = "a fraction needs a unit";
            return c;
        }
        // Without a unit the number is taken as already counted in to.
        c.value = q.num;
        return c;
    }
    if (std::string(q.unit->dimension) != to.dimension) {
        c.why = std::string("a unit of ") + q.unit->dimension + " where " + to.name +
                " (a unit of " + to.dimension + ") is stored";
        return c;
    }
    // value = q.num / q.den * from.num / from.den * to.den / to.num, exactly.
    int64_t n = 0, d = 0;
    // 8.5in in 0.1mm: n = 85 * 127 * 10 = 107950 and d = 10 * 5 * 1 = 50, so 2159 with no
    // remainder.
    if (__builtin_mul_overflow(q.num, q.unit->num, &n) || __builtin_mul_overflow(n, to.den, &n) ||
        __builtin_mul_overflow(q.den, q.unit->den, &d) || __builtin_mul_overflow(d, to.num, &d)) {
        c.why = QuantityText(q) + " is too large";
        return c;
    }
    if (n % d != 0) {
        c.why = QuantityText(q) + " is not a whole number of " + to.name;
        return c;
    }
    const int64_t v = n / d;
    c.value = static_cast<int64_t>(v);
    return c;
}

}  // namespace kvzc
