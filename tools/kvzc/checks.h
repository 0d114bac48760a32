// SPDX-License-Identifier: MIT
// checks.h - faults of a description that the library would not notice but
// that make part of it dead or wrong: a guard that repeats an earlier one, a
// key given twice where only the first can answer, a setting beyond its data
// base's working copy, a value that its setting does not declare, a subtree
// that no context reaches.  Runs on the description once its names are
// applied.
#ifndef KVZC_CHECKS_H
#define KVZC_CHECKS_H

#include "ast.h"
#include "diagnostics.h"

namespace kvzc {

struct CheckOptions {
    // The rules a printer model keeps beyond those of a well-formed image:
    // no repeated guard, no dead leaf, settings within the working copies,
    // only declared values, every subtree reachable.  Descriptions of test
    // images that exercise how the library answers such images turn them
    // off (kvzc --test-image); every other check still holds.
    bool modelRules = true;
};

void CheckDescription(const Description& description, Diagnostics& diags,
                      const CheckOptions& options = {});

}  // namespace kvzc

#endif  // KVZC_CHECKS_H
