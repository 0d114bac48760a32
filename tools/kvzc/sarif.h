// SPDX-License-Identifier: MIT
// sarif.h - the compiler's diagnostics as a SARIF 2.1.0 log, the form that
// code-scanning tools and editors read.
#ifndef KVZC_SARIF_H
#define KVZC_SARIF_H

#include <string>

#include "diagnostics.h"

namespace kvzc {

// One run of the tool "kvzc": a result per diagnostic kept (level "error" or
// "warning", the message, and its file, line and column where it has one),
// and, when messages were left out beyond the limit, a notification with
// their count.  File names lose the prefix root; absolute names become
// file:// URIs.
std::string SarifLog(const Diagnostics& diags, const std::string& root);

}  // namespace kvzc

#endif  // KVZC_SARIF_H
