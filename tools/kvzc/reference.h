// SPDX-License-Identifier: MIT
// reference.h - the model's reference page: every setting with its values
// and every key with its meaning, unit, answer layout, stored kinds and the
// settings its walk reads, from the declarations and the compiled image.
#ifndef KVZC_REFERENCE_H
#define KVZC_REFERENCE_H

#include <string>
#include <vector>

#include "image.h"
#include "names.h"

namespace kvzc {

// The page in Markdown.  files are the description files as given, shown
// relative to root.
std::string ReferencePage(const Image& image, const Declarations& declarations,
                          const std::vector<std::string>& files, const std::string& root);

}  // namespace kvzc

#endif  // KVZC_REFERENCE_H
