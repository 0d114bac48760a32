// SPDX-License-Identifier: MIT
// accelerate.h - the key index, the decision tables and the entry table of
// an image.
//
// Both are derived from the laid-out image and change how fast the engine
// finds an answer, never which answer (engine/data_image.h gives their
// format).  The key index is a hash table over the RootIndex keys whose
// multiplier is searched for the fewest probes.  A decision table is made
// for a key whose walk, from its entry node, can only pass groups, setting
// filters, setting switches with equality, default and range cases, and
// leaves: the compiler runs the library's own walk once for every
// combination of the setting classes that the walk's decisions tell apart
// and records the leaf that answers, so the table can only give what the
// walk gives.  Where every dimension of a table has a class map, its cells
// also hold their answers (up to kvz::kHeldBytes bytes, the engine's own
// read-out of the leaf), so that a read needs neither the leaf nor its pool.
#ifndef KVZC_ACCELERATE_H
#define KVZC_ACCELERATE_H

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "image.h"

namespace kvzc {

// The entry table (engine/data_image.h) costs 16 bytes per slot, at most
// 60 % of them filled, and saves a read through the key index most of its
// work: the key slot, the RootIndex's two arrays, the entry node (one cache
// line each, of arrays that outgrow a core's caches as the image grows) and
// for an answer of up to 12 bytes its pool and its read-out.  It is made
// for an image whose key slots, RootIndex, node table and pools together
// hold at least this many bytes, twice a core's 32 KiB first-level data
// cache: the built-in image (about 48 KB) stays below it, so that the
// 32-bit DLL keeps within its 160,000 bytes (the table would add 8 KB) and
// the exports, which read the built-in image by their own path, keep their
// reads.
constexpr uint32_t kEntryTableMinReadBytes = 64 * 1024;

struct AccelerationLimits {
    uint32_t maxCellsPerKey = 4096;   // cells of one key's table
    uint32_t maxCells = 1u << 18;     // cells of all tables together
    uint32_t maxSpan = 4096;          // values one dimension's class map may cover
    uint32_t maxClasses = 255;        // classes of a mapped dimension (one byte each)
    uint32_t multiplierTrials = 256;  // key index multipliers tried per table size
    // Bytes of held answers (cells, new steps, records), given to the tables
    // in RootIndex order while they fit: the shipped 32-bit DLL has a budget
    // of 160,000 bytes.
    uint32_t maxHeldBytes = 4096;
    // The least size of the arrays a read goes through for which the entry
    // table is made (0: always).
    uint32_t entryTableMinReadBytes = kEntryTableMinReadBytes;
};

struct AccelerationReport {
    uint32_t slotCount = 0;
    uint32_t probeLimit = 0;
    uint32_t tabledKeys = 0;  // keys answered from a table
    uint32_t cells = 0;
    uint32_t dims = 0;
    uint32_t answers = 0;
    uint32_t heldKeys = 0;      // tabled keys whose cells hold answers
    uint32_t heldAnswers = 0;   // their cells, answers held or not
    uint32_t entrySlots = 0;    // the entry table's records, empty or not (0: no table)
    uint32_t entryAnswers = 0;  // keys whose record holds the answer itself
    uint32_t entryProbeLimit = 0;
    uint32_t bytes = 0;  // the accelerators' arrays
    // Keys whose entry is no leaf and that have no table, with the reason.
    std::vector<std::pair<uint16_t, std::string>> untabled;
};

// The report as text (kvzc --stats).
std::string AccelerationText(const AccelerationReport& report);

// A key whose walk the library cannot finish for some settings: the walk
// can nest deeper than the library's depth bound or visit more nodes than
// its step bound, and the library then answers DB_ERROR.  Both are counted
// for the worst case, every group child walked and the largest case taken.
struct WalkOverrun {
    uint16_t key;
    std::string why;
};

// The keys of a well-formed image (CheckImage accepts it) whose walks
// overrun, in RootIndex order.
std::vector<WalkOverrun> WalkOverruns(const Image& image);

// What the selectors on the walks to a key's leaves tell apart: only the
// selectors whose subtrees hold a leaf of the key, so that a choice between
// them can change which leaf answers (a group without one passes, taken or
// not).  A numeric decision is a list of breakpoints, ascending and
// distinct: b is one when b - 1 and b may be chosen apart (a case value v
// gives v and v + 1, a range low..high gives low and high + 1, a guard as a
// case).  The classes between them are what the decision tables are built
// from.
struct KeyDecisions {
    std::map<uint32_t, std::vector<int64_t>> settings;  // setting switches and filters
    // masked switches: (setting, mask) -> breakpoints of the setting ANDed with mask
    std::map<std::pair<uint32_t, uint32_t>, std::vector<int64_t>> masked;
    std::map<uint32_t, std::vector<std::string>> strings;  // string switches: their labels
    std::map<uint32_t, std::vector<int64_t>> printerData;  // by value-name number
    std::vector<int64_t> locale;                           // the country code
    bool readsLocale = false;
};

// The decisions of the walks (node, key): each the walk from node for the
// leaves of key.  The image must be well formed (CheckImage accepts it).
KeyDecisions CollectKeyDecisions(const Image& image,
                                 const std::vector<std::pair<uint32_t, uint32_t>>& walks);

// Replaces the image's accelerators by new ones built from the rest of it.
// The image must be well formed (CheckImage accepts it).
AccelerationReport Accelerate(Image& image, const AccelerationLimits& limits = {});

// The bytes of the arrays that a plain read of the image goes through
// without an entry table: its key slots, RootIndex, node table and pools.
uint64_t ReadPathBytes(const Image& image);

// Removes the accelerators.
void StripAccelerators(Image& image);

}  // namespace kvzc

#endif  // KVZC_ACCELERATE_H
