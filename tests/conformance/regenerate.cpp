// SPDX-License-Identifier: MIT
// regenerate.cpp - the vectors' expectations rewritten from the exports'
// answers, the rest of each line kept byte for byte.
#include "regenerate.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <utility>

namespace kvz::conformance {
namespace {

// Brings the expected answers in vector files up to date by asking the exports and patching the
// source text. Parsed vectors are asked one by one, and where an answer differs, byte-range edits
// against the original text are planned in the spelling the file already uses. The edits are
// applied together, and the result must parse, keep its requests and hold when run before it is
// accepted. A first pass gathers the forms in which a file writes its answers, because planning a
// vector may need them. A single fault in any file keeps all files from being written.
bool IsAnswerForm(const std::string& name) {
    return name == "text" || name == "hex" || name == "bytes" || name == "i32";
}
// Whatever is not listed here counts as part of the request: RequestFields compares those fields
// before and after a rewrite, so a field that planning may change has to be named here.
bool IsExpectation(const std::string& name) {
    return name == "expect" || name == "size" || name == "sizeword" || IsAnswerForm(name);
}
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Pads to at least four digits, so 0x1F reads 0x001F, while a wider key is written in full.
std::string KeyText(uint32_t key) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", key);
    return text;
}

std::string Where(const Vector& v) {
    return Describe(v.where) + ": " + DataBaseName(v.dataBase) + " key " + KeyText(v.key);
}

// Where each line of a file begins, so that a field's line and column name
// its bytes.
class Lines {
  public:
    explicit Lines(const std::string& text) : text_(text), starts_{0, 0} {
        for (size_t i = 0; i < text.size(); ++i)
            if (text[i] == '\n') starts_.push_back(i + 1);
    }
    size_t Offset(int line, int column) const {
        return starts_[static_cast<size_t>(line)] + static_cast<size_t>(column) - 1;
    }
    // The first byte of the line that holds offset.
    size_t Start(size_t offset) const {
        size_t at = offset;
        while (at > 0 && text_[at - 1] != '\n') --at;
        return at;
    }
    // Where the line that holds offset ends: its '\r' or '\n', or the end.
    size_t End(size_t offset) const {
        size_t at = text_.find('\n', offset);
        if (at == std::string::npos) at = text_.size();
        // The at > offset test keeps the result from falling before offset when offset already
        // stands on the '\n'.
        if (at > offset && text_[at - 1] == '\r') --at;
        return at;
    }
    // Past the line's line break.
    size_t Next(size_t offset) const {
        const size_t at = text_.find('\n', offset);
        return at == std::string::npos ? text_.size() : at + 1;
    }

