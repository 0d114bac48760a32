// SPDX-License-Identifier: MIT
// layout.h - places the node graph into the node table and the values into
// the pools.
//
// Placement works on units: node 0, a run of children, a run of cases, a
// mask node, a string node, or a single node that a case (or a component
// set) names.  Identical runs are one unit.  Every unit is placed after every
// unit whose nodes name it, so every node that a node names has a higher
// index; among the units ready to go, the one discovered first (breadth
// first from node 0) goes first.  A node that stands in several runs is
// copied into each: the copies name the same children.
//
// Pool slices are placed in node order; a slice that already occurs in its
// pool, or that continues the pool's tail, reuses those elements.
#ifndef KVZC_LAYOUT_H
#define KVZC_LAYOUT_H

#include "diagnostics.h"
#include "engine/node_format.h"
#include "image.h"
#include "ir.h"

namespace kvzc {

struct LayoutLimits {
    uint32_t maxOperand = kvz::kMaxOperand;  // the largest node index or pool offset
};

// Lays out a resolved description.  Reports layout overflows; the image is
// meaningful only when no error was reported.
Image Layout(const Ir& ir, Diagnostics& diags, const LayoutLimits& limits = {});

// The checks of a well-formed image: every index and slice in range, named
// nodes after their namers, case, mask and string nodes only where they
// belong, RootIndex keys unique and each with a leaf, every leaf's key in the
// RootIndex.  Returns the first fault found, or an empty string.
std::string CheckImage(const Image& image);

}  // namespace kvzc

#endif  // KVZC_LAYOUT_H
