// SPDX-License-Identifier: MIT
// text.cpp - text pieces shared by the compiler's outputs.
#include "text.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

namespace kvzc {

// String helpers that share no state: each works from its arguments alone and returns a new value,
// so they can be called in any order. Text is handled byte by byte, without decoding UTF-8.
std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", u);
            out += esc;
        } else {
            out += c;  // UTF-8 passes as it is
        }
    }
    return out + "\"";
}

std::string RelativePath(const std::string& path, std::string root) {
    if (root.empty()) return path;
    // The closing '/' keeps the match to whole folder names: root /a/b does not match /a/bc/x.
    if (root.back() != '/') root += '/';
    return path.compare(0, root.size(), root) == 0 ? path.substr(root.size()) : path;
}

QualifiedName SplitSymbol(const std::string& symbol) {
    const size_t colon = symbol.rfind("::");
    if (colon == std::string::npos) return {"", symbol};
    return {symbol.substr(0, colon), symbol.substr(colon + 2)};
}

size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    // row[j] is the distance from the first i characters of a to the first j of b; with i = 0 that
    // is j insertions.
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            // row[j] still holds the previous row's value, which the next column needs as its
            // diagonal.
            const size_t up = row[j];
            const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                              std::tolower(static_cast<unsigned char>(b[j - 1]));
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
            diagonal = up;
        }
    }
    return row[b.size()];
}

}  // namespace kvzc
