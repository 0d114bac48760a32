// SPDX-License-Identifier: MIT
// vector_format.cpp - parser of the conformance vector files.
#include "vector_format.h"

#include <cctype>
#include <cstdlib>
#include <set>
#include <sstream>
#include <utility>

namespace kvz::conformance {
namespace {

// Indexes and counts share this bound but treat it differently: ParseIndex stops at 4095,
// ParseCount still accepts 4096, so a count can cover the highest index.
constexpr int32_t kMaxIndex = 4096;  // highest setting or string index a vector may name

// Searched from both sides, by ResultCodeByName and ResultCodeName, so names and numbers must each
// stay unique. ParseVector relies on DB_OK being 0 when it tests expect.
const std::pair<const char*, int32_t> kResultCodes[] = {
    {"DB_OK", 0},     {"DB_NOT_FOUND", 1},          {"DB_MORE_DATA", 2},   {"DB_UNDEFINED_KEY", 3},
    {"DB_ERROR", -1}, {"DB_NO_STRING_SETTING", -2}, {"DB_NO_SETTING", -3}, {"DB_BAD_CONTEXT", -4},
};

// One character of a logical line with the place it came from.
struct Char {
    char c;
    // Physical line counted from 1. Within one logical line it grows with each continuation, which
    // lets an error point at the line really written.
    int line;
    int column;
};

// Name and value are kept raw, with quotes and escapes as written. ParseVector resolves them later
// with Unquote, and copies the raw form into Vector::fields.
struct Token {
    std::string name;
    std::string value;
    int line = 0;
    int column = 0;       // of the token
    // The column right after the equals sign, set even when the value is empty so that a complaint
    // about it still has a place.
    int valueColumn = 0;  // of its value
    int valueLine = 0;
    int endLine = 0;  // just past the value's last character
    int endColumn = 0;
};

// Thrown while one vector is parsed and caught in ParseVectors, which adds the file name. The
// first fault ends that vector, so it yields a single error.
class Failure {
  public:
    Failure(int line, int column, std::string message)
        : line_(line), column_(column), message_(std::move(message)) {}
    int line_;
    int column_;
    std::string message_;
};

// Returns -1 for a character that is no hexadecimal digit; callers test for a negative result
// before they combine digits.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A whole value of the form "..." with its escapes resolved.
bool Unquote(const std::string& value, std::string* out, std::string* why) {
    // The length test matters for a lone double quote, which would otherwise count as both the
    // opening and the closing one.
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') {
        *why = "expected a string in double quotes";
        return false;
    }
    out->clear();
    // The bound leaves out the closing quote, so a quote met inside the loop is a stray one, as in
    // "a""b".
    for (size_t i = 1; i + 1 < value.size(); ++i) {
        char c = value[i];
        if (c == '"') {
            *why = "unescaped double quote inside a string";
            return false;
        }
        if (c != '\\') {
            out->push_back(c);
            continue;
        }
        // The character after the backslash must lie before the closing quote. In "a\" the size is
        // 4 and i is 2, so the escape has nothing left to take.
        if (i + 2 >= value.size()) {
            *why = "escape at the end of a string";
            return false;
        }
        char e = value[++i];
        switch (e) {
            case '"':
                out->push_back('"');
                break;
            case '\\':
                out->push_back('\\');
                break;
            case 'n':
                out->push_back('\n');
                break;
            case 'r':
                out->push_back('\r');
                break;
            case 't':
                out->push_back('\t');
                break;
            // Takes just the one digit: \012 gives a NUL followed by the characters 1 and 2, not
            // an octal code.
            case '0':
                out->push_back('\0');
                break;
            case 'x': {
                // Both digits must stand before the closing quote. For "a\x4" the second would be
                // the quote itself, so lo is -1 and the escape is refused.
                int hi = i + 1 < value.size() - 1 ? HexDigit(value[i + 1]) : -1;
                int lo = i + 2 < value.size() - 1 ? HexDigit(value[i + 2]) : -1;
                if (hi < 0 || lo < 0) {
                    *why = "\\x needs two hexadecimal digits";
                    return false;
                }
                // For \x41 this is 4 * 16 + 1 = 65, the letter A. The loop's own increment then
                // steps past the second digit.
                out->push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                break;
            }
            default:
                *why = std::string("unknown escape \\") + e;
                return false;
        }
    }
    return true;
}

// Decimal with an optional sign, or 0x hexadecimal; the value must lie in
// [low, high] (hexadecimal is read as an unsigned bit pattern first).
bool ParseInteger(const std::string& text, int64_t low, int64_t high, int64_t* out) {
    // On each failure the function returns before *out is written, so the caller's value stays as
    // it was.
    if (text.empty()) return false;
    size_t i = 0;
    bool negative = false;
    if (text[0] == '-' || text[0] == '+') {
        negative = text[0] == '-';
        i = 1;
    }
    int base = 10;
    // The prefix may follow a sign, so -0x10 reads as -16.
    if (text.size() > i + 1 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // Catches a sign or an 0x prefix with no digits behind it.
    if (i >= text.size()) return false;
    uint64_t value = 0;
    for (; i < text.size(); ++i) {
        int d = base == 16
                    ? HexDigit(text[i])
                    : (std::isdigit(static_cast<unsigned char>(text[i])) ? text[i] - '0' : -1);
        if (d < 0) return false;
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
        // Checked after each digit, so value never exceeds 0x1FFFFFFFE before the next
        // multiplication and a long run of digits cannot wrap the 64-bit number. The exact limits
        // are applied below.
        if (value > 0xFFFFFFFFull * 2) return false;
    }
    int64_t v = static_cast<int64_t>(value);
    if (negative) v = -v;
    if (v < low || v > high) return false;
    *out = v;
    return true;
}

// A signed 32-bit number: -2147483648..2147483647 decimal, or hexadecimal up
// to 0xFFFFFFFF taken as a bit pattern.
bool ParseInt32(const std::string& text, int32_t* out) {
    int64_t v = 0;
    bool hex = text.find("0x") != std::string::npos || text.find("0X") != std::string::npos;
    // A sign turns off the bit-pattern reading: -0x5 is then checked against the signed range and
    // gives -5.
    if (hex && !text.empty() && (text[0] == '-' || text[0] == '+')) hex = false;
    if (hex) {
        // The unsigned limit lets 0xFFFFFFFF through, which becomes -1, while 0x100000000 is
        // refused.
        if (!ParseInteger(text, 0, 0xFFFFFFFFll, &v)) return false;
        *out = static_cast<int32_t>(static_cast<uint32_t>(v));
        return true;
    }
    if (!ParseInteger(text, INT32_MIN, INT32_MAX, &v)) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

// Accepts 0 to kMaxIndex, in decimal or 0x form. Signs are refused up front because -0 and +5
// would pass the range check.
bool ParseCount(const std::string& text, int32_t* out) {
    int64_t v = 0;
    if (text.empty() || text[0] == '-' || text[0] == '+') return false;
    if (!ParseInteger(text, 0, kMaxIndex, &v)) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

// "N" of a name like s12 or t0.
bool ParseIndex(const std::string& name, int32_t* index) {
    // Drops the leading letter. The callers have already checked that a digit follows it, so the
    // name has at least two characters.
    std::string digits = name.substr(1);
    // Five digits at most keep the number within 99999, so atoi cannot overflow; the real limit is
    // tested after the conversion.
    if (digits.empty() || digits.size() > 5) return false;
    for (char c : digits)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    int32_t v = std::atoi(digits.c_str());
    if (v >= kMaxIndex) return false;
    *index = v;
    return true;
}

// Joins digits in pairs and skips blanks wherever they stand, even between the two digits of a
// byte. Text without digits gives an empty list and succeeds. After a failure, out may hold the
// bytes read so far.
bool ParseHexBytes(const std::string& text, std::vector<uint8_t>* out, std::string* why) {
    out->clear();
    // The high digit waiting for its partner, or -1 when the next digit starts a new byte.
    int pending = -1;
    for (char c : text) {
        if (c == ' ' || c == '\t') continue;
        int d = HexDigit(c);
        if (d < 0) {
            *why = std::string("not a hexadecimal digit: '") + c + "'";
            return false;
        }
        if (pending < 0) {
            pending = d;
        } else {
            out->push_back(static_cast<uint8_t>(pending * 16 + d));
            pending = -1;
        }
    }
    // A digit is left without a partner: "1B 5" gives the byte 1B and then stops on the 5.
    if (pending >= 0) {
        *why = "odd number of hexadecimal digits";
        return false;
    }
    return true;
}

// Checks the form only: exactly 19 characters, separators in their places and digits elsewhere.
// Calendar ranges are not tested here. The length test comes first because the fixed positions are
// indexed directly.
bool ParseTime(const std::string& text, VectorTime* out) {
    // YYYY-MM-DDTHH:MM:SS
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
        text[13] != ':' || text[16] != ':')
        return false;
    // Reads n digits from a fixed position. The longest field has four, so the value is at most
    // 9999 and fits in 16 bits.
    auto field = [&](size_t at, size_t n, uint16_t* to) {
        uint32_t v = 0;
        for (size_t i = at; i < at + n; ++i) {
            if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
            v = v * 10 + static_cast<uint32_t>(text[i] - '0');
        }
        *to = static_cast<uint16_t>(v);
        return true;
    };
    // Stops at the first bad field, when earlier ones are already written; the caller uses out
    // only on success.
    return field(0, 4, &out->year) && field(5, 2, &out->month) && field(8, 2, &out->day) &&
           field(11, 2, &out->hour) && field(14, 2, &out->minute) && field(17, 2, &out->second);
}

// Least significant byte first, whatever the host's byte order: 258 becomes 02 01 00 00.
void AppendLE32(std::vector<uint8_t>* bytes, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Splits a logical line into name=value tokens; values in double quotes may
// hold blanks, and a quoted piece may stand in the name (data:"NAME").
std::vector<Token> Tokenize(const std::vector<Char>& chars) {
    std::vector<Token> tokens;
    size_t i = 0;
    while (i < chars.size()) {
        if (chars[i].c == ' ' || chars[i].c == '\t') {
            ++i;
            continue;
        }
        Token token;
        token.line = chars[i].line;
        token.column = chars[i].column;
        std::string raw;
        bool quoted = false;
        bool inValue = false;
        // A blank ends the token only outside quotes, so "P 1" stays in one piece.
        while (i < chars.size() && (quoted || (chars[i].c != ' ' && chars[i].c != '\t'))) {
            char c = chars[i].c;
            // Copies an escape inside quotes as a pair, so that \" does not end the string. The
            // backslash is kept for Unquote to interpret.
            if (c == '\\' && quoted && i + 1 < chars.size()) {
                (inValue ? token.value : token.name) += c;
                (inValue ? token.value : token.name) += chars[i + 1].c;
                i += 2;
                continue;
            }
            if (c == '"') quoted = !quoted;
            // Only the first equals sign outside quotes splits the token. Later ones belong to the
            // value, and one inside data:"A=B" belongs to the name.
            if (c == '=' && !quoted && !inValue) {
                inValue = true;
                if (i + 1 < chars.size()) {
                    token.valueLine = chars[i + 1].line;
                    token.valueColumn = chars[i + 1].column;
                } else {
                    token.valueLine = chars[i].line;
                    token.valueColumn = chars[i].column + 1;
                }
                ++i;
                continue;
            }
            (inValue ? token.value : token.name) += c;
            ++i;
        }
        // The end position is exclusive. It is taken from the last character consumed, since a
        // value may have crossed onto a later physical line; an empty value ends where it starts.
        if (inValue) {
            if (token.value.empty()) {
                token.endLine = token.valueLine;
                token.endColumn = token.valueColumn;
            } else {
                token.endLine = chars[i - 1].line;
                token.endColumn = chars[i - 1].column + 1;
            }
        }
        if (quoted) throw Failure(token.line, token.column, "unterminated string");
        if (!inValue) throw Failure(token.line, token.column, "expected name=value: " + token.name);
        tokens.push_back(std::move(token));
    }
    return tokens;
}

// Works in three steps: split into tokens, read each field by its name, then check the rules that
// link fields. Those links are tested last because fields may come in any order. A fault at any
// step throws Failure, so no half-filled Vector is returned.
Vector ParseVector(const std::vector<Char>& chars, const Position& where) {
    Vector v;
    v.where = where;
    // Holds field names as written, including data:"..." names, so each printer value counts as a
    // field of its own.
    std::set<std::string> seen;
    int answerForms = 0;
    // Points into tokens, which must not change while this is in use. With several answer forms it
    // ends on the last one, and the error is reported there.
    const Token* answerToken = nullptr;
    bool haveKey = false, haveExpect = false;
    std::vector<Token> tokens = Tokenize(chars);
    // Done before any value is interpreted, so fields keeps the written order and text of every
    // token.
    for (const Token& t : tokens)
        v.fields.push_back({t.name, t.value, t.line, t.column, t.valueLine, t.valueColumn,
                            t.endLine, t.endColumn});
    for (const Token& t : tokens) {
        auto fail = [&](const std::string& message) -> Failure {
            return Failure(t.line, t.column, message + " (in " + t.name + ")");
        };
        // Points at the value rather than the name: for db=xx at the start of a line, the column
        // is 4, not 1.
        auto failValue = [&](const std::string& message) -> Failure {
            return Failure(t.valueLine, t.valueColumn, message + " (in " + t.name + ")");
        };
        if (!seen.insert(t.name).second) throw fail("given twice");
        const std::string& n = t.name;
        std::string why;
        if (n == "db") {
            // The position in kDataBases is what the vector stores, so v.dataBase depends on the
            // order of that table.
            int found = -1;
            for (int i = 0; i < kDataBaseCount; ++i)
                if (t.value == kDataBases[i].keyword) found = i;
            if (found < 0) throw failValue("unknown data base '" + t.value + "'");
            v.dataBase = found;
        } else if (n == "key") {
            int64_t k = 0;
            // The sign test is separate because -0 and +1 lie within the permitted range.
            if (!ParseInteger(t.value, 0, 0xFFFFFFFFll, &k) || t.value[0] == '-' ||
                t.value[0] == '+')
                throw failValue("expected a key from 0 to 0xFFFFFFFF");
            v.key = static_cast<uint32_t>(k);
            haveKey = true;
        } else if (n.size() > 1 && n[0] == 's' && std::isdigit(static_cast<unsigned char>(n[1]))) {
            int32_t index = 0, value = 0;
            if (!ParseIndex(n, &index)) throw fail("bad setting index");
            if (!ParseInt32(t.value, &value)) throw failValue("expected a 32-bit number");
            v.settings[index] = value;
        } else if (n == "settings") {
            if (t.value == "none") {
                v.settingCount.isNull = true;
            } else {
                int32_t count = 0;
                if (!ParseCount(t.value, &count)) throw failValue("expected a count or none");
                v.settingCount.count = count;
            }
        } else if (n.size() > 1 && n[0] == 't' && std::isdigit(static_cast<unsigned char>(n[1]))) {
            int32_t index = 0;
            if (!ParseIndex(n, &index)) throw fail("bad string index");
            if (t.value == "null") {
                // Stores a null entry under the index, which differs from an index the vector
                // leaves out: that one has no entry in the map.
                v.strings[index] = std::nullopt;
            } else {
                std::string s;
                if (!Unquote(t.value, &s, &why)) throw failValue(why);
                if (s.find('\0') != std::string::npos)
                    throw failValue("a string setting cannot hold a NUL");
                v.strings[index] = s;
            }
        } else if (n == "strings") {
            if (t.value == "none") {
                v.stringCount.isNull = true;
            } else {
                int32_t count = 0;
                if (!ParseCount(t.value, &count)) throw failValue("expected a count or none");
                v.stringCount.count = count;
            }
        } else if (n == "printer") {
            std::string s;
            if (!Unquote(t.value, &s, &why)) throw failValue(why);
            if (s.empty() || s.find('\0') != std::string::npos)
                throw failValue("a printer needs a name without NUL");
            v.printer = s;
        } else if (n == "open") {
            if (t.value != "handle") throw failValue("expected open=handle");
            v.openHandle = true;
        } else if (n.rfind("data:", 0) == 0) {
            PrinterValue pv;
            // The quoted name follows the five characters of data:. Faults in it are reported at
            // the field's name, as that is where the text stands.
            if (!Unquote(n.substr(5), &pv.name, &why)) throw fail(why);
            if (pv.name.empty() || pv.name.find('\0') != std::string::npos)
                throw fail("a value name needs text without NUL");
            // The hex: form stores exactly the bytes given, so hex:01 is one byte; a plain number
            // always takes four.
            if (t.value.rfind("hex:", 0) == 0) {
                if (!ParseHexBytes(t.value.substr(4), &pv.bytes, &why)) throw failValue(why);
            } else {
                int32_t number = 0;
                if (!ParseInt32(t.value, &number))
                    throw failValue("expected a 32-bit number or hex:bytes");
                AppendLE32(&pv.bytes, static_cast<uint32_t>(number));
            }
            v.printerData.push_back(std::move(pv));
        } else if (n == "time") {
            VectorTime time;
            if (!ParseTime(t.value, &time)) throw failValue("expected YYYY-MM-DDTHH:MM:SS");
            v.time = time;
        } else if (n == "country") {
            if (t.value == "fail") {
                v.countryFails = true;
            } else {
                std::string s;
                if (!Unquote(t.value, &s, &why)) throw failValue(why);
                v.country = s;
            }
        } else if (n == "expect") {
            if (!ResultCodeByName(t.value, &v.expect))
                throw failValue("unknown result code '" + t.value + "'");
            haveExpect = true;
        } else if (n == "size") {
            int64_t s = 0;
            if (t.value.empty() || t.value[0] == '-' || t.value[0] == '+' ||
                !ParseInteger(t.value, 0, 0x7FFFFFFF, &s))
                throw failValue("expected a size in bytes");
            v.size = static_cast<uint32_t>(s);
        } else if (n == "buffer") {
            int64_t s = 0;
            if (t.value.empty() || t.value[0] == '-' || t.value[0] == '+' ||
                !ParseInteger(t.value, 0, 1 << 20, &s))
                throw failValue("expected a buffer size in bytes");
            v.bufferSize = static_cast<uint32_t>(s);
        } else if (n == "sizeword") {
            if (t.value != "kept") throw failValue("expected sizeword=kept");
            v.sizeWordKeptOnOk = true;
        } else if (n == "text" || n == "hex" || n == "bytes" || n == "i32") {
            // Counts the answer forms instead of throwing at once; the check after the loop
            // refuses more than one.
            ++answerForms;
            answerToken = &t;
            std::vector<uint8_t> bytes;
            std::vector<bool> compare;
            // Widens each 8-bit character to two bytes with a zero high byte and adds a two-byte
            // terminator. "1.62" gives 4 * 2 + 2 = 10 bytes, so size= must count the terminator.
            if (n == "text") {
                std::string s;
                if (!Unquote(t.value, &s, &why)) throw failValue(why);
                for (char c : s) {
                    bytes.push_back(static_cast<uint8_t>(c));
                    bytes.push_back(0);
                }
                bytes.push_back(0);
                bytes.push_back(0);
            } else if (n == "hex") {
                std::string s;
                if (!Unquote(t.value, &s, &why)) throw failValue(why);
                if (!ParseHexBytes(s, &bytes, &why)) throw failValue(why);
            } else if (n == "bytes") {
                // Takes the characters as they are, with no widening and no terminator, so a final
                // zero must be written as \0.
                std::string s;
                if (!Unquote(t.value, &s, &why)) throw failValue(why);
                bytes.assign(s.begin(), s.end());
            } else {
                std::string item;
                std::istringstream list(t.value);
                // getline yields no empty last item after a trailing comma, so that case needs its
                // own test. An empty item in the middle is refused by ParseInt32.
                if (t.value.empty() || t.value.back() == ',') throw failValue("empty number");
                while (std::getline(list, item, ',')) {
                    // Puts in four placeholder bytes to hold the later numbers in place and marks
                    // them as not compared. For 1,*,2 the answer is 12 bytes and compare is false
                    // for bytes 4 to 7.
                    if (item == "*") {
                        AppendLE32(&bytes, 0);
                        compare.insert(compare.end(), 4, false);
                        continue;
                    }
                    int32_t number = 0;
                    if (!ParseInt32(item, &number))
                        throw failValue("expected 32-bit numbers separated by commas, got '" +
                                        item + "'");
                    AppendLE32(&bytes, static_cast<uint32_t>(number));
                    compare.insert(compare.end(), 4, true);
                }
            }
            // The i32 form has filled compare already. The others check every byte, and either way
            // compare ends up as long as the answer.
            if (compare.empty()) compare.assign(bytes.size(), true);
            v.answer = std::move(bytes);
            v.compare = std::move(compare);
        } else {
            throw fail("unknown field");
        }
    }

    // For faults without a field to blame; they are reported at the first non-blank character of
    // the vector.
    auto missing = [&](const std::string& message) {
        return Failure(where.line, where.column, message);
    };
    if (v.dataBase < 0) throw missing("db= is required");
    if (!haveKey) throw missing("key= is required");
    if (!haveExpect) throw missing("expect= is required");
    if (answerForms > 1)
        throw Failure(answerToken->line, answerToken->column,
                      "only one of text, hex, bytes, i32 may be given");
    // Tests whether size was given, not its value, so size=0 is accepted. The answer itself may be
    // left out.
    if (v.expect == 0 && !v.size) throw missing("size= is required with expect=DB_OK");
    if (v.expect != 0 && v.answer)
        throw Failure(answerToken->line, answerToken->column,
                      "an answer may be given only with expect=DB_OK");
    // Catches a miscounted vector here: i32=1 with size=8 has only 4 bytes.
    if (v.answer && v.size && v.answer->size() != *v.size)
        throw Failure(answerToken->line, answerToken->column,
                      "the answer has " + std::to_string(v.answer->size()) +
                          " bytes but size=" + std::to_string(*v.size));
    if (v.sizeWordKeptOnOk && v.expect != 0) throw missing("sizeword=kept needs expect=DB_OK");
    if (v.expect == 0 && v.bufferSize) throw missing("buffer= is for results other than DB_OK");
    if ((v.openHandle || !v.printerData.empty()) && !v.printer)
        throw missing("open= and data: need printer=");
    if (v.country && v.countryFails) throw missing("country given twice");
    if (v.settingCount.isNull && !v.settings.empty())
        throw missing("settings=none with numbered settings");
    if (v.stringCount.isNull && !v.strings.empty())
        throw missing("strings=none with numbered strings");
    return v;
}

}  // namespace

// Returns "?" when there is no row for the index, so the result can be printed without a check.
const char* DataBaseName(int dataBase) {
    const DataBaseInfo* row = DataBaseInfoOf(dataBase);
    return row ? row->keyword : "?";
}

int32_t DefaultSettingCount(int dataBase) {
    const DataBaseInfo* row = DataBaseInfoOf(dataBase);
    return row ? static_cast<int32_t>(row->settingCount) : 0;
}

std::string Describe(const Position& position) {
    return position.file + ":" + std::to_string(position.line) + ":" +
           std::to_string(position.column);
}

// Leaves *code unchanged when the name is unknown.
bool ResultCodeByName(const std::string& name, int32_t* code) {
    for (const auto& [text, value] : kResultCodes) {
        if (name == text) {
            *code = value;
            return true;
        }
    }
    return false;
}

// A number without a name still gives readable text, such as "result 7".
std::string ResultCodeName(int32_t code) {
    for (const auto& [text, value] : kResultCodes)
        if (code == value) return text;
    return "result " + std::to_string(code);
}

void ParseVectors(const std::string& text, const std::string& fileName,
                  std::vector<Vector>* vectors, std::vector<ParseError>* errors) {
    // The characters of all physical lines joined so far. It outlives one pass of the loop and is
    // cleared only when a new logical line starts.
    std::vector<Char> logical;
    Position start{fileName, 0, 0};
    bool continuing = false;
    bool broken = false;    // the logical line already failed
    bool inString = false;  // the continued line ended inside a string
    int lineNumber = 0;
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        // Text that ends in a newline leaves an empty rest, which is not a line. While a
        // continuation is open it does count, as the empty line that completes the vector.
        if (at == text.size() && end == at && !continuing) break;
        std::string line = text.substr(at, end - at);
        at = end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.pop_back();

        // Drop the comment (a # outside double quotes).  A string may go on
        // over a continued line.
        bool quoted = continuing && inString;
        size_t cut = line.size();
        for (size_t i = 0; i < line.size(); ++i) {
            // Steps over the escaped character, so \" does not close the string. Tokenize follows
            // the same rule, and the two must agree on where strings end.
            if (quoted && line[i] == '\\') {
                ++i;
                continue;
            }
            if (line[i] == '"') quoted = !quoted;
            if (line[i] == '#' && !quoted) {
                cut = i;
                break;
            }
        }
        line.resize(cut);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
        // Looked for after the comment and trailing blanks are gone, so a backslash followed by a
        // # comment still continues the line.
        bool continues = !line.empty() && line.back() == '\\';
        if (continues) line.pop_back();
        // Carries the quote state over, so that a # at the start of the next line is still text if
        // the string is open.
        inString = quoted;

        if (!continuing) {
            logical.clear();
            broken = false;
            start = Position{fileName, lineNumber, 1};
            size_t first = line.find_first_not_of(" \t");
            if (first != std::string::npos) start.column = static_cast<int>(first) + 1;
        }
        // An open string may cross a line only through a backslash. The error is placed just past
        // the line's end, and broken keeps the vector from being parsed and reported again.
        if (quoted && !continues && !broken) {
            errors->push_back(
                {{fileName, lineNumber, static_cast<int>(line.size()) + 1}, "unterminated string"});
            broken = true;
        }
        for (size_t i = 0; i < line.size(); ++i)
            logical.push_back({line[i], lineNumber, static_cast<int>(i) + 1});
        // This blank separates the fields of joined lines, and becomes part of the value when a
        // string is continued. It also gives an empty value at the end of a line a place of its
        // own.
        logical.push_back({' ', lineNumber, static_cast<int>(line.size()) + 1});
        continuing = continues;
        // True only when the last line ends in a backslash with no newline after it. The pending
        // vector is dropped with this one error.
        if (continuing && at > text.size()) {
            errors->push_back({{fileName, lineNumber, static_cast<int>(line.size()) + 1},
                               "continuation at the end of the file"});
            break;
        }
        if (continuing) continue;

        bool blank = true;
        for (const Char& c : logical)
            if (c.c != ' ' && c.c != '\t') blank = false;
        // Empty lines and pure comments give neither a vector nor an error; a broken line has had
        // its error already.
        if (blank || broken) continue;
        try {
            vectors->push_back(ParseVector(logical, start));
        } catch (const Failure& f) {
            // The line comes from the character that failed, so it may lie below the start of the
            // vector. The loop then goes on with the next logical line.
            errors->push_back({{fileName, f.line_, f.column_}, f.message_});
        }
    }
}

}  // namespace kvz::conformance
