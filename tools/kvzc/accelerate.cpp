// SPDX-License-Identifier: MIT
// accelerate.cpp - building the key index, the decision tables and the
// entry table.
#include "accelerate.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <map>
#include <optional>
#include <tuple>
#include <utility>

#include "engine/byte_order.h"
#include "engine/engine.h"
#include "engine/node_format.h"

namespace kvzc {

namespace {

using kvz::DbNode;

// ---- key index -------------------------------------------------------------------

uint32_t CeilLog2(uint64_t n) {
    uint32_t bits = 0;
    while ((uint64_t{1} << bits) < n) ++bits;
    return bits;
}

// Inserts the keys in RootIndex order with linear probing; returns the
// longest probe sequence any key needs.
uint32_t FillSlots(const std::vector<uint16_t>& keys, uint32_t bits, uint32_t multiplier,
                   std::vector<uint16_t>& slots) {
    slots.assign(size_t{1} << bits, 0);
    const uint32_t mask = (1u << bits) - 1;
    uint32_t longest = 0;
    for (size_t i = 0; i < keys.size(); ++i) {
        const uint32_t first = (uint32_t{keys[i]} * multiplier) >> (32 - bits);
        uint32_t probe = 0;
        while (slots[(first + probe) & mask] != 0) ++probe;
        slots[(first + probe) & mask] = static_cast<uint16_t>(i + 1);
        longest = std::max(longest, probe + 1);
    }
    return longest;
}

std::optional<Image::KeyIndex> BuildKeyIndex(const Image& im, const AccelerationLimits& limits) {
    const size_t n = im.rootKeys.size();
    if (n == 0 || n > 0xFFFE) return std::nullopt;
    const uint32_t smallest = std::max<uint32_t>(1, CeilLog2(2 * n));
    if (smallest > kvz::kMaxKeyIndexBits) return std::nullopt;
    const uint32_t largest = std::min<uint32_t>(smallest + 2, kvz::kMaxKeyIndexBits);
    std::optional<Image::KeyIndex> best;
    std::vector<uint16_t> slots;
    for (uint32_t bits = smallest; bits <= largest; ++bits) {
        uint64_t state = 0x2545F4914F6CDD1Dull;  // a fixed sequence: the output is reproducible
        for (uint32_t trial = 0; trial < limits.multiplierTrials; ++trial) {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            const uint32_t multiplier = static_cast<uint32_t>(state >> 32) | 1u;
            const uint32_t probes = FillSlots(im.rootKeys, bits, multiplier, slots);
            if (!best || probes < best->probeLimit) {
                best = Image::KeyIndex{slots, bits, multiplier, probes};
                if (probes == 1) return best;
            }
        }
    }
    return best;
}

// ---- entry table -------------------------------------------------------------------

// The record of the key at RootIndex position, its answer read out of the
// image without accelerators (plain) by the engine's own read: the answer
// itself when it fits a record, else the entry's stored leaf; the position
// and the held and decision table headers (of entryHeld and entryTables,
// when there are such tables) for every other entry.
kvz::EntryRecord EntryRecordOf(const Image& im, const kvz::DataImage* plain, size_t pos,
                               const std::vector<uint32_t>* entryHeld,
                               const std::vector<uint32_t>* entryTables) {
    kvz::EntryRecord r{};
    const uint16_t key = im.rootKeys[pos];
    r.key = key;
    r.form = kvz::EF_ENTRY;
    kvz::PutLittleEndian32(r.bytes, static_cast<uint32_t>(pos));
    kvz::PutLittleEndian32(r.bytes + 4, entryHeld != nullptr ? (*entryHeld)[pos] : 0);
    kvz::PutLittleEndian32(r.bytes + 8, entryTables != nullptr ? (*entryTables)[pos] : 0);
    const DbNode entry = im.nodes[im.rootNodes[pos]];
    if (!kvz::IsStoredLeafKind(kvz::NodeKindOf(entry)) || kvz::LeafKey(entry) != key) return r;
    const kvz::ValueRef ref{entry.head, entry.arg};
    const AccessContext none{};
    uint32_t size = 0;
    uint8_t bytes[kvz::kEntryAnswerBytes] = {};
    r = kvz::EntryRecord{};
    r.key = key;
    if (kvz::ReadValue(plain, &none, 0, nullptr, &size, &ref) == DB_MORE_DATA &&
        size <= kvz::kEntryAnswerBytes &&
        kvz::ReadValue(plain, &none, size, bytes, &size, &ref) == DB_OK) {
        r.form = kvz::EF_ANSWER;
        r.size = static_cast<uint8_t>(size);
        std::copy(bytes, bytes + size, r.bytes);
        return r;
    }
    r.form = kvz::EF_LEAF;
    kvz::PutLittleEndian32(r.bytes, entry.head);
    kvz::PutLittleEndian32(r.bytes + 4, entry.arg);
    return r;
}

// The entry table: at most 60 % of its slots filled, the keys placed by
// linear probing in RootIndex order, and of the multipliers tried the one
// whose keys' probes cross the fewest cache lines (four records to a line).
std::optional<Image::Entries> BuildEntryTable(const Image& im, const kvz::DataImage* plain,
                                              const std::vector<uint32_t>* entryHeld,
                                              const std::vector<uint32_t>* entryTables,
                                              const AccelerationLimits& limits) {
    const size_t n = im.rootKeys.size();
    if (n == 0 || n > 0x10000) return std::nullopt;
    const uint32_t bits = std::max<uint32_t>(1, CeilLog2((5 * uint64_t{n} + 2) / 3));
    if (bits > kvz::kMaxKeyIndexBits) return std::nullopt;
    constexpr uint32_t kRecordsPerLine = 64 / sizeof(kvz::EntryRecord);
    const uint32_t mask = (1u << bits) - 1;
    std::vector<uint8_t> taken;
    std::vector<uint32_t> place(n), bestPlace;
    uint64_t bestLines = UINT64_MAX;
    uint32_t bestMultiplier = 0, bestProbes = 0;
    uint64_t state = 0x9E3779B97F4A7C15ull;  // a fixed sequence: the output is reproducible
    for (uint32_t trial = 0; trial < limits.multiplierTrials && bestLines > n; ++trial) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const uint32_t multiplier = static_cast<uint32_t>(state >> 32) | 1u;
        taken.assign(size_t{1} << bits, 0);
        uint64_t lines = 0;
        uint32_t longest = 0;
        for (size_t i = 0; i < n; ++i) {
            const uint32_t first = (uint32_t{im.rootKeys[i]} * multiplier) >> (32 - bits);
            uint32_t probe = 0;
            while (taken[(first + probe) & mask] != 0) ++probe;
            taken[(first + probe) & mask] = 1;
            place[i] = (first + probe) & mask;
            lines += (uint64_t{first} + probe) / kRecordsPerLine - first / kRecordsPerLine + 1;
            longest = std::max(longest, probe + 1);
        }
        if (lines < bestLines || (lines == bestLines && longest < bestProbes)) {
            bestLines = lines;
            bestMultiplier = multiplier;
            bestProbes = longest;
            bestPlace = place;
        }
    }
    Image::Entries out;
    out.records.assign(size_t{1} << bits, kvz::EntryRecord{});
    for (size_t i = 0; i < n; ++i)
        out.records[bestPlace[i]] = EntryRecordOf(im, plain, i, entryHeld, entryTables);
    out.slotBits = bits;
    out.multiplier = bestMultiplier;
    out.probeLimit = bestProbes;
    return out;
}

// ---- decision tables -----------------------------------------------------------

constexpr uint32_t kSaturated = UINT32_MAX;

uint32_t SaturatingAdd(uint32_t a, uint32_t b) { return a > kSaturated - b ? kSaturated : a + b; }

// What the walk from a node can do, whatever key it looks for.
struct NodeFacts {
    bool known = false;
    bool numeric = false;         // only groups, filters, setting switches and leaves below
    uint32_t height = 0;          // nesting levels the walk may go down, the node included
    uint32_t visits = 0;          // most nodes one walk from here may visit
    uint32_t settingsNeeded = 0;  // 1 + the highest setting index read below, or 0
};

// The library's walk bounds (engine/engine.h, engine/evaluation.h): the
// entry node is at depth 1, each group child, filter child and case target
// one deeper, key 8's entry for a printer-data switch one deeper than the
// switch; a depth above kWalkDepth fails.  Every node evaluated counts one
// step, those of key 8's nested walks too; a step above kWalkSteps fails.
constexpr uint32_t kWalkDepth = kvz::kMaxEvaluationDepth;
constexpr uint32_t kWalkSteps = 1u << 16;

class TableBuilder {
  public:
    explicit TableBuilder(const Image& im)
        : im_(im),
          valueNameEntry_(ValueNameEntry(im)),
          inProgress_(im.nodes.size(), 0),
          facts_(im.nodes.size()),
          contains_(im.nodes.size(), -1),
          collected_(im.nodes.size(), 0) {}

