// SPDX-License-Identifier: MIT
// ir.h - the resolved description: a node graph in which identical subtrees
// are one node, the RootIndex entries and the side tables, ready for layout.
#ifndef KVZC_IR_H
#define KVZC_IR_H

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "diagnostics.h"

namespace kvzc {

struct IrCase {
    uint32_t kind = 0;  // NK_CASE, NK_RANGE_CASE, NK_STRING_CASE, NK_DEFAULT_CASE
    int32_t value = 0;  // NK_CASE; NK_RANGE_CASE: the low bound
    int32_t high = 0;   // NK_RANGE_CASE
    std::string label;  // NK_STRING_CASE
    int target = -1;    // IR node
    SrcLoc loc;
};

struct IrNode {
    uint32_t kind = 0;  // NK_*: a leaf, group, filter, guarded group or switch
    SrcLoc loc;         // where the first of its identical copies is written
    SrcLoc keyLoc;      // leaves: where that copy's key is written

    // Leaves: key, and the pool elements as raw bit patterns (bytes for the
    // byte-pool kinds, 16-bit entries for NK_INT16/NK_UINT16, 32-bit for
    // NK_INT32).  NK_COMPUTED: the id in computedId.
    uint32_t key = 0;
    std::vector<uint32_t> elements;
    uint32_t computedId = 0;

    // Groups, filters, guarded groups.
    std::vector<int> children;
    uint32_t selector = 0;  // filters and switches: the high half of arg
    uint32_t guard = 0;     // NK_GUARDED_GROUP

    // Switches.
    uint32_t mask = 0;  // NK_SWITCH_MASKED
    std::vector<IrCase> cases;
};

struct IrRoot {
    uint32_t key;
    int top;  // index into Ir::top, or -1 for node 0
    SrcLoc loc;
};

struct IrItemList {
    uint32_t id;
    std::vector<std::pair<uint32_t, uint32_t>> items;  // item id, value
};

struct IrComponentSet {
    uint32_t key;
    std::vector<int> nodes;  // IR nodes
    std::vector<SrcLoc> locs;
};

struct IrPrintRow {
    std::array<int32_t, 6> match;
    std::array<uint32_t, 4> index;
};

struct IrPrintModes {
    std::vector<IrPrintRow> rows;
    std::vector<std::vector<uint8_t>> blocks[4];
};

struct Ir {
    std::vector<IrNode> nodes;
    std::vector<int> top;  // the top-level trees in declaration order
    std::vector<SrcLoc> topLocs;
    std::vector<IrRoot> roots;  // ascending keys
    std::optional<std::vector<IrItemList>> itemLists;
    std::optional<std::vector<IrComponentSet>> componentSets;
    std::optional<IrPrintModes> printModes;
};

}  // namespace kvzc

#endif  // KVZC_IR_H
