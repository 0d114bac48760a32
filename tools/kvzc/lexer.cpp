// SPDX-License-Identifier: MIT
// lexer.cpp - the tokens of the description language.
#include "lexer.h"

#include <cctype>

namespace kvzc {

namespace {

// Turns the text of one description file into a token list in a single forward pass. Lex builds a
// short-lived Lexer whose Run loop skips blanks, notes the position, picks a token kind from the
// next one to three characters and hands strings and byte strings to their own readers. These
// share one cursor, moved only by Advance, so line and column stay in step with the offset. Faults
// go to the diagnostics object and scanning goes on, so one run can report several; a faulty
// string yields no token.
bool IsWordStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
// The cast matters where char is signed: a byte of 0x80 or more would be negative, which the
// cctype functions do not accept.
bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
// Returns -1 for anything that is not a hexadecimal digit, including the '\0' that Peek gives past
// the end, so callers need no separate end test.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Good for one Run, since the cursor is never reset. It keeps references to the text and the
// diagnostics, so both must outlive it.
class Lexer {
  public:
    Lexer(const std::string& text, int file, Diagnostics& diags)
        : text_(text), file_(file), diags_(diags) {}

    // Each pass either consumes at least one character or returns, which is what ends the loop.
    // The End token carries the position just past the last blank or comment.
    std::vector<Token> Run() {
        std::vector<Token> out;
        for (;;) {
            SkipBlanks();
            // Taken after the blanks and before any reading, so a token's location is its first
            // character.
            SrcLoc loc = Here();
            if (pos_ >= text_.size()) {
                out.push_back({Tok::End, "", loc});
                return out;
            }
            char c = text_[pos_];
            if (IsWordStart(c)) {
                out.push_back({Tok::Word, TakeWhile(IsWordChar), loc});
            } else if (IsDigit(c) || ((c == '-' || c == '+') && IsDigit(Peek(1)))) {
                // A number, perhaps with a fraction and a unit: 210mm, 8.5in.
                std::string s(1, c);
                // The first character, a sign or a digit, is already in s. Taking word characters
                // next covers hexadecimal digits and units alike: -0x1F becomes "-" plus "0x1F".
                // Whether the letters make sense is not checked here, so 12ab is also one Number.
                Advance();
                s += TakeWhile(IsWordChar);
                // The digit after the dot is required so that a range splits properly: 1..5 gives
                // Number 1, DotDot, Number 5, while 8.5in gives the single Number 8.5in.
                if (Peek(0) == '.' && IsDigit(Peek(1))) {
                    Advance();
                    s += "." + TakeWhile(IsWordChar);
                }
                out.push_back({Tok::Number, s, loc});
            } else if (c == '"') {
                std::string s;
                bool utf8 = false;
                if (QuotedString(s, &utf8)) out.push_back({Tok::String, s, loc, utf8});
            } else if (c == '<') {
                std::string s;
                if (ByteString(s)) out.push_back({Tok::Bytes, s, loc});
            } else if (c == '.' && Peek(1) == '.' && Peek(2) == '.') {
                Advance();
                Advance();
                Advance();
                out.push_back({Tok::Ellipsis, "...", loc});
            } else if (c == '.' && Peek(1) == '.') {
                Advance();
                Advance();
                out.push_back({Tok::DotDot, "..", loc});
            } else {
                Tok kind;
                switch (c) {
                    case '{':
                        kind = Tok::LBrace;
                        break;
                    case '}':
                        kind = Tok::RBrace;
                        break;
                    case '[':
                        kind = Tok::LBracket;
                        break;
                    case ']':
                        kind = Tok::RBracket;
                        break;
                    case ',':
                        kind = Tok::Comma;
                        break;
                    case ':':
                        kind = Tok::Colon;
                        break;
                    case '=':
                        kind = Tok::Equals;
                        break;
                    case '@':
                        kind = Tok::At;
                        break;
                    case '/':
                        kind = Tok::Slash;
                        break;
                    default:
                        diags_.Error(loc,
                                     std::string("unexpected character '") + Printable(c) + "'");
                        Advance();
                        // Continues the outer loop, not the switch, so the push below never sees
                        // an unset kind.
                        continue;
                }
                Advance();
                out.push_back({kind, std::string(1, c), loc});
            }
        }
    }

