// SPDX-License-Identifier: MIT
// rules.h - the model's content rules, written beside the data they govern
// as 'check' declarations and checked on the compiled image with the
// library's own walk:
//
//   check paper_sizes lists every paper_size
//       the key's numbers are the setting's declared values, each once
//   check printable_paper_sizes lists the paper_size where printable_area answers, and
//         user_defined
//       the key lists exactly the values for which the other key answers
//       (the other settings 0), and the values named after 'and'
//   check quality_list lists the quality of print_modes
//       the print-mode rows that match a context of the settings the key
//       reads hold exactly the qualities the key lists there
//   check cross_list both ways: cross_direction = by_medium lists paper_size by media,
//                               cross_direction = by_paper_size lists media by paper_size
//       the two ways of the list name the same pairs
//
// A broken rule is an error at the leaf that breaks it where one does (the
// value that should not be listed, the pair one way lists and the other does
// not), else at the rule.
#ifndef KVZC_RULES_H
#define KVZC_RULES_H

#include "ast.h"
#include "diagnostics.h"
#include "image.h"

namespace kvzc {

void CheckRules(const Description& description, const Image& image, Diagnostics& diags);

}  // namespace kvzc

#endif  // KVZC_RULES_H
