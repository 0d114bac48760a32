// SPDX-License-Identifier: MIT
// node_sources.h - where in the description each node of an image was
// written: a side table for the tools (kvzq's explanations), generated
// beside the image source and never part of the library.
#ifndef KVZC_NODE_SOURCES_H
#define KVZC_NODE_SOURCES_H

#include <cstdint>
#include <string>
#include <vector>

#include "diagnostics.h"

namespace kvzc {

// The position of one node; file 0 means none (the group of all top-level
// trees, a string case's label).
struct NodeSource {
    uint16_t file;  // 1 + the index of the description file
    uint16_t column;
    uint32_t line;
};

struct NodeSources {
    const char* const* files;
    uint32_t fileCount;
    const NodeSource* nodes;
    uint32_t nodeCount;
};

// "data/drv.kvz:12:5" for node index, or empty when the table does not place it.
std::string NodeSourceText(const NodeSources* sources, uint32_t index);

// The generated source of the table for an image's node positions: it
// defines `const kvzc::NodeSources* SYMBOL()`.  File names lose the prefix
// root (a folder, with or without its closing '/').
std::string EmitNodeSources(const std::vector<SrcLoc>& nodes, const std::vector<std::string>& files,
                            const std::string& symbol, const std::string& root);

}  // namespace kvzc

#endif  // KVZC_NODE_SOURCES_H