  private:
    const std::string& text_;
    std::vector<size_t> starts_;
};

// Offsets refer to the original text, never to a partly rewritten one, so edits can be planned in
// any order and merged later by Apply.
struct Edit {
    size_t begin = 0, end = 0;  // the bytes replaced; equal for an insertion
    std::string text;
};

// ---- writing values in the form a line uses ---------------------------------------

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// How a written value spells numbers: hexadecimal digits in lower case, a
// hexadecimal number with at least this many digits.
struct NumberStyle {
    bool hex = false;
    bool lower = false;
    size_t digits = 0;
};

// Only a value that begins with 0x counts as hexadecimal; a signed one such as -0x10 gets the
// decimal style. "0x00ff" gives four digits in lower case, and "0x10", which has no letter to
// judge by, gives upper case.
NumberStyle StyleOf(const std::string& number) {
    NumberStyle style;
    if (number.size() > 2 && number[0] == '0' && (number[1] == 'x' || number[1] == 'X')) {
        style.hex = true;
        style.digits = number.size() - 2;
        for (size_t i = 2; i < number.size(); ++i)
            if (number[i] >= 'a' && number[i] <= 'f') style.lower = true;
    }
    return style;
}

// Decimal output is signed, so the bits 0xFFFFFFFF come out as -1. In hexadecimal the digit count
// is a minimum: 0x1F in the style of "0x0A0B" becomes 0x001F, and a larger number grows beyond the
// old width.
std::string WriteNumber(uint32_t bits, const NumberStyle& style) {
    if (!style.hex) return std::to_string(static_cast<int32_t>(bits));
    char text[16];
    std::snprintf(text, sizeof text, style.lower ? "%0*x" : "%0*X", static_cast<int>(style.digits),
                  bits);
    return std::string("0x") + text;
}

// A number as ParseInt32 reads it (decimal or 0x bit pattern), or nothing.
std::optional<uint32_t> ReadNumber(const std::string& text) {
    if (text.empty()) return std::nullopt;
    size_t i = 0;
    bool negative = false;
    if (text[0] == '-' || text[0] == '+') {
        negative = text[0] == '-';
        i = 1;
    }
    int base = 10;
    if (text.size() > i + 1 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // A bare sign or a bare "0x" has no digits left at this point and is no number.
    if (i >= text.size()) return std::nullopt;
    uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const int d = base == 16 ? HexValue(text[i])
                                 : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
        if (d < 0) return std::nullopt;
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
        if (value > 0xFFFFFFFFull * 2) return std::nullopt;
    }
    // Two's complement in 64 bits, cut to 32 on return: "-1" has value 1, and ~1 + 1 ends in
    // 0xFFFFFFFF. This lets "-1" and "0xFFFFFFFF" compare equal to the same word.
    const uint64_t bits = negative ? (~value + 1) : value;
    return static_cast<uint32_t>(bits);
}

// Words are little-endian: 01 02 00 00 reads as 0x0201. One to three bytes left at the end are
// dropped, so callers first check with Fits that the length is a multiple of four.
std::vector<uint32_t> Words(const std::vector<uint8_t>& bytes) {
    std::vector<uint32_t> words;
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4)
        words.push_back(static_cast<uint32_t>(bytes[i]) | static_cast<uint32_t>(bytes[i + 1]) << 8 |
                        static_cast<uint32_t>(bytes[i + 2]) << 16 |
                        static_cast<uint32_t>(bytes[i + 3]) << 24);
    return words;
}

// i32=: the old list's items where they still hold (a '*' holds any word),
// each new number in the spelling of the item it replaces (or of the last
// item, beyond the old list's end).
std::string WriteI32(const std::vector<uint8_t>& answer, const std::string& old) {
    // The old list "1,*,0x0A" with the answer words 1, 7, 11 becomes "1,*,0x0B": the first item
    // still holds, the star holds any word, and the last is rewritten in its own style. The loop
    // below runs over the answer's words, so old items beyond a shorter answer vanish.
    std::vector<std::string> items;
    std::stringstream list(old);
    for (std::string item; std::getline(list, item, ',');) items.push_back(item);
    std::string out;
    const std::vector<uint32_t> words = Words(answer);
    for (size_t i = 0; i < words.size(); ++i) {
        if (i) out += ',';
        if (i < items.size()) {
            // An item that is not a number reads as nothing, which equals no word, so it is
            // replaced and not copied.
            if (items[i] == "*" || ReadNumber(items[i]) == words[i]) {
                out += items[i];
                continue;
            }
            out += WriteNumber(words[i], StyleOf(items[i]));
        } else {
            // A star or an empty list gives no style to copy, so the number falls back to plain
            // decimal.
            out +=
                WriteNumber(words[i], items.empty() || items.back() == "*" ? NumberStyle{}
                                                                           : StyleOf(items.back()));
        }
    }
    return out;
}

// How a quoted string spells each byte: as the old string spelled it where
// it holds that byte, else plain where printable, else by escape.
class Spelling {
  public:
    // Takes the value with its quotes, which is why the scan starts at 1 and stops before the last
    // character. emplace keeps the first spelling met: if \x41 comes before a plain A, each A in
    // the new string is written \x41.
    explicit Spelling(const std::string& quoted) {
        for (size_t i = 1; i + 1 < quoted.size(); ++i) {
            const char c = quoted[i];
            if (c != '\\') {
                spelled_.emplace(static_cast<uint8_t>(c), std::string(1, c));
                continue;
            }
            const char e = quoted[i + 1];
            if (e == 'x' && i + 3 < quoted.size()) {
                const int hi = HexValue(quoted[i + 2]), lo = HexValue(quoted[i + 3]);
                if (hi >= 0 && lo >= 0) {
                    spelled_.emplace(static_cast<uint8_t>(hi * 16 + lo), quoted.substr(i, 4));
                    // A letter in any of the old hexadecimal escapes sets the case for bytes the
                    // old string did not hold: after \x1b, a new byte 0xFF is written \xff.
                    for (size_t k = i + 2; k < i + 4; ++k)
                        if (quoted[k] >= 'a' && quoted[k] <= 'f') lower_ = true;
                }
                // With the loop's own increment this passes the four characters of \xHH, so its
                // digits are not taken for plain characters.
                i += 3;
                continue;
            }
            const std::map<char, uint8_t> escapes = {{'"', '"'},  {'\\', '\\'}, {'n', '\n'},
                                                     {'r', '\r'}, {'t', '\t'},  {'0', 0}};
            if (auto it = escapes.find(e); it != escapes.end())
                spelled_.emplace(it->second, quoted.substr(i, 2));
            ++i;
        }
    }
    std::string Quote(const std::vector<uint8_t>& bytes) const {
        std::string out = "\"";
        for (uint8_t b : bytes) out += Of(b);
        return out + "\"";
    }

