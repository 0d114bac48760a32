// SPDX-License-Identifier: MIT
// text.h - small pieces of text that the compiler's outputs share: JSON
// strings, file names relative to a root, the namespaces and name of a
// qualified C++ symbol, and the distance between two names for
// suggestions.
#ifndef KVZC_TEXT_H
#define KVZC_TEXT_H

#include <cstddef>
#include <string>

namespace kvzc {

// A JSON string literal: quotes, backslashes and control characters
// escaped, UTF-8 passed as it is.
std::string JsonString(const std::string& text);

// path without the prefix root (a folder, with or without its closing '/');
// path itself when it does not lie below root or root is empty.
std::string RelativePath(const std::string& path, std::string root);

// "a::b::Name" as its namespaces ("a::b", empty for none) and its name.
struct QualifiedName {
    std::string space, name;
};
QualifiedName SplitSymbol(const std::string& symbol);

// Insertions, deletions and substitutions that turn a into b, letters
// compared without case.
size_t EditDistance(const std::string& a, const std::string& b);

}  // namespace kvzc

#endif  // KVZC_TEXT_H