    // The walk's facts for node at (the node must be in range).  The node
    // graph of a laid-out image is acyclic, but a printer-data switch below
    // key 8's entry makes key 8's walk enter itself again: a node met while
    // its own facts are being found has no bound.
    NodeFacts Facts(uint32_t at) {
        if (facts_[at].known) return facts_[at];
        if (inProgress_[at]) return NodeFacts{true, false, kSaturated, kSaturated, 0};
        inProgress_[at] = 1;
        NodeFacts out = FactsBelow(at);
        inProgress_[at] = 0;
        facts_[at] = out;
        return out;
    }

    NodeFacts FactsBelow(uint32_t at) {
        NodeFacts out;
        out.known = true;
        out.numeric = true;
        out.height = 1;
        uint32_t sumVisits = 0;  // children walked one after the other
        uint32_t maxVisits = 0;  // cases of which one is taken
        const DbNode n = im_.nodes[at];
        const uint32_t kind = kvz::NodeKindOf(n);
        auto below = [&](uint32_t c, bool walkedInTurn) {
            if (c >= im_.nodes.size()) {
                out.numeric = false;
                return;
            }
            const NodeFacts cf = Facts(c);
            out.numeric = out.numeric && cf.numeric;
            out.height = std::max(out.height, SaturatingAdd(cf.height, 1));
            out.settingsNeeded = std::max(out.settingsNeeded, cf.settingsNeeded);
            if (walkedInTurn)
                sumVisits = SaturatingAdd(sumVisits, cf.visits);
            else
                maxVisits = std::max(maxVisits, cf.visits);
        };
        if (kvz::IsLeafKind(kind)) {
            // answers or passes
        } else if (kvz::HasChildren(kind)) {
            for (uint32_t i = 0; i < kvz::ChildCount(n); ++i) {
                const uint32_t c = kvz::FirstNode(n) + i;
                if (kvz::ClassOf(kind) == kvz::NodeClass::FILTER && c < im_.nodes.size() &&
                    kvz::ClassOf(kvz::NodeKindOf(im_.nodes[c])) == kvz::NodeClass::GUARDED_GROUP)
                    out.settingsNeeded = std::max(out.settingsNeeded, kvz::SelectorIndex(n) + 1);
                below(c, true);
            }
        } else if (kind == kvz::NK_SWITCH_SETTING) {
            out.settingsNeeded = std::max(out.settingsNeeded, kvz::SelectorIndex(n) + 1);
            for (uint32_t i = 0; i < kvz::CaseCount(n); ++i) {
                const uint32_t c = kvz::FirstNode(n) + i;
                if (c >= im_.nodes.size() || !NumericCase(im_.nodes[c])) {
                    out.numeric = false;
                    continue;
                }
                below(kvz::FirstNode(im_.nodes[c]), false);
            }
        } else if (kvz::IsSwitchKind(kind)) {
            // No table walks the other switches; their height and visits
            // still bound the walk.  The masked switch's cases follow its
            // mask node; the printer-data switch first walks key 8 for its
            // value name.
            out.numeric = false;
            const kvz::CaseRun run =
                kvz::CaseRunOf(im_.nodes.data(), static_cast<uint32_t>(im_.nodes.size()), at);
            const uint32_t firstCase = run.valid ? run.first : UINT32_MAX;
            if (kvz::SelectorOf(kind) == kvz::SelectorSource::PRINTER_DATA &&
                valueNameEntry_ < im_.nodes.size()) {
                const NodeFacts kf = Facts(valueNameEntry_);
                out.height = std::max(out.height, SaturatingAdd(kf.height, 1));
                sumVisits = SaturatingAdd(sumVisits, kf.visits);
            }
            for (uint32_t i = 0; i < kvz::CaseCount(n); ++i) {
                const uint64_t c = uint64_t{firstCase} + i;
                if (c >= im_.nodes.size()) continue;
                const uint32_t target = kvz::FirstNode(im_.nodes[c]);
                if (target >= im_.nodes.size()) continue;
                const NodeFacts cf = Facts(target);
                out.height = std::max(out.height, SaturatingAdd(cf.height, 1));
                maxVisits = std::max(maxVisits, cf.visits);
            }
        } else {
            out.numeric = false;  // stray cases and masks
        }
        out.visits = SaturatingAdd(1, SaturatingAdd(sumVisits, maxVisits));
        return out;
    }