  private:
    std::string Of(uint8_t b) const {
        if (auto it = spelled_.find(b); it != spelled_.end()) return it->second;
        // A quote or backslash must not go out bare, since it would end the string or start an
        // escape when the file is parsed again.
        switch (b) {
            case '"':
                return "\\\"";
            case '\\':
                return "\\\\";
            case '\n':
                return "\\n";
            case '\r':
                return "\\r";
            case '\t':
                return "\\t";
            case 0:
                return "\\0";
            default:
                break;
        }
        if (b >= 0x20 && b < 0x7F) return std::string(1, static_cast<char>(b));
        char text[8];
        std::snprintf(text, sizeof text, lower_ ? "\\x%02x" : "\\x%02X", b);
        return text;
    }
    std::map<uint8_t, std::string> spelled_;
    bool lower_ = false;
};

// hex=: the old value's layout, as it stands in the file between its
// quotes: the digits' case, blanks between bytes or none, and over continued
// lines the bytes of the first line, the bytes of a full further line, the
// further lines' indentation and what stands before each line's '\'.
std::string WriteHex(const std::vector<uint8_t>& bytes, const std::string& raw) {
    // Cuts the raw value into physical lines, without their breaks. One "\r\n" among them makes
    // the breaks written below "\r\n" too, so a file with such line ends does not get mixed ones.
    std::vector<std::string> lines;
    std::string newline = "\n";
    for (size_t at = 0;;) {
        const size_t end = raw.find('\n', at);
        std::string line = raw.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
            newline = "\r\n";
        }
        lines.push_back(line);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    bool lower = false, packed = false;
    std::vector<size_t> counts;
    for (const std::string& line : lines) {
        size_t digits = 0;
        bool sawDigit = false, gap = false;
        for (char c : line) {
            if (HexValue(c) >= 0) {
                if (c >= 'a' && c <= 'f') lower = true;
                // An even digit count means that this digit starts a new byte; if no blank came
                // before it, the bytes are packed. "0A1B" is packed, "0A 1B" is not, and a single
                // byte shows neither, so it counts as spaced.
                if (!gap && sawDigit && digits % 2 == 0) packed = true;
                ++digits;
                sawDigit = true;
                gap = false;
            } else if (IsBlank(c)) {
                gap = true;
            }
        }
        counts.push_back(digits / 2);
    }
    auto cell = [&](uint8_t b) {
        char text[4];
        std::snprintf(text, sizeof text, lower ? "%02x" : "%02X", b);
        return std::string(text);
    };
    auto join = [&](size_t from, size_t to) {
        std::string out;
        for (size_t i = from; i < to; ++i) out += (i > from && !packed ? " " : "") + cell(bytes[i]);
        return out;
    };
    // An answer that the first line can hold is written without a continuation, even when the old
    // value had several lines.
    if (lines.size() == 1 || bytes.size() <= counts[0]) return "\"" + join(0, bytes.size()) + "\"";

    // Before each line's '\': the blanks after its last digit.
    const std::string& first = lines[0];
    // find_last_of gives npos when there is no backslash, and min turns that into the line's
    // length.
    const size_t slash = std::min(first.find_last_of('\\'), first.size());
    size_t lastDigit = slash;
    while (lastDigit > 0 && HexValue(first[lastDigit - 1]) < 0) --lastDigit;
    const std::string beforeSlash = first.substr(lastDigit, slash - lastDigit);
    const std::string& second = lines[1];
    const std::string indent = second.substr(0, second.find_first_not_of(" \t"));
    // The longest further line sets the width, because the last one is often short. With old lines
    // of 8, 16 and 4 bytes, a 30-byte answer is laid out as 8, 16 and 6. Starting at 1 keeps the
    // loop below advancing when the further lines hold no bytes.
    size_t perLine = 1;
    for (size_t i = 1; i < counts.size(); ++i) perLine = std::max(perLine, counts[i]);

    std::string out = "\"" + join(0, counts[0]);
    for (size_t at = counts[0]; at < bytes.size(); at += perLine)
        out +=
            beforeSlash + "\\" + newline + indent + join(at, std::min(bytes.size(), at + perLine));
    return out + "\"";
}

