// SPDX-License-Identifier: MIT
// emit.h - writes a laid-out image as a C++ source of constant tables.
#ifndef KVZC_EMIT_H
#define KVZC_EMIT_H

#include <string>

#include "image.h"

namespace kvzc {

// The generated source: the arrays as `const` tables in an anonymous
// namespace (numbers only, no addresses), one static const DataImage record
// that holds their addresses, and `const kvz::DataImage* symbol()` returning
// it.  `symbol` is a plain or qualified name such as kvz::BuiltinImage.
// Empty arrays are present with count 0 and one padding element; absent side
// tables are null.  Throws InternalError for a symbol that is not a name.
std::string EmitSource(const Image& image, const std::string& symbol);

// Whether `symbol` is a plain or ::-qualified C++ identifier.
bool IsQualifiedName(const std::string& symbol);

}  // namespace kvzc

#endif  // KVZC_EMIT_H
