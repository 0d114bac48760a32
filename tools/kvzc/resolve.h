// SPDX-License-Identifier: MIT
// resolve.h - name resolution and the checks that need the whole
// description: references, keys and their roots, cases that can never be
// chosen, side-table names.  The result is the node graph for layout.
#ifndef KVZC_RESOLVE_H
#define KVZC_RESOLVE_H

#include <string>
#include <vector>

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
    // The slot of a content hash, before probing.
    size_t Slot(uint64_t hash) const {
        return static_cast<size_t>(hash >> 32) & (slots_.size() - 1);
    }

    Ir& ir_;
    std::vector<int> slots_;        // node numbers by content hash, -1 for none
    std::vector<uint64_t> hashes_;  // by node number: its content hash
};

}  // namespace kvzc

#endif  // KVZC_RESOLVE_H
