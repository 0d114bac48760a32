// SPDX-License-Identifier: MIT
// names.h - the declarations of settings, their values and keys, and what
// they settle in the trees: names written where numbers stand, numbers
// written with units, values derived from other keys' answers.  Runs after
// every file is parsed and before name resolution of the node graph.
#ifndef KVZC_NAMES_H
#define KVZC_NAMES_H

#include <string>
#include <vector>

#include "ast.h"
#include "diagnostics.h"

namespace kvzc {

// What the declarations say, for the tools: kept beside the image, never
// part of it.
struct Declarations {
    std::vector<AstSetting> settings;
    std::vector<AstKeyDecl> keys;
};

// Looks up every name, converts every number with a unit into its key's
// unit, gives every number leaf its kind and computes the derived values.
// Reports every fault; the description is meaningful for Resolve only when
// no error was reported.
void ApplyDeclarations(Description& description, Diagnostics& diags);

// The names closest to `name` among `candidates` (at most three, by edit
// distance), for "did you mean" in messages; empty when none is close.
std::vector<std::string> ClosestNames(const std::string& name,
                                      const std::vector<std::string>& candidates);
// " (did you mean 'a' or 'b'?)", or empty when no candidate is close.
std::string DidYouMean(const std::string& name, const std::vector<std::string>& candidates);

}  // namespace kvzc

#endif  // KVZC_NAMES_H
