// SPDX-License-Identifier: MIT
// diagnostics.cpp - collecting and formatting the compiler's messages.
#include "diagnostics.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <tuple>

namespace kvzc {

// Keeps the messages of the passes in one capped list and turns them into text. Error and Warning
// append in the order of discovery, and FormatAll takes the sorted view, formats each message and
// adds the source excerpt when asked. The counters run on after the list is full, so HasErrors
// still answers rightly when an error could not be stored.
void Diagnostics::Error(SrcLoc loc, std::string message) {
    // One fault met from several places (a default key that many leaves
    // carry) is reported once.
    std::string seen = std::to_string(loc.file) + ":" + std::to_string(loc.line) + ":" +
                       std::to_string(loc.column) + ":" + message;
    // A repeated error leaves here before any counter moves, so it counts neither as an error nor
    // as an unlisted one.
    if (!errorsSeen_.insert(std::move(seen)).second) return;
    ++errorCount_;
    if (list_.size() >= kMaxDiagnostics) {
        ++unlistedErrors_;
        return;
    }
    list_.push_back({Severity::Error, loc, std::move(message)});
}

// Warnings are not checked for repeats and leave errorCount_ alone, but they take room in the same
// list as errors.
void Diagnostics::Warning(SrcLoc loc, std::string message) {
    if (list_.size() >= kMaxDiagnostics) {
        ++unlistedWarnings_;
        return;
    }
    list_.push_back({Severity::Warning, loc, std::move(message)});
}

std::string Diagnostics::Position(SrcLoc loc) const {
    // A default SrcLoc has file -1 and so prints as "kvzc".
    if (loc.file < 0 || !sources_ || loc.file >= static_cast<int>(sources_->size())) return "kvzc";
    return (*sources_)[static_cast<size_t>(loc.file)].name + ":" + std::to_string(loc.line) + ":" +
           std::to_string(loc.column);
}

std::string Diagnostics::Format(const Diagnostic& d) const {
    std::string out = Position(d.loc) + ": ";
    out += d.severity == Severity::Error ? "error: " : "warning: ";
    out += d.message;
    return out;
}

std::vector<const Diagnostic*> Diagnostics::Sorted() const {
    // In the order of the files and of the text, whichever pass found them;
    // messages without a position last.
    std::vector<const Diagnostic*> sorted;
    // The pointers lead into list_, so they hold only until the next Error or Warning, which may
    // move its elements.
    for (const Diagnostic& d : list_) sorted.push_back(&d);
    // The sort is stable, so messages at one position stay in the order in which they were
    // reported.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Diagnostic* a, const Diagnostic* b) {
        auto rank = [](const SrcLoc& l) {
            return std::make_tuple(l.file < 0 ? INT32_MAX : l.file, l.line, l.column);
        };
        return rank(a->loc) < rank(b->loc);
    });
    return sorted;
}

std::string Diagnostics::Excerpt(SrcLoc loc) const {
    if (loc.file < 0 || !sources_ || loc.file >= static_cast<int>(sources_->size()) || loc.line < 1)
        return "";
    const std::string& text = (*sources_)[static_cast<size_t>(loc.file)].text;
    size_t start = 0;
    for (int l = 1; l < loc.line; ++l) {
        start = text.find('\n', start);
        if (start == std::string::npos) return "";
        ++start;
    }
    return ExcerptAt(text, start, loc);
}

std::string Diagnostics::ExcerptAt(const std::string& text, size_t start, SrcLoc loc) {
    size_t end = text.find('\n', start);
    std::string line =
        text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The caret keeps the line's tabs so that it stands under the column.
    std::string caret;
    for (int c = 1; c < loc.column && static_cast<size_t>(c - 1) < line.size(); ++c)
        caret += line[static_cast<size_t>(c - 1)] == '\t' ? '\t' : ' ';
    const std::string number = std::to_string(loc.line);
    const std::string gutter(number.size() < 5 ? 5 - number.size() : 0, ' ');
    return gutter + number + " | " + line + "\n" + std::string(gutter.size() + number.size(), ' ') +
           " | " + caret + "^\n";
}

std::string Diagnostics::FormatAll(bool withSource) const {
    std::string out;
    // Where each line of a file starts, found once for all its messages, so
    // that the excerpts cost the size of the files, not that many times over.
    std::vector<std::vector<size_t>> lineStarts(sources_ ? sources_->size() : 0);
    for (const Diagnostic* d : Sorted()) {
        out += Format(*d) + "\n";
        if (!withSource) continue;
        const SrcLoc loc = d->loc;
        if (loc.file < 0 || loc.file >= static_cast<int>(lineStarts.size()) || loc.line < 1)
            continue;
        const std::string& text = (*sources_)[static_cast<size_t>(loc.file)].text;
        std::vector<size_t>& starts = lineStarts[static_cast<size_t>(loc.file)];
        if (starts.empty()) {
            starts.push_back(0);
            for (size_t i = text.find('\n'); i != std::string::npos; i = text.find('\n', i + 1))
                starts.push_back(i + 1);
        }
        if (static_cast<size_t>(loc.line) <= starts.size())
            out += ExcerptAt(text, starts[static_cast<size_t>(loc.line) - 1], loc);
    }
    if (unlistedErrors_ > 0 || unlistedWarnings_ > 0)
        out += "kvzc: " + std::to_string(unlistedErrors_) + " more errors and " +
               std::to_string(unlistedWarnings_) + " more warnings not shown\n";
    return out;
}

std::string Hex(uint64_t value, int digits) {
    char buf[32];
    // The digit count is a minimum width: 0x12 with 4 digits gives 0x0012, and longer values are
    // not cut.
    std::snprintf(buf, sizeof buf, "0x%0*llX", digits, static_cast<unsigned long long>(value));
    return buf;
}

std::string KeyName(uint32_t key) { return Hex(key, 4); }

}  // namespace kvzc