    // Key 8's entry node, or past the nodes when the image has none.
    static uint32_t ValueNameEntry(const Image& im) {
        for (size_t i = 0; i < im.rootKeys.size() && i < im.rootNodes.size(); ++i)
            if (im.rootKeys[i] == kvz::kValueNameKey) return im.rootNodes[i];
        return UINT32_MAX;
    }

    bool NumericCase(DbNode c) const {
        const uint32_t kind = kvz::NodeKindOf(c);
        if (kind == kvz::NK_CASE || kind == kvz::NK_DEFAULT_CASE) return true;
        if (kind != kvz::NK_RANGE_CASE) return false;
        return im_.int32Pool.size() >= 2 && c.arg <= im_.int32Pool.size() - 2;
    }

    // Whether the walk below node at can reach a leaf of key.
    bool Contains(uint32_t at, uint32_t key) {
        if (contains_[at] >= 0) return contains_[at] != 0;
        contains_[at] = 0;
        touched_.push_back(at);
        const DbNode n = im_.nodes[at];
        const uint32_t kind = kvz::NodeKindOf(n);
        bool found = false;
        if (kvz::IsLeafKind(kind)) {
            found = kvz::LeafKey(n) == key;
        } else if (kvz::IsSwitchKind(kind)) {
            const kvz::CaseRun run = RunOf(at);
            for (uint32_t i = 0; i < run.count && !found; ++i)
                found = Contains(kvz::FirstNode(im_.nodes[run.first + i]), key);
        } else if (kvz::HasChildren(kind)) {
            for (uint32_t i = 0; i < kvz::ChildCount(n) && !found; ++i)
                found = Contains(kvz::FirstNode(n) + i, key);
        }
        contains_[at] = found ? 1 : 0;
        return found;
    }