// ---- the answer's forms -----------------------------------------------------------

// Whether bytes are a text= answer: UTF-16 units of one byte each, the last 0.
bool IsText(const std::vector<uint8_t>& bytes) {
    // Two bytes are the least, since even an empty text has its terminating unit: 00 00 is the
    // text "", and 41 00 00 00 is "A". Zero units before the last are allowed.
    if (bytes.size() < 2 || bytes.size() % 2 != 0) return false;
    for (size_t i = 1; i < bytes.size(); i += 2)
        if (bytes[i] != 0) return false;
    return bytes[bytes.size() - 2] == 0;
}

// Tells whether a form can express the bytes without loss. An empty answer fits neither text nor
// i32, which leaves hex or bytes for it.
bool Fits(const std::string& form, const std::vector<uint8_t>& bytes) {
    if (form == "text") return IsText(bytes);
    if (form == "i32") return !bytes.empty() && bytes.size() % 4 == 0;
    return true;  // hex, bytes
}

// The form's value for bytes, spelled as old (the value as written; raw: as
// it stands in the file) spells it.
std::string WriteForm(const std::string& form, const std::vector<uint8_t>& bytes,
                      const std::string& old, const std::string& raw) {
    if (form == "i32") return WriteI32(bytes, old);
    // raw still has its quotes, and WriteHex wants only what lies between them. An empty raw means
    // there is no layout to copy, which gives one line of spaced upper-case bytes.
    if (form == "hex") return WriteHex(bytes, raw.size() >= 2 ? raw.substr(1, raw.size() - 2) : "");
    const Spelling spelling(old.empty() ? std::string("\"\"") : old);
    if (form == "bytes") return spelling.Quote(bytes);
    std::vector<uint8_t> units;
    // Takes the low byte of each unit and stops before the last one, the terminator that text=
    // implies: 41 00 42 00 00 00 yields "AB".
    for (size_t i = 0; i + 2 < bytes.size(); i += 2) units.push_back(bytes[i]);
    return spelling.Quote(units);
}

// The lengths must agree first. A byte whose compare flag is false may differ, and bytes beyond
// the end of the flags are compared. A vector without an answer matches nothing.
bool Matches(const std::vector<uint8_t>& got, const Vector& v) {
    if (!v.answer || got.size() != v.answer->size()) return false;
    for (size_t i = 0; i < got.size(); ++i)
        if ((i >= v.compare.size() || v.compare[i]) && got[i] != (*v.answer)[i]) return false;
    return true;
}

// The form in which the file writes a key's answers: the first vector of
// that data base and key that has an answer field.
struct KnownForm {
    // value is the parsed spelling that styles numbers and strings; raw is the file's own text
    // with its line breaks, which the hex layout needs.
    std::string name, value, raw;
};
using KnownForms = std::map<std::pair<int, uint32_t>, KnownForm>;

// ---- one vector -------------------------------------------------------------------

class VectorEdits {
  public:
    // Gathers the edits of one vector without touching the text. Text, lines and vector are held
    // by reference, so they have to outlive this object.
    VectorEdits(const std::string& text, const Lines& lines, const Vector& v)
        : text_(text), lines_(lines), v_(v) {}