  private:
    static std::string Printable(char c) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7F) return std::string(1, c);
        return "\\x" + Hex(u, 2).substr(2);
    }

    SrcLoc Here() const { return SrcLoc{file_, line_, column_}; }
    // The length of the well-formed UTF-8 sequence of two to four bytes at
    // `at` (no overlong forms, no surrogates, at most U+10FFFF), else 0.
    size_t Utf8Length(size_t at) const {
        // Reads past the end give 0, which lies outside every continuation range, so a sequence
        // cut off by the end of the text fails the checks below.
        auto byte = [&](size_t i) {
            return at + i < text_.size() ? static_cast<unsigned char>(text_[at + i]) : 0u;
        };
        const unsigned b0 = byte(0);
        size_t n = 0;
        // Only the second byte has a range that depends on the first. E0 80 80 is overlong and
        // fails against low A0; ED A0 80 would be the surrogate U+D800 and fails against high 9F;
        // F4 90 80 80 would be U+110000 and fails against high 8F.
        unsigned low = 0x80, high = 0xBF;  // the range of the second byte
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            n = 2;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            n = 3;
            if (b0 == 0xE0) low = 0xA0;
            if (b0 == 0xED) high = 0x9F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            n = 4;
            if (b0 == 0xF0) low = 0x90;
            if (b0 == 0xF4) high = 0x8F;
        } else {
            return 0;
        }
        if (byte(1) < low || byte(1) > high) return 0;
        for (size_t i = 2; i < n; ++i)
            if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
        return n;
    }
    // A NUL byte in the text looks the same as the end here, so code that must tell them apart
    // compares pos_ with the size.
    char Peek(size_t ahead) const {
        return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0';
    }
    // Must be called only while pos_ is inside the text. Columns count bytes, so a three-byte
    // UTF-8 character moves the column by three.
    void Advance() {
        if (text_[pos_] == '\n') {
            ++line_;
            column_ = 1;
        } else {
            ++column_;
        }
        ++pos_;
    }
    template <typename Pred>
    std::string TakeWhile(Pred pred) {
        size_t start = pos_;
        while (pos_ < text_.size() && pred(text_[pos_])) Advance();
        return text_.substr(start, pos_ - start);
    }
    // Also used between the pieces of a byte string, so those may span lines and hold comments. A
    // comment's newline is left for the next pass, where Advance counts it.
    void SkipBlanks() {
        while (pos_ < text_.size()) {
            char c = text_[pos_];
            if (c == '#') {
                while (pos_ < text_.size() && text_[pos_] != '\n') Advance();
            } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                Advance();
            } else {
                return;
            }
        }
    }

    // "..." with the escapes \\ \" \n \r \t \0 and \xHH.  Printable ASCII
    // stands for itself; where utf8 is given (a string token, not a piece of a
    // byte string) so do well-formed UTF-8 sequences, and *utf8 says whether
    // the string holds one: labels and meanings may, data may not.
    bool QuotedString(std::string& out, bool* utf8 = nullptr) {
        SrcLoc start = Here();
        Advance();  // the opening quote
        // A bad character or escape clears this but reading goes on to the closing quote, so the
        // rest of the string is not taken for tokens.
        bool ok = true;
        for (;;) {
            // The newline is not consumed, so scanning resumes on the next line and a missing
            // quote costs no more than the rest of its own line.
            if (pos_ >= text_.size() || text_[pos_] == '\n') {
                diags_.Error(start, "unterminated string");
                return false;
            }
            char c = text_[pos_];
            if (c == '"') {
                Advance();
                return ok;
            }
            if (c != '\\') {
                unsigned char u = static_cast<unsigned char>(c);
                // Without utf8 the run is 0, so bytes beyond ASCII fall through to the error
                // below.
                const size_t run = utf8 != nullptr ? Utf8Length(pos_) : 0;
                if (run > 1) {
                    out += text_.substr(pos_, run);
                    for (size_t i = 0; i < run; ++i) Advance();
                    *utf8 = true;
                    continue;
                }
                if (u < 0x20 || u >= 0x7F) {
                    diags_.Error(Here(), "character " + Hex(u, 2) +
                                             " in a string: write it as an escape \\xHH");
                    ok = false;
                }
                out += c;
                Advance();
                continue;
            }
            SrcLoc escLoc = Here();
            Advance();
            char e = Peek(0);
            // After a backslash at the very end, e is '\0' and nothing is left to consume; the
            // default case reports it, then the next pass reports the unterminated string.
            if (pos_ < text_.size()) Advance();
            switch (e) {
                case '\\':
                    out += '\\';
                    break;
                case '"':
                    out += '"';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                // Takes a single digit, not an octal number: \012 is a NUL byte followed by the
                // characters 12.
                case '0':
                    out += '\0';
                    break;
                case 'x': {
                    // Both digits are checked before either is consumed. With \x4G the error is
                    // reported and 4 and G are then read as ordinary characters.
                    int hi = HexValue(Peek(0));
                    int lo = HexValue(Peek(1));
                    if (hi < 0 || lo < 0) {
                        diags_.Error(escLoc, "\\x needs two hexadecimal digits");
                        ok = false;
                        break;
                    }
                    Advance();
                    Advance();
                    // For \x1B this is 1 * 16 + 11 = 27. A byte written this way does not set
                    // *utf8, even at 0x80 or above.
                    out += static_cast<char>(hi * 16 + lo);
                    break;
                }
                default:
                    diags_.Error(escLoc, std::string("unknown escape '\\") + Printable(e) + "'");
                    ok = false;
            }
        }
    }

    // <hex pairs and "quoted" pieces>: each blank-separated run of hex digits
    // must have an even length.
    bool ByteString(std::string& out) {
        SrcLoc start = Here();
        Advance();  // '<'
        bool ok = true;
        for (;;) {
            SkipBlanks();
            if (pos_ >= text_.size()) {
                diags_.Error(start, "unterminated byte string: '>' expected");
                return false;
            }
            char c = text_[pos_];
            if (c == '>') {
                Advance();
                return ok;
            }
            if (c == '"') {
                std::string piece;
                // A fault in a quoted piece ends the byte string at once, unlike a bad hexadecimal
                // digit, after which reading goes on towards '>'.
                if (!QuotedString(piece)) return false;
                out += piece;
                continue;
            }
            if (HexValue(c) < 0) {
                diags_.Error(
                    Here(),
                    std::string("'").append(Printable(c)) +
                        "' in a byte string: hexadecimal digits or a quoted string expected");
                Advance();
                ok = false;
                continue;
            }
            SrcLoc runLoc = Here();
            std::string digits = TakeWhile([](char d) { return HexValue(d) >= 0; });
            // Digits never pair up across a blank: <1B 5B> gives two bytes, while <1 B> reports
            // two odd runs. An odd run adds no bytes at all.
            if (digits.size() % 2 != 0) {
                diags_.Error(runLoc, "odd number of hexadecimal digits in a byte string");
                ok = false;
                continue;
            }
            for (size_t i = 0; i < digits.size(); i += 2)
                out += static_cast<char>(HexValue(digits[i]) * 16 + HexValue(digits[i + 1]));
        }
    }

    const std::string& text_;
    int file_;
    Diagnostics& diags_;
    // Offset from zero, line and column from one; Advance is the only place that changes the
    // three.
    size_t pos_ = 0;
    int line_ = 1;
    int column_ = 1;
};

}  // namespace

// The tokens own copies of their text, so they stay valid after the source string is gone.
std::vector<Token> Lex(const std::string& text, int file, Diagnostics& diags) {
    return Lexer(text, file, diags).Run();
}

const char* TokName(Tok kind) {
    switch (kind) {
        case Tok::Word:
            return "a name";
        case Tok::Number:
            return "a number";
        case Tok::String:
            return "a string";
        case Tok::Bytes:
            return "a byte string";
        case Tok::LBrace:
            return "'{'";
        case Tok::RBrace:
            return "'}'";
        case Tok::LBracket:
            return "'['";
        case Tok::RBracket:
            return "']'";
        case Tok::Comma:
            return "','";
        case Tok::Colon:
            return "':'";
        case Tok::Equals:
            return "'='";
        case Tok::At:
            return "'@'";
        case Tok::Slash:
            return "'/'";
        case Tok::DotDot:
            return "'..'";
        case Tok::Ellipsis:
            return "'...'";
        case Tok::End:
            return "the end of the file";
    }
    // Reached only by a value outside the enumeration. With no default case in the switch, a
    // compiler can warn when a new Tok has no name here.
    return "?";
}

}  // namespace kvzc