    void ForgetKey() {
        for (uint32_t at : touched_) {
            contains_[at] = -1;
            collected_[at] = 0;
        }
        touched_.clear();
    }

    // What the decisions that can change which leaf of key answers tell
    // apart: those of selectors below node at whose subtrees hold a leaf of
    // key (see KeyDecisions).
    void CollectBreaks(uint32_t at, uint32_t key, KeyDecisions& out) {
        if (!Contains(at, key) || collected_[at]) return;  // Contains has touched it
        collected_[at] = 1;
        const DbNode n = im_.nodes[at];
        const uint32_t kind = kvz::NodeKindOf(n);
        if (kvz::IsSwitchKind(kind)) {
            // Every case counts, the first one taken wins.
            std::vector<int64_t>* b = nullptr;
            std::vector<std::string>* labels = nullptr;
            switch (kind) {
                case kvz::NK_SWITCH_SETTING:
                    b = &out.settings[kvz::SelectorIndex(n)];
                    break;
                case kvz::NK_SWITCH_MASKED:
                    b = &out.masked[{kvz::SelectorIndex(n), im_.nodes[kvz::FirstNode(n)].arg}];
                    break;
                case kvz::NK_SWITCH_PRINTER_DATA:
                    b = &out.printerData[kvz::SelectorIndex(n)];
                    break;
                case kvz::NK_SWITCH_LOCALE:
                    b = &out.locale;
                    out.readsLocale = true;
                    break;
                default:
                    labels = &out.strings[kvz::SelectorIndex(n)];
                    break;
            }
            const kvz::CaseRun run = RunOf(at);
            for (uint32_t i = 0; i < run.count; ++i) {
                const DbNode c = im_.nodes[run.first + i];
                if (b != nullptr && kvz::NodeKindOf(c) == kvz::NK_CASE) {
                    b->push_back(kvz::ArgWhole(c));
                    b->push_back(int64_t{kvz::ArgWhole(c)} + 1);
                } else if (b != nullptr && kvz::NodeKindOf(c) == kvz::NK_RANGE_CASE) {
                    const int64_t low = im_.int32Pool[c.arg], high = im_.int32Pool[c.arg + 1];
                    if (low <= high) {
                        b->push_back(low);
                        b->push_back(high + 1);
                    }
                } else if (labels != nullptr && kvz::NodeKindOf(c) == kvz::NK_STRING_CASE) {
                    const DbNode label = im_.nodes[c.arg];
                    labels->emplace_back(reinterpret_cast<const char*>(im_.stringPool.data()) +
                                             kvz::PoolOffset(label),
                                         kvz::ElementCount(label));
                }
                CollectBreaks(kvz::FirstNode(c), key, out);
            }
        } else if (!kvz::IsLeafKind(kind)) {
            for (uint32_t i = 0; i < kvz::ChildCount(n); ++i) {
                const uint32_t c = kvz::FirstNode(n) + i;
                // A guarded group without a leaf of key passes, taken or not.
                if (kind == kvz::NK_SETTING_FILTER &&
                    kvz::NodeKindOf(im_.nodes[c]) == kvz::NK_GUARDED_GROUP && Contains(c, key)) {
                    std::vector<int64_t>& b = out.settings[kvz::SelectorIndex(n)];
                    b.push_back(kvz::GuardValue(im_.nodes[c]));
                    b.push_back(int64_t{kvz::GuardValue(im_.nodes[c])} + 1);
                }
                CollectBreaks(c, key, out);
            }
        }
    }

    kvz::CaseRun RunOf(uint32_t at) const {
        return kvz::CaseRunOf(im_.nodes.data(), static_cast<uint32_t>(im_.nodes.size()), at);
    }

