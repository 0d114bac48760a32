// SPDX-License-Identifier: MIT
// parser.h - builds the description's syntax tree from the tokens of its
// files.
#ifndef KVZC_PARSER_H
#define KVZC_PARSER_H

#include <set>
#include <string>
#include <vector>

#include "ast.h"
#include "diagnostics.h"
#include "lexer.h"

namespace kvzc {

// Parses the tokens of source file `file` and appends its declarations to
// `out`.  Syntax errors are reported; the parser then skips to the next
// top-level declaration.
void Parse(const std::vector<Token>& tokens, Description& out, Diagnostics& diags);

// The language's keywords: the words that no name may be, the one list
// that the parser reads and that the editors' syntax files repeat
// (tests/install checks that they agree).
const std::set<std::string>& Keywords();

}  // namespace kvzc

#endif  // KVZC_PARSER_H
