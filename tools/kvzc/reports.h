// SPDX-License-Identifier: MIT
// reports.h - what kvzc prints about an image: its figures (--stats), the
// settings each key can read (--needs), and the image written back as a
// description (--dump).
#ifndef KVZC_REPORTS_H
#define KVZC_REPORTS_H

#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "image.h"

namespace kvzc {

// Nodes by kind, pool sizes, keys per data base, distinct roots, keys that
// enter at a leaf, the deepest chain, shared BytePool offsets, the largest
// group, switch and leaf.
std::string StatsReport(const Image& image);

// For every key: the numeric settings, string settings and printer-data
// value-name numbers that its evaluation can read, and the least
// settingCount and stringCount a caller must supply; then, for each data
// base, whether its working-copy shape covers them.  `covered` is set to
// false when a shape falls short.
std::string NeedsReport(const Image& image, bool* covered = nullptr);

// What the evaluation of one key can read: the analysis behind NeedsReport.
struct KeyNeeds {
    uint32_t key;
    std::set<uint32_t> settings, strings, valueNames;
    // The least settingCount and stringCount that cover them.
    uint32_t SettingCount() const { return settings.empty() ? 0 : *settings.rbegin() + 1; }
    uint32_t StringCount() const { return strings.empty() ? 0 : *strings.rbegin() + 1; }
};
struct NeedsAnalysis {
    std::vector<KeyNeeds> keys;           // every RootIndex key, ascending
    std::vector<KeyNeeds> componentSets;  // each component set under its set key
};
NeedsAnalysis AnalyseNeeds(const Image& image);

// The image decompiled into the description language; compiling the result
// gives the same image.  Throws DumpError for an image that the language
// cannot express (one that kvzc did not produce).
std::string DumpDescription(const Image& image);

class DumpError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace kvzc

#endif  // KVZC_REPORTS_H