    const FieldPlace* Field(const std::string& name) const {
        for (const FieldPlace& f : v_.fields)
            if (f.name == name) return &f;
        return nullptr;
    }
    const FieldPlace* AnswerField() const {
        for (const FieldPlace& f : v_.fields)
            if (IsAnswerForm(f.name)) return &f;
        return nullptr;
    }
    size_t Begin(const FieldPlace& f) const { return lines_.Offset(f.line, f.column); }
    size_t ValueBegin(const FieldPlace& f) const {
        return lines_.Offset(f.valueLine, f.valueColumn);
    }
    size_t End(const FieldPlace& f) const { return lines_.Offset(f.endLine, f.endColumn); }
    std::string Raw(const FieldPlace& f) const {
        return text_.substr(ValueBegin(f), End(f) - ValueBegin(f));
    }

    void ReplaceValue(const FieldPlace& f, const std::string& value) {
        // An unchanged spelling makes no edit, so the vector is not reported as changed on its
        // account.
        if (value == Raw(f)) return;
        edits.push_back({ValueBegin(f), End(f), value});
        changed.push_back(f.name);
    }
    void ReplaceField(const FieldPlace& f, const std::string& name, const std::string& value) {
        // With the same form only the value is replaced; with another form the field is rewritten
        // from its name on, and the report reads, for example, "text as hex".
        if (name == f.name) return ReplaceValue(f, value);
        edits.push_back({Begin(f), End(f), name + "=" + value});
        changed.push_back(f.name + " as " + name);
    }
    void Insert(size_t at, const std::string& name, const std::string& value) {
        // An empty range that brings its own leading blank, so it belongs directly behind the end
        // of an existing field.
        edits.push_back({at, at, " " + name + "=" + value});
        changed.push_back(name);
    }
    // Takes a field out with the blanks that set it off; a field alone on a
    // line of its own takes that line, and the continuation that led to it,
    // with it.
    void Remove(const FieldPlace& f) {
        const size_t begin = Begin(f), end = End(f);
        // A value may run over several lines, so the start comes from the field's first line and
        // the end from its last.
        const size_t lineStart = lines_.Start(begin), lineEnd = lines_.End(end);
        bool blankBefore = true;
        for (size_t i = lineStart; i < begin; ++i) blankBefore = blankBefore && IsBlank(text_[i]);
        std::string after = text_.substr(end, lineEnd - end);
        after.erase(0, after.find_first_not_of(" \t") == std::string::npos
                           ? after.size()
                           : after.find_first_not_of(" \t"));
        changed.push_back(f.name + " removed");
        // The field is the last thing in the vector and stands on a continuation line. Taking out
        // only that line would leave the previous line's '\' leading into whatever follows, so the
        // cut starts at the blanks before that '\' and ends before the final line break, which
        // stays.
        if (blankBefore && after.empty() && f.line > v_.where.line) {
            size_t at = lineStart - 1;  // the line break before the field's line
            if (at > 0 && text_[at - 1] == '\r') --at;
            size_t slash = at;
            while (slash > 0 && IsBlank(text_[slash - 1])) --slash;
            if (slash > 0 && text_[slash - 1] == '\\') {
                size_t from = slash - 1;
                while (from > 0 && IsBlank(text_[from - 1])) --from;
                edits.push_back({from, lineEnd, ""});
                return;
            }
        }
        // More lines follow, so the whole line goes with its break, and the '\' of the line above
        // now leads to the next one.
        if (blankBefore && after == "\\") {
            edits.push_back({lineStart, lines_.Next(end), ""});
            return;
        }
        // Other fields follow on the same line: the blanks after the field go and the line's
        // indentation stays.
        if (blankBefore) {
            size_t to = end;
            while (to < lineEnd && IsBlank(text_[to])) ++to;
            edits.push_back({begin, to, ""});
            return;
        }
        // The usual case takes the blanks before the field: removing size from "expect=X size=4
        // hex=..." leaves "expect=X hex=..." with a single blank.
        size_t from = begin;
        while (from > lineStart && IsBlank(text_[from - 1])) --from;
        edits.push_back({from, end, ""});
    }

    std::vector<Edit> edits;
    std::vector<std::string> changed;

  private:
    const std::string& text_;
    const Lines& lines_;
    const Vector& v_;
};