  private:
    const Image& im_;
    const uint32_t valueNameEntry_;
    std::vector<uint8_t> inProgress_;
    std::vector<NodeFacts> facts_;
    std::vector<int8_t> contains_;
    std::vector<uint8_t> collected_;
    std::vector<uint32_t> touched_;
};

struct Dim {
    uint32_t setting;
    std::vector<int32_t> breaks;  // ascending
    bool searched = false;        // classified by binary search, not by a class map
};

// The representative of each class of a dimension: a value below the first
// breakpoint, then each breakpoint.  Class 0 is empty when the first
// breakpoint is INT32_MIN.
std::vector<std::optional<int32_t>> Representatives(const Dim& d) {
    std::vector<std::optional<int32_t>> reps;
    reps.push_back(d.breaks[0] == INT32_MIN ? std::nullopt
                                            : std::optional<int32_t>(d.breaks[0] - 1));
    for (int32_t b : d.breaks) reps.push_back(b);
    return reps;
}

// The held answers of the table just made for the key at RootIndex
// position, when every dimension has a class map and at least one cell's
// answer fits a cell: each cell the read-out of its leaf by the engine's
// own read (a stored leaf of up to kvz::kHeldBytes answer bytes), no leaf,
// or left to the decision table.
void HoldAnswers(const kvz::DataImage* plain, size_t pos, uint32_t settingsNeeded,
                 const std::vector<Dim>& dims, const std::vector<uint16_t>& cells,
                 const std::vector<DbNode>& leaves, Image::Held& held,
                 std::map<std::pair<std::vector<int32_t>, uint32_t>, uint32_t>& stepMaps,
                 uint32_t& budget) {
    for (const Dim& d : dims)
        if (d.searched) return;
    std::vector<kvz::HeldAnswer> answers;
    bool any = false;
    for (uint16_t cell : cells) {
        kvz::HeldAnswer a{};
        a.size = kvz::kHeldNoLeaf;
        if (cell != 0) {
            a.size = kvz::kHeldByLeaf;
            const DbNode leaf = leaves[cell - 1];
            const kvz::ValueRef ref{leaf.head, leaf.arg};
            const AccessContext none{};
            uint32_t size = 0;
            uint8_t bytes[kvz::kHeldBytes] = {};
            if (kvz::IsStoredLeafKind(kvz::NodeKindOf(leaf)) &&
                kvz::ReadValue(plain, &none, 0, nullptr, &size, &ref) == DB_MORE_DATA &&
                size <= kvz::kHeldBytes &&
                kvz::ReadValue(plain, &none, size, bytes, &size, &ref) == DB_OK) {
                a.size = static_cast<uint8_t>(size);
                std::copy(bytes, bytes + size, a.bytes);
                any = true;
            }
        }
        answers.push_back(a);
    }
    if (!any) return;
    // What the table adds: its cells, its records and the steps of the
    // dimensions whose steps are not there yet.
    std::vector<uint32_t> stride(dims.size(), 1);
    for (size_t d = dims.size(); d-- > 1;)
        stride[d - 1] = stride[d] * static_cast<uint32_t>(dims[d].breaks.size() + 1);
    uint64_t cost =
        answers.size() * sizeof(kvz::HeldAnswer) + (dims.size() + 1) * sizeof(kvz::DecisionRecord);
    for (size_t d = 0; d < dims.size(); ++d)
        if (!stepMaps.count(std::make_pair(dims[d].breaks, stride[d])))
            cost +=
                static_cast<uint64_t>(int64_t{dims[d].breaks.back()} - dims[d].breaks.front() + 2) *
                2;
    if (cost > budget) return;
    budget -= static_cast<uint32_t>(cost);
    const uint32_t header = static_cast<uint32_t>(held.records.size());
    held.records.push_back(kvz::DecisionRecord{{settingsNeeded, static_cast<uint32_t>(dims.size()),
                                                static_cast<uint32_t>(held.answers.size()),
                                                static_cast<uint32_t>(answers.size())}});
    for (size_t d = 0; d < dims.size(); ++d) {
        const std::vector<int32_t>& b = dims[d].breaks;
        const uint32_t span = static_cast<uint32_t>(int64_t{b.back()} - b.front());
        auto [it, added] = stepMaps.try_emplace(std::make_pair(b, stride[d]),
                                                static_cast<uint32_t>(held.steps.size()));
        if (added) {
            // Step 0: below the first breakpoint; step k + 1: the value
            // first + k; step span + 1: the last breakpoint and above.
            held.steps.push_back(0);
            for (int64_t v = b.front(); v < b.back(); ++v)
                held.steps.push_back(static_cast<uint16_t>(
                    (std::upper_bound(b.begin(), b.end(), v) - b.begin()) * stride[d]));
            held.steps.push_back(static_cast<uint16_t>(b.size() * stride[d]));
        }
        held.records.push_back(kvz::DecisionRecord{
            {dims[d].setting, static_cast<uint32_t>(b.front()), span + 1, it->second}});
    }
    held.answers.insert(held.answers.end(), answers.begin(), answers.end());
    held.entryHeld[pos] = header + 1;
}

}  // namespace

