// SPDX-License-Identifier: MIT
// diagnostics.h - positions in the description and the messages the compiler
// gives about them.
#ifndef KVZC_DIAGNOSTICS_H
#define KVZC_DIAGNOSTICS_H

#include <cstdint>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

namespace kvzc {

// One description file, already read into memory.
struct SourceFile {
    std::string name;  // as given on the command line or by a test
    std::string text;
};

// A position in one of the source files (1-based line and column).  file is
// an index into the list of sources; -1 means "no position".
struct SrcLoc {
    int file = -1;
    int line = 0;
    int column = 0;
};

enum class Severity { Warning, Error };

struct Diagnostic {
    Severity severity;
    SrcLoc loc;
    std::string message;
};

// The compiler keeps the first kMaxDiagnostics messages; of the rest it
// counts the errors and the warnings, and FormatAll ends with that count.
constexpr size_t kMaxDiagnostics = 1000;

class Diagnostics {
  public:
    explicit Diagnostics(const std::vector<SourceFile>* sources) : sources_(sources) {}

    void Error(SrcLoc loc, std::string message);
    void Warning(SrcLoc loc, std::string message);

    bool HasErrors() const { return errorCount_ > 0; }
    int ErrorCount() const { return errorCount_; }
    // The messages kept, at most kMaxDiagnostics.
    const std::vector<Diagnostic>& All() const { return list_; }
    // Errors and warnings beyond the ones kept.
    int UnlistedErrors() const { return unlistedErrors_; }
    int UnlistedWarnings() const { return unlistedWarnings_; }

    // "file:line:column" of a position.
    std::string Position(SrcLoc loc) const;
    // "file:line:column: error: message", one per line, in the order of
    // the files and their text.  With the source, each message is followed
    // by its line of the description and a caret under the column:
    //     bad.kvz:2:14: error: unexpected character '$'
    //         2 | key 0x0002 = $
    //           |              ^
    std::string Format(const Diagnostic& d) const;
    std::string FormatAll(bool withSource = false) const;
    // The messages kept, in that order.
    std::vector<const Diagnostic*> Sorted() const;
    // The line of the description at loc and a caret under its column;
    // empty without a position.
    std::string Excerpt(SrcLoc loc) const;
    // The source files, for positions in other forms (SARIF).
    const std::vector<SourceFile>* Sources() const { return sources_; }

  private:
    // The excerpt of loc, whose line starts at `start` in text.
    static std::string ExcerptAt(const std::string& text, size_t start, SrcLoc loc);

    const std::vector<SourceFile>* sources_;
    std::vector<Diagnostic> list_;
    std::unordered_set<std::string> errorsSeen_;  // position and message of every error
    int errorCount_ = 0;
    int unlistedErrors_ = 0;
    int unlistedWarnings_ = 0;
};

// A broken promise inside the compiler itself (never a fault of the
// description).  The emitter throws it when a field would not fit its bits.
class InternalError : public std::logic_error {
  public:
    using std::logic_error::logic_error;
};

// Formats a 16-bit key the way the description writes it: 0x0012.
std::string KeyName(uint32_t key);
// Hexadecimal with 0x and at least `digits` digits.
std::string Hex(uint64_t value, int digits = 1);

}  // namespace kvzc

#endif  // KVZC_DIAGNOSTICS_H