// The new expectation fields of one vector.  Returns a fault, or empty.
std::string PlanVector(const Vector& v, const Observation& seen, const KnownForms& known,
                       VectorEdits& e) {
    const int32_t result = seen.result;
    int32_t named = 0;
    // The name has to survive the way back to a code, or the file would hold an expect= value that
    // cannot be read again.
    if (!ResultCodeByName(ResultCodeName(result), &named))
        return Where(v) + ": the export answers " + ResultCodeName(result) +
               ", which the vectors have no name for";
    if (v.bufferSize && result == DB_OK)
        return Where(v) + ": the answer (" + std::to_string(seen.size.value_or(0)) +
               " bytes) now fits the vector's buffer=" + std::to_string(*v.bufferSize) +
               ", so it no longer checks a small buffer: give it a smaller buffer, or make it a "
               "DB_OK vector without buffer=";
    const FieldPlace* expect = e.Field("expect");
    const FieldPlace* size = e.Field("size");
    const FieldPlace* answer = e.AnswerField();
    const FieldPlace* kept = e.Field("sizeword");
    if (!expect) return Where(v) + ": no expect= field";

    if (result != v.expect) e.ReplaceValue(*expect, ResultCodeName(result));
    // Each missing field falls back to the end of the one before it, so insertions keep the order
    // expect, size, answer, sizeword. With only expect= present, all three places are the same
    // byte, and the order of the Insert calls decides.
    const size_t afterExpect = e.End(*expect);
    const size_t afterSize = size ? e.End(*size) : afterExpect;
    const size_t afterAnswer = answer ? e.End(*answer) : afterSize;

    if (result == DB_OK) {
        const uint32_t n = seen.size.value_or(0);
        // The size is compared as a number, so size=0x10 stays as it is for 16 bytes, and a new
        // value takes over its base and digit count.
        if (!size)
            e.Insert(afterExpect, "size", std::to_string(n));
        else if (ReadNumber(size->value) != n)
            e.ReplaceValue(*size, WriteNumber(n, StyleOf(size->value)));

        if (answer && !Matches(seen.answer, v)) {
            // The old form is kept while it can express the new bytes; a text= answer that now has
            // three bytes turns into hex=. The old spelling is passed on only when the form stays,
            // since it says nothing about another form. A DB_OK vector that had no answer field
            // gets none here.
            const std::string form = Fits(answer->name, seen.answer) ? answer->name : "hex";
            const bool same = form == answer->name;
            e.ReplaceField(*answer, form,
                           WriteForm(form, seen.answer, same ? answer->value : "",
                                     same ? e.Raw(*answer) : ""));
        } else if (!answer && v.expect != DB_OK) {
            // An answer where there was none: in the form the file writes
            // this key's answers in, else the one the bytes look like.
            const auto it = known.find({v.dataBase, v.key & 0xFFFFu});
            std::string form = it != known.end() ? it->second.name : "";
            if (form.empty() || !Fits(form, seen.answer)) {
                // Text is tried before i32, so four zero bytes are written as text.
                form = IsText(seen.answer) ? "text" : Fits("i32", seen.answer) ? "i32" : "hex";
                e.Insert(afterSize, form, WriteForm(form, seen.answer, "", ""));
            } else {
                e.Insert(afterSize, form,
                         WriteForm(form, seen.answer, it->second.value, it->second.raw));
            }
        }

        if (seen.sizeWordKeptOnOk && !kept) e.Insert(afterAnswer, "sizeword", "kept");
        if (!seen.sizeWordKeptOnOk && kept) e.Remove(*kept);
        return {};
    }

    // Another result: the size word where the vector checks it, no answer.
    if (size) {
        // A size is kept only if the vector already expected a failure and the export reported a
        // size. If it expected DB_OK, the number was the length of an answer that no longer comes,
        // so the field goes.
        if (seen.size && v.expect != DB_OK) {
            if (ReadNumber(size->value) != *seen.size)
                e.ReplaceValue(*size, WriteNumber(*seen.size, StyleOf(size->value)));
        } else {
            e.Remove(*size);
        }
    }
    if (answer) e.Remove(*answer);
    if (kept) e.Remove(*kept);
    return {};
}