KeyDecisions CollectKeyDecisions(const Image& image,
                                 const std::vector<std::pair<uint32_t, uint32_t>>& walks) {
    KeyDecisions out;
    TableBuilder builder(image);
    for (const auto& [node, key] : walks) {
        if (node < image.nodes.size()) builder.CollectBreaks(node, key, out);
        builder.ForgetKey();
    }
    auto tidy = [](std::vector<int64_t>& b) {
        std::sort(b.begin(), b.end());
        b.erase(std::unique(b.begin(), b.end()), b.end());
    };
    for (auto& [setting, b] : out.settings) tidy(b);
    for (auto& [at, b] : out.masked) tidy(b);
    for (auto& [number, b] : out.printerData) tidy(b);
    tidy(out.locale);
    for (auto& [index, labels] : out.strings) {
        std::sort(labels.begin(), labels.end());
        labels.erase(std::unique(labels.begin(), labels.end()), labels.end());
    }
    return out;
}

std::string AccelerationText(const AccelerationReport& r) {
    std::string out = "key index: " + std::to_string(r.slotCount) + " slots, at most " +
                      std::to_string(r.probeLimit) + " probes\n";
    out += "decision tables: " + std::to_string(r.tabledKeys) + " keys, " + std::to_string(r.dims) +
           " dimensions, " + std::to_string(r.cells) + " cells, " + std::to_string(r.answers) +
           " answers\n";
    out += "held answers: " + std::to_string(r.heldKeys) + " keys, " +
           std::to_string(r.heldAnswers) + " cells; the accelerators " + std::to_string(r.bytes) +
           " bytes\n";
    if (r.entrySlots != 0)
        out += "entry table: " + std::to_string(r.entrySlots) + " records, at most " +
               std::to_string(r.entryProbeLimit) + " probes, " + std::to_string(r.entryAnswers) +
               " answers held\n";
    out +=
        "keys entering at a selector without a table: " + std::to_string(r.untabled.size()) + "\n";
    for (const auto& [key, why] : r.untabled) {
        char name[8];
        std::snprintf(name, sizeof name, "0x%04X", key);
        out += std::string("  ") + name + ": " + why + "\n";
    }
    return out;
}

std::vector<WalkOverrun> WalkOverruns(const Image& image) {
    std::vector<WalkOverrun> out;
    TableBuilder builder(image);
    for (size_t pos = 0; pos < image.rootKeys.size() && pos < image.rootNodes.size(); ++pos) {
        const uint32_t entry = image.rootNodes[pos];
        if (entry >= image.nodes.size()) continue;
        const NodeFacts facts = builder.Facts(entry);
        const uint16_t key = image.rootKeys[pos];
        if (facts.height > kWalkDepth)
            out.push_back({key, facts.height == kSaturated
                                    ? "its walk can enter key 0x0008's walk again without end"
                                    : "its walk can go " + std::to_string(facts.height) +
                                          " nodes deep; the library walks at most " +
                                          std::to_string(kWalkDepth)});
        else if (facts.visits > kWalkSteps)
            out.push_back(
                {key, "its walk can visit " +
                          (facts.visits == kSaturated ? std::string("more than 4294967294")
                                                      : std::to_string(facts.visits)) +
                          " nodes; the library visits at most " + std::to_string(kWalkSteps)});
    }
    return out;
}

uint64_t ReadPathBytes(const Image& image) {
    return (image.keyIndex ? image.keyIndex->slots.size() * sizeof(uint16_t) : 0) +
           image.rootKeys.size() * sizeof(uint16_t) + image.rootNodes.size() * sizeof(uint32_t) +
           image.nodes.size() * sizeof(DbNode) + image.int32Pool.size() * sizeof(int32_t) +
           image.int16Pool.size() * sizeof(uint16_t) + image.bytePool.size();
}

void StripAccelerators(Image& image) {
    image.keyIndex.reset();
    image.decisions.reset();
    image.held.reset();
    image.entries.reset();
}

