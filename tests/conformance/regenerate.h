// SPDX-License-Identifier: MIT
// regenerate.h - the conformance vectors' expectations written anew from
// what the exports answer: after a deliberate change of the model, each
// vector's request is asked as the runner asks it and its result, size and
// answer fields are rewritten in place; every request field, comment, blank
// line, continuation and the order of the fields stay as they were, byte for
// byte.
#ifndef KVZ_TESTS_CONFORMANCE_REGENERATE_H
#define KVZ_TESTS_CONFORMANCE_REGENERATE_H

#include <ostream>
#include <string>
#include <vector>

#include "runner.h"
#include "vector_format.h"

namespace kvz::conformance {

struct Regeneration {
    std::string text;  // the file with the expectations the exports give
    size_t vectors = 0;
    // One line per vector rewritten: "file:line:column: db key 0x...: fields".
    std::vector<std::string> changes;
    // "file:line:column: what is wrong"; with any, text is the file as it was
    // and must not be written.
    std::vector<std::string> faults;
};

// Rewrites the expectation fields of every vector of one file's text:
// expect=, size=, the answer (text=, hex=, bytes=, i32=, kept in the form it
// is written in wherever that form still holds the answer, else hex=) and
// sizeword=kept.  A vector keeps what it checks: a size query stays a size
// query, a small buffer stays that buffer, a vector without an answer field
// gets none while it answers DB_OK.  The rewritten text is parsed again and
// every vector of it run: a vector that would not hold is a fault.
Regeneration RegenerateVectors(const std::string& text, const std::string& fileName,
                               const Exports& exports, World& world);

// The command: each path a .vec file or a folder of them.  Every file is
// regenerated first; a fault anywhere is reported and nothing is written.
// Otherwise the files that change are written in place (or, with
// checkOnly, named).  Returns the exit code: 0 done (or, checking, up to
// date), 1 faults (or, checking, a file out of date), 2 a path that is no
// vector file or folder.
int RegenerateFiles(const std::vector<std::string>& paths, bool checkOnly, const Exports& exports,
                    World& world, std::ostream& out, std::ostream& err);

}  // namespace kvz::conformance

#endif  // KVZ_TESTS_CONFORMANCE_REGENERATE_H