std::string Apply(const std::string& text, std::vector<Edit> edits, std::string* fault) {
    // The sort must be stable: insertions at the same byte, such as size, answer and sizeword all
    // behind expect=, have to come out in the order they were planned.
    std::stable_sort(edits.begin(), edits.end(),
                     [](const Edit& a, const Edit& b) { return a.begin < b.begin; });
    std::string out;
    size_t at = 0;
    for (const Edit& edit : edits) {
        // An edit may begin exactly where the last one ended, as an insertion behind a replaced
        // value does. One that begins earlier would need bytes already consumed, so the text is
        // returned unchanged with a fault.
        if (edit.begin < at) {
            *fault = "two rewrites overlap at byte " + std::to_string(edit.begin);
            return text;
        }
        out.append(text, at, edit.begin - at);
        out += edit.text;
        at = edit.end;
    }
    out.append(text, at, std::string::npos);
    return out;
}

std::vector<std::pair<std::string, std::string>> RequestFields(const Vector& v) {
    std::vector<std::pair<std::string, std::string>> fields;
    for (const FieldPlace& f : v.fields)
        if (!IsExpectation(f.name)) fields.emplace_back(f.name, f.value);
    return fields;
}

}  // namespace

// Returns the input text unless the whole rewrite succeeds; a caller sees a change by comparing
// r.text with what it passed in. Faults are collected over all vectors and not stopped at the
// first, so one run reports them together.
Regeneration RegenerateVectors(const std::string& text, const std::string& fileName,
                               const Exports& exports, World& world) {
    Regeneration r;
    r.text = text;
    std::vector<Vector> vectors;
    std::vector<ParseError> errors;
    ParseVectors(text, fileName, &vectors, &errors);
    for (const ParseError& error : errors)
        r.faults.push_back(Describe(error.where) + ": " + error.message);
    // Without a clean parse the field places cannot be relied on, so nothing is asked.
    if (!r.faults.empty()) return r;
    r.vectors = vectors.size();

    const Lines lines(text);
    KnownForms known;
    for (const Vector& v : vectors) {
        for (const FieldPlace& f : v.fields) {
            if (!IsAnswerForm(f.name)) continue;
            const size_t begin = lines.Offset(f.valueLine, f.valueColumn);
            const size_t end = lines.Offset(f.endLine, f.endColumn);
            // emplace leaves an existing entry alone, so the first answer in the file sets the
            // form. Keys are reduced to their low 16 bits, here as in PlanVector's lookup, so
            // 0x10005 and 0x0005 share an entry. The map is complete before planning starts, so a
            // vector can take its form from a later one.
            known.emplace(std::pair{v.dataBase, v.key & 0xFFFFu},
                          KnownForm{f.name, f.value, text.substr(begin, end - begin)});
        }
    }

    std::vector<Edit> edits;
    for (const Vector& v : vectors) {
        Observation seen;
        const std::vector<std::string> trouble = AskVector(v, exports, world, &seen);
        for (const std::string& message : trouble) r.faults.push_back(Where(v) + ": " + message);
        if (!trouble.empty()) continue;
        VectorEdits e(text, lines, v);
        const std::string fault = PlanVector(v, seen, known, e);
        if (!fault.empty()) {
            r.faults.push_back(fault);
            continue;
        }
        if (e.edits.empty()) continue;
        std::string fields;
        for (const std::string& name : e.changed) fields += (fields.empty() ? "" : ", ") + name;
        r.changes.push_back(Where(v) + ": " + fields);
        edits.insert(edits.end(), e.edits.begin(), e.edits.end());
    }
    // A fault in one vector drops the edits of the others too, so a file is never half
    // regenerated.
    if (!r.faults.empty()) return r;

    std::string fault;
    const std::string rewritten = Apply(text, edits, &fault);
    if (!fault.empty()) {
        r.faults.push_back(fileName + ": " + fault);
        return r;
    }

    // The rewritten file: the same requests, and every vector holds.
    std::vector<Vector> again;
    // The list is reused, so errors from the first parse must not be counted again.
    errors.clear();
    ParseVectors(rewritten, fileName, &again, &errors);
    for (const ParseError& error : errors)
        r.faults.push_back(Describe(error.where) +
                           ": the rewritten line does not parse: " + error.message);
    // The loop below pairs old and new vectors by index, which needs equal counts.
    if (r.faults.empty() && again.size() != vectors.size())
        r.faults.push_back(fileName + ": the rewritten file holds " + std::to_string(again.size()) +
                           " vectors, not " + std::to_string(vectors.size()));
    if (!r.faults.empty()) return r;
    for (size_t i = 0; i < vectors.size(); ++i) {
        // Names and values must match in order; this catches an edit that reached into a
        // neighbouring field. Such a vector is not run, since its answer would belong to another
        // request.
        if (RequestFields(again[i]) != RequestFields(vectors[i])) {
            r.faults.push_back(Where(vectors[i]) + ": the rewrite changed the request");
            continue;
        }
        for (const std::string& message : RunVector(again[i], exports, world))
            r.faults.push_back(Where(vectors[i]) +
                               ": the rewritten vector does not hold: " + message);
    }
    // The only place where the new text is handed out, after both the parse and the run have
    // passed.
    if (r.faults.empty()) r.text = rewritten;
    return r;
}