AccelerationReport Accelerate(Image& image, const AccelerationLimits& limits) {
    StripAccelerators(image);
    AccelerationReport report;
    std::optional<Image::KeyIndex> keyIndex = BuildKeyIndex(image, limits);

    Image::Decisions dec;
    dec.entryTables.assign(image.rootKeys.size(), 0);
    Image::Held held;
    held.entryHeld.assign(image.rootKeys.size(), 0);
    std::map<std::pair<std::vector<int32_t>, uint32_t>, uint32_t> stepMaps;
    uint32_t heldBudget = limits.maxHeldBytes;
    std::optional<Image::Entries> entries;
    {
        const ImageView plain(image);  // no accelerators: the engine walks
        TableBuilder builder(image);
        std::map<std::vector<int32_t>, uint32_t> classMaps;       // breakpoints -> offset
        std::map<std::vector<int32_t>, uint32_t> searchedBreaks;  // breakpoints -> offset
        std::map<std::pair<uint32_t, uint32_t>, uint32_t> answerIndex;
        for (size_t pos = 0; pos < image.rootKeys.size(); ++pos) {
            const uint32_t key = image.rootKeys[pos];
            const uint32_t entry = image.rootNodes[pos];
            if (entry >= image.nodes.size() || kvz::IsLeafKind(kvz::NodeKindOf(image.nodes[entry])))
                continue;
            const NodeFacts facts = builder.Facts(entry);
            std::string why;
            if (!facts.numeric)
                why = "its walk can meet a printer-data, locale, string or masked switch";
            else if (facts.height > kWalkDepth)
                why = "its walk can go deeper than the nesting limit";
            else if (facts.visits > kWalkSteps)
                why = "its walk can visit more nodes than the walk's bound";
            bool ok = why.empty();
            std::vector<Dim> dims;
            uint64_t cellCount = 1;
            if (ok) {
                KeyDecisions found;
                builder.CollectBreaks(entry, key, found);
                for (auto& [setting, raw] : found.settings) {
                    std::sort(raw.begin(), raw.end());
                    raw.erase(std::unique(raw.begin(), raw.end()), raw.end());
                    Dim d{setting, {}, false};
                    for (int64_t b : raw)
                        if (b <= INT32_MAX) d.breaks.push_back(static_cast<int32_t>(b));
                    if (d.breaks.empty()) continue;
                    const int64_t span = int64_t{d.breaks.back()} - d.breaks.front();
                    // A class map where it is small and its classes fit a
                    // byte; a binary search over the breakpoints otherwise.
                    d.searched = d.breaks.size() + 1 > limits.maxClasses || span > limits.maxSpan;
                    if (ok && d.breaks.size() + 1 > 0xFFFF) {
                        ok = false;
                        why = "setting " + std::to_string(setting) + " has too many classes";
                    }
                    cellCount *= d.breaks.size() + 1;
                    if (ok && cellCount > limits.maxCellsPerKey) {
                        ok = false;
                        why = "its table would have more than " +
                              std::to_string(limits.maxCellsPerKey) + " cells";
                    }
                    dims.push_back(std::move(d));
                }
            }
            builder.ForgetKey();
            if (ok && dec.cells.size() + cellCount > limits.maxCells) {
                ok = false;
                why = "the tables' cell budget is spent";
            }

            // Every combination of classes, the first dimension slowest.
            std::vector<uint16_t> cells;
            if (ok) {
                std::vector<std::vector<std::optional<int32_t>>> reps;
                for (const Dim& d : dims) reps.push_back(Representatives(d));
                std::vector<int32_t> settings(facts.settingsNeeded, 0);
                const AccessContext context{nullptr,         0,      0, nullptr, settings.size(),
                                            settings.data(), nullptr};
                std::vector<size_t> at(dims.size(), 0);
                for (uint64_t c = 0; c < cellCount && ok; ++c) {
                    bool empty = false;
                    for (size_t d = 0; d < dims.size(); ++d) {
                        if (!reps[d][at[d]])
                            empty = true;
                        else
                            settings[dims[d].setting] = *reps[d][at[d]];
                    }
                    uint16_t cell = 0;
                    if (!empty) {
                        kvz::ValueRef ref{};
                        const int32_t result =
                            kvz::EvaluateNode(plain.get(), key, &context, image.nodes[entry], &ref);
                        if (result == DB_OK) {
                            auto [it, added] =
                                answerIndex.try_emplace(std::make_pair(ref.head, ref.arg),
                                                        static_cast<uint32_t>(dec.answers.size()));
                            if (added) dec.answers.push_back(DbNode{ref.head, ref.arg});
                            if (it->second + 1 > 0xFFFF) {
                                ok = false;
                                why = "the tables hold too many answers";
                            }
                            cell = static_cast<uint16_t>(it->second + 1);
                        } else if (result != DB_NOT_FOUND) {
                            ok = false;  // the table holds answers and passes only
                            why = "a walk ends in result " + std::to_string(result);
                        }
                    }
                    cells.push_back(cell);
                    for (size_t d = dims.size(); d-- > 0;) {
                        if (++at[d] < reps[d].size()) break;
                        at[d] = 0;
                    }
                }
            }
            if (!ok) {
                report.untabled.emplace_back(static_cast<uint16_t>(key), why);
                continue;
            }

            std::vector<std::tuple<uint32_t, bool, uint32_t>> run;  // setting, searched, offset
            for (const Dim& d : dims) {
                if (d.searched) {
                    auto [it, added] = searchedBreaks.try_emplace(
                        d.breaks, static_cast<uint32_t>(dec.breakpoints.size()));
                    if (added)
                        dec.breakpoints.insert(dec.breakpoints.end(), d.breaks.begin(),
                                               d.breaks.end());
                    run.emplace_back(d.setting, true, it->second);
                    continue;
                }
                auto [it, added] =
                    classMaps.try_emplace(d.breaks, static_cast<uint32_t>(dec.classMap.size()));
                if (added) {
                    // class(v) = the number of breakpoints <= v, for v from the
                    // first breakpoint up to (not including) the last.
                    for (int64_t v = d.breaks.front(); v < d.breaks.back(); ++v)
                        dec.classMap.push_back(static_cast<uint8_t>(
                            std::upper_bound(d.breaks.begin(), d.breaks.end(), v) -
                            d.breaks.begin()));
                }
                run.emplace_back(d.setting, false, it->second);
            }
            // The header record, then one record per dimension.
            const uint32_t header = static_cast<uint32_t>(dec.records.size());
            dec.records.push_back(kvz::MakeTableRecord(kvz::DecisionTable{
                facts.settingsNeeded, static_cast<uint32_t>(dims.size()),
                static_cast<uint32_t>(dec.cells.size()), static_cast<uint32_t>(cells.size())}));
            for (size_t d = 0; d < dims.size(); ++d)
                dec.records.push_back(kvz::MakeDimRecord(kvz::DecisionDim{
                    dims[d].setting, static_cast<uint32_t>(dims[d].breaks.size() + 1),
                    dims[d].breaks.front(),
                    dims[d].searched ? kvz::kSearchedDimension
                                     : static_cast<uint32_t>(int64_t{dims[d].breaks.back()} -
                                                             dims[d].breaks.front()),
                    std::get<2>(run[d])}));
            dec.cells.insert(dec.cells.end(), cells.begin(), cells.end());
            dec.entryTables[pos] = header + 1;
            HoldAnswers(plain.get(), pos, facts.settingsNeeded, dims, cells, dec.answers, held,
                        stepMaps, heldBudget);
            report.dims += static_cast<uint32_t>(dims.size());
            ++report.tabledKeys;
        }
        const uint64_t readBytes =
            ReadPathBytes(image) + (keyIndex ? keyIndex->slots.size() * sizeof(uint16_t) : 0);
        if (readBytes >= limits.entryTableMinReadBytes)
            entries = BuildEntryTable(image, plain.get(),
                                      held.records.empty() ? nullptr : &held.entryHeld,
                                      dec.records.empty() ? nullptr : &dec.entryTables, limits);
    }

    if (keyIndex) {
        report.slotCount = static_cast<uint32_t>(keyIndex->slots.size());
        report.probeLimit = keyIndex->probeLimit;
        report.bytes += report.slotCount * 2;
        image.keyIndex = std::move(keyIndex);
    }
    if (entries) {
        report.entrySlots = static_cast<uint32_t>(entries->records.size());
        report.entryProbeLimit = entries->probeLimit;
        for (const kvz::EntryRecord& r : entries->records)
            report.entryAnswers += r.form == kvz::EF_ANSWER;
        report.bytes += report.entrySlots * static_cast<uint32_t>(sizeof(kvz::EntryRecord));
        image.entries = std::move(entries);
    }
    if (!dec.records.empty()) {
        report.cells = static_cast<uint32_t>(dec.cells.size());
        report.answers = static_cast<uint32_t>(dec.answers.size());
        report.bytes += static_cast<uint32_t>(
            dec.entryTables.size() * 4 + dec.records.size() * sizeof(kvz::DecisionRecord) +
            dec.classMap.size() + dec.breakpoints.size() * 4 + dec.cells.size() * 2 +
            dec.answers.size() * sizeof(DbNode));
        image.decisions = std::move(dec);
        if (!held.records.empty()) {
            for (uint32_t h : held.entryHeld) report.heldKeys += h != 0;
            report.heldAnswers = static_cast<uint32_t>(held.answers.size());
            report.bytes += static_cast<uint32_t>(
                held.entryHeld.size() * 4 + held.records.size() * sizeof(kvz::DecisionRecord) +
                held.steps.size() * 2 + held.answers.size() * sizeof(kvz::HeldAnswer));
            image.held = std::move(held);
        }
    }
    return report;
}

}  // namespace kvzc
