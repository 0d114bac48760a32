// SPDX-License-Identifier: MIT
// metadata.h - what the description's declarations say (settings, their
// values, keys, units, record layouts), as JSON for the tools, and the
// generated source that carries it into them.  Never part of the library.
#ifndef KVZC_METADATA_H
#define KVZC_METADATA_H

#include <string>
#include <vector>

#include "names.h"

namespace kvzc {

// The JSON document: format 1, the unit table, then the seven data bases
// (root, drv, lm, mnt, pa, sm, internal) with their settings, string
// settings and keys, each with its declaration's position (file names
// relative to root).
std::string MetadataJson(const Declarations& declarations, const std::vector<std::string>& files,
                         const std::string& root);

// A source that defines `const char* SYMBOL()` returning the document.
std::string EmitMetadataSource(const std::string& json, const std::string& symbol);

}  // namespace kvzc

#endif  // KVZC_METADATA_H
