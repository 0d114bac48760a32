// SPDX-License-Identifier: MIT
// resolve.h - name resolution and the checks that need the whole
// description: references, keys and their roots, cases that can never be
// chosen, side-table names.  The result is the node graph for layout.
#ifndef KVZC_RESOLVE_H
#define KVZC_RESOLVE_H

#include <map>
#include <string>

#include "ast.h"
#include "diagnostics.h"
#include "ir.h"

namespace kvzc {

// Turns the parsed description into the node graph.  Reports every fault it
// finds; the result is meaningful only when no error was reported.
Ir Resolve(const Description& description, Diagnostics& diags);

// Interns nodes: identical content gives the same node.  Name resolution and
// the decompiler both build their graphs through it, so that the same trees
// give the same graph however they were written.
class NodeInterner {
  public:
    explicit NodeInterner(Ir& ir) : ir_(ir) {}
    int Intern(IrNode node);

  private:
    Ir& ir_;
    std::map<std::string, int> index_;
};

}  // namespace kvzc

#endif  // KVZC_RESOLVE_H