// Returns 2 when a path is unusable or no files are given, 1 for a fault, a failed write or, with
// checkOnly, files out of date, and 0 otherwise. The files are all regenerated in memory before
// the first is written.
int RegenerateFiles(const std::vector<std::string>& paths, bool checkOnly, const Exports& exports,
                    World& world, std::ostream& out, std::ostream& err) {
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    for (const std::string& path : paths) {
        std::error_code error;
        if (fs::is_directory(path, error)) {
            std::vector<std::string> found;
            for (const auto& entry : fs::directory_iterator(path, error))
                if (entry.path().extension() == ".vec" && entry.is_regular_file())
                    found.push_back((fs::path(path) / entry.path().filename()).generic_string());
            // Directory iteration has no fixed order; sorting makes reports the same from run to
            // run.
            std::sort(found.begin(), found.end());
            if (found.empty()) {
                err << path << ": no .vec files in this folder\n";
                return 2;
            }
            files.insert(files.end(), found.begin(), found.end());
        } else if (fs::is_regular_file(path, error)) {
            // A file named directly is taken whatever its extension; the .vec filter applies to
            // folders.
            files.push_back(path);
        } else {
            err << path << ": no such vector file or folder\n";
            return 2;
        }
    }
    if (files.empty()) {
        err << "no vector files given\n";
        return 2;
    }

    std::vector<std::pair<std::string, Regeneration>> done;
    size_t faults = 0;
    for (const std::string& file : files) {
        std::ifstream in(file, std::ios::binary);
        if (!in.is_open()) {
            err << file << ": cannot be read\n";
            ++faults;
            continue;
        }
        std::ostringstream text;
        text << in.rdbuf();
        Regeneration r = RegenerateVectors(text.str(), file, exports, world);
        for (const std::string& fault : r.faults) err << fault << "\n";
        faults += r.faults.size();
        // A file with faults has its text unchanged and so does not enter done. The faults are
        // counted above, before r is moved from.
        if (r.text != text.str()) done.emplace_back(file, std::move(r));
    }
    if (faults) {
        err << faults << (faults == 1 ? " fault" : " faults") << "; no file was written\n";
        return 1;
    }

    for (const auto& [file, r] : done) {
        for (const std::string& change : r.changes) out << change << "\n";
        if (checkOnly) {
            out << file << ": " << r.changes.size() << " of " << r.vectors
                << " vectors out of date\n";
            continue;
        }
        // Writing beside the target and then renaming means that a failed write leaves the old
        // file intact. Files replaced earlier in this loop stay replaced if a later one fails.
        const std::string temporary = file + ".regenerated";
        {
            // The enclosing block closes the stream before the rename below.
            std::ofstream write(temporary, std::ios::binary | std::ios::trunc);
            write << r.text;
            // Tests the stream's state, so it also catches a file that could not be opened, not
            // just a failed write.
            if (!write.flush()) {
                err << temporary << ": cannot be written\n";
                return 1;
            }
        }
        std::error_code error;
        fs::rename(temporary, file, error);
        if (error) {
            err << file << ": cannot be replaced: " << error.message() << "\n";
            return 1;
        }
        out << file << ": " << r.changes.size() << " of " << r.vectors << " vectors rewritten\n";
    }
    if (done.empty())
        out << files.size() << (files.size() == 1 ? " file" : " files") << " up to date\n";
    // Out-of-date files fail a check run, while a run that has rewritten them succeeds.
    return checkOnly && !done.empty() ? 1 : 0;
}

}  // namespace kvz::conformance
