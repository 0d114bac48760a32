// SPDX-License-Identifier: MIT
// lexer.h - splits a description file into tokens.
//
// Tokens: words (names and keywords), numbers (decimal or 0x hexadecimal,
// optionally signed), quoted strings with escapes, byte strings in angle
// brackets (<1B 5B "XKWSTART" 0A>), and the punctuation { } [ ] , : = @ / .. ...
// Numbers may carry a fraction and a unit (210mm, 8.5in).
// A '#' starts a comment that runs to the end of the line.
#ifndef KVZC_LEXER_H
#define KVZC_LEXER_H

#include <string>
#include <vector>

#include "diagnostics.h"

namespace kvzc {

enum class Tok {
    Word,
    Number,
    String,
    Bytes,
    LBrace,
    RBrace,
    LBracket,
    RBracket,
    Comma,
    Colon,
    Equals,
    At,
    Slash,
    DotDot,
    Ellipsis,
    End
};

struct Token {
    Tok kind;
    std::string text;  // the word or number as written; the decoded bytes of a string
    SrcLoc loc;
    bool utf8 = false;  // a string that holds characters beyond ASCII
};

// Returns the tokens of one file, ending with Tok::End.  Lexical faults are
// reported and the offending characters skipped.
std::vector<Token> Lex(const std::string& text, int file, Diagnostics& diags);

const char* TokName(Tok kind);

}  // namespace kvzc

#endif  // KVZC_LEXER_H
