// SPDX-License-Identifier: MIT
// sarif.cpp - diagnostics as a SARIF 2.1.0 log.
#include "sarif.h"

#include <cctype>
#include <cstdio>
#include <sstream>

#include "text.h"

namespace kvzc {

namespace {

// Turns the collected diagnostics into one JSON document, written piece by piece into a string
// stream. SarifLog walks them in the order Sorted gives and emits one result for each; messages
// pass through Str for quoting, and file names first through Uri, so a path is percent-encoded
// before it is JSON-quoted. The counts of messages beyond the limit come last, with the
// invocation.
std::string Str(const std::string& text) { return JsonString(text); }

// A file name as a URI reference: relative to root where it lies below it,
// file:// for other absolute names; characters outside the unreserved set
// and '/' are percent-encoded.
std::string Uri(const std::string& file, const std::string& root) {
    const std::string path = RelativePath(file, root);
    std::string out = path.size() > 0 && path[0] == '/' ? "file://" : "";
    for (char c : path) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            out += c;
        } else {
            // Room for '%', two hex digits and the closing zero.
            char esc[4];
            std::snprintf(esc, sizeof esc, "%%%02X", u);
            out += esc;
        }
    }
    return out;
}

}  // namespace

std::string SarifLog(const Diagnostics& diags, const std::string& root) {
    std::ostringstream out;
    out << "{\n  \"$schema\": \"https://json.schemastore.org/sarif-2.1.0.json\",\n"
           "  \"version\": \"2.1.0\",\n  \"runs\": [{\n"
           "    \"tool\": {\"driver\": {\"name\": \"kvzc\", \"informationUri\": "
           "\"docs/description-language.md\"}},\n"
           "    \"results\": [";
    bool first = true;
    const std::vector<SourceFile>* sources = diags.Sources();
    for (const Diagnostic* d : diags.Sorted()) {
        // The comma goes before each result but the first, as JSON allows none after the last.
        out << (first ? "" : ",") << "\n      {\"level\": "
            << (d->severity == Severity::Error ? "\"error\"" : "\"warning\"")
            << ", \"message\": {\"text\": " << Str(d->message) << "}";
        // A diagnostic whose file index lies outside the source list still gives a result, only
        // without locations.
        if (sources != nullptr && d->loc.file >= 0 &&
            static_cast<size_t>(d->loc.file) < sources->size())
            out << ",\n       \"locations\": [{\"physicalLocation\": {\"artifactLocation\": "
                   "{\"uri\": "
                << Str(Uri((*sources)[static_cast<size_t>(d->loc.file)].name, root))
                << "}, \"region\": {\"startLine\": " << d->loc.line
                << ", \"startColumn\": " << d->loc.column << "}}}]";
        out << "}";
        first = false;
    }
    out << "\n    ],\n    \"invocations\": [{\"executionSuccessful\": "
        << (diags.HasErrors() ? "false" : "true");
    // Either count above zero brings the notification, which then names both, a zero included.
    if (diags.UnlistedErrors() > 0 || diags.UnlistedWarnings() > 0)
        out << ", \"toolExecutionNotifications\": [{\"level\": \"note\", \"message\": {\"text\": "
            << Str(std::to_string(diags.UnlistedErrors()) + " more errors and " +
                   std::to_string(diags.UnlistedWarnings()) + " more warnings not shown")
            << "}}]";
    out << "}]\n  }]\n}\n";
    return out.str();
}

}  // namespace kvzc
