// SPDX-License-Identifier: MIT
// parser.h - builds the description's syntax tree from the tokens of its
// files.
#ifndef KVZC_PARSER_H
#define KVZC_PARSER_H

#include <vector>

#include "ast.h"
#include "diagnostics.h"
#include "lexer.h"

namespace kvzc {

// Parses the tokens of source file `file` and appends its declarations to
// `out`.  Syntax errors are reported; the parser then skips to the next
// top-level declaration.
void Parse(const std::vector<Token>& tokens, Description& out, Diagnostics& diags);

}  // namespace kvzc

#endif  // KVZC_PARSER_H
