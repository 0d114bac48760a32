// SPDX-License-Identifier: MIT
// reports.cpp - the --stats and --needs reports.
#include "reports.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "diagnostics.h"
#include "engine/node_format.h"
#include "keyspace.h"

namespace kvzc {

namespace {

using kvz::DbNode;

// Turns a compiled image into two plain-text reports: its size and shape, and the settings that an
// evaluation can read. Both go through one thin view of the flat node array, in which groups point
// at runs of child nodes and switches at runs of case nodes. The needs analysis walks the graph
// afresh for each root key and each component and collects the numbers it meets. The report then
// merges these per data base and compares the highest ones with that data base's shape. Nothing
// here changes the image.
constexpr uint32_t kLastKind = kvz::kLastNodeKind;

// Reads an image that CheckImage accepts; indexes are trusted.
struct View {
    // A reference, not a copy: the image must outlive the view and any walk that holds one.
    const Image& im;
    DbNode At(uint32_t i) const { return im.nodes[i]; }
    uint32_t Kind(uint32_t i) const { return kvz::NodeKindOf(im.nodes[i]); }
    // The case run of a switch: first index and count.
    std::pair<uint32_t, uint32_t> Cases(uint32_t i) const {
        const kvz::CaseRun run =
            kvz::CaseRunOf(im.nodes.data(), static_cast<uint32_t>(im.nodes.size()), i);
        return {run.first, run.count};
    }
    // A string case keeps the index of its string node in arg. By kind such a node looks like a
    // plain byte leaf, so collecting these indexes is how the figures tell the two apart.
    std::set<uint32_t> StringNodes() const {
        std::set<uint32_t> s;
        for (const DbNode& n : im.nodes)
            if (kvz::NodeKindOf(n) == kvz::NK_STRING_CASE) s.insert(n.arg);
        return s;
    }
};

// Text already as wide as the column comes back unchanged: nothing is cut off, but the columns
// after it shift.
std::string Pad(std::string s, size_t width) {
    if (s.size() < width) s.append(width - s.size(), ' ');
    return s;
}

}  // namespace

std::string StatsReport(const Image& im) {
    View v{im};
    std::ostringstream out;
    std::set<uint32_t> stringNodes = v.StringNodes();

    out << "Nodes: " << im.nodes.size() << "\n";
    std::vector<size_t> byKind(kLastKind + 1, 0);
    size_t stringNodeCount = 0;
    for (uint32_t i = 0; i < im.nodes.size(); ++i) {
        uint32_t k = v.Kind(i);
        // String nodes are counted apart, so that the NK_BYTES row shows answer leaves alone and
        // the line under it shows the rest.
        if (stringNodes.count(i)) {
            ++stringNodeCount;
        } else if (k <= kLastKind) {
            ++byKind[k];
        }
    }
    for (uint32_t k = 1; k <= kLastKind; ++k) {
        out << "  " << Pad(std::to_string(k), 3) << Pad(kvz::NodeKindName(k), 24) << byKind[k];
        out << (kvz::IsLeafKind(k) ? " leaves" : "") << "\n";
        if (k == kvz::NK_BYTES)
            out << "     " << Pad("NK_BYTES (string nodes)", 24) << stringNodeCount << "\n";
    }

    out << "Pools:\n"
        << "  Int32Pool   " << im.int32Pool.size() << " entries\n"
        << "  Int16Pool   " << im.int16Pool.size() << " entries\n"
        << "  BytePool    " << im.bytePool.size() << " bytes\n"
        << "  StringPool  " << im.stringPool.size() << " bytes\n";

    out << "RootIndex: " << im.rootKeys.size() << " keys";
    // The lowest and highest key are searched for, so the range is right whatever the order of
    // rootKeys. The test for empty is needed because there would be no element to dereference.
    if (!im.rootKeys.empty())
        out << ", " << KeyName(*std::min_element(im.rootKeys.begin(), im.rootKeys.end())) << " to "
            << KeyName(*std::max_element(im.rootKeys.begin(), im.rootKeys.end()));
    out << "\n";
    std::map<DataBase, size_t> perDb;
    for (uint16_t k : im.rootKeys) ++perDb[DataBaseOfKey(k)];
    for (DataBase db : {DataBase::Root, DataBase::Drv, DataBase::LM, DataBase::Mnt, DataBase::PA,
                        DataBase::SM, DataBase::Internal})
        out << "  " << Pad(DisplayName(db), 10) << perDb[db] << "\n";
    // Several keys may enter at the same node. The set counts nodes while the loop below counts
    // keys: three keys sharing one leaf give one distinct root and three entries at a leaf.
    std::set<uint32_t> roots(im.rootNodes.begin(), im.rootNodes.end());
    size_t atLeaf = 0;
    for (uint32_t r : im.rootNodes)
        if (r < im.nodes.size() && kvz::IsLeafKind(v.Kind(r))) ++atLeaf;
    out << "  distinct roots          " << roots.size() << "\n"
        << "  keys entering at a leaf " << atLeaf << "\n";

    // The deepest chain of nested evaluations from node 0: case and mask
    // nodes are not evaluated as nodes and do not count.
    std::vector<int> depth(im.nodes.size(), -1);
    // A leaf counts 1 and a parent one more than its deepest child: a group over a switch whose
    // case leads to a leaf gives 3. The depth is stored only when the children are done, so the
    // recursion relies on a graph without cycles.
    std::function<int(uint32_t)> deepest = [&](uint32_t i) -> int {
        if (depth[i] >= 0) return depth[i];
        uint32_t k = v.Kind(i);
        int best = 0;
        if (kvz::HasChildren(k)) {
            DbNode n = v.At(i);
            for (uint32_t c = 0; c < kvz::ChildCount(n); ++c)
                best = std::max(best, deepest(kvz::FirstNode(n) + c));
        } else if (kvz::IsSwitchKind(k)) {
            auto [first, count] = v.Cases(i);
            for (uint32_t c = 0; c < count; ++c)
                best = std::max(best, deepest(kvz::FirstNode(v.At(first + c))));
        }
        return depth[i] = best + 1;
    };
    out << "Deepest chain: " << (im.nodes.empty() ? 0 : deepest(0))
        << " nodes from node 0 (case and mask nodes not counted)\n";

    // BytePool offsets that more than one distinct leaf uses.
    std::map<uint32_t, std::set<std::pair<uint32_t, uint32_t>>> byOffset;
    size_t groupMax = 0, switchMax = 0, leafMax = 0;
    uint32_t leafMaxAt = 0;
    for (uint32_t i = 0; i < im.nodes.size(); ++i) {
        DbNode n = v.At(i);
        uint32_t k = v.Kind(i);
        if (stringNodes.count(i)) continue;
        if (k == kvz::NK_BYTES || k == kvz::NK_SBYTE || k == kvz::NK_UBYTE || k == kvz::NK_TEXT) {
            // Head and arg together tell leaves apart, so two nodes alike in both count as one
            // leaf. An empty leaf takes no bytes from the pool, and its offset says nothing about
            // sharing.
            if (kvz::ElementCount(n) > 0) byOffset[kvz::PoolOffset(n)].insert({n.head, n.arg});
        }
        if (kvz::HasChildren(k)) groupMax = std::max<size_t>(groupMax, kvz::ChildCount(n));
        if (kvz::IsSwitchKind(k)) switchMax = std::max<size_t>(switchMax, kvz::CaseCount(n));
        // The strict comparison keeps the first node when several leaves tie for the largest.
        if (kvz::IsStoredLeafKind(k) && kvz::ElementCount(n) > leafMax) {
            leafMax = kvz::ElementCount(n);
            leafMaxAt = i;
        }
    }
    size_t shared = 0;
    for (const auto& [offset, leaves] : byOffset)
        if (leaves.size() > 1) ++shared;
    out << "Shared BytePool offsets: " << shared << " (used by more than one leaf)\n";
    out << "Largest: group of " << groupMax << " children, switch of " << switchMax
        << " cases, leaf of " << leafMax << " elements";
    // With no elements in any stored leaf, leafMaxAt still has its initial 0 and names nothing, so
    // the node is left out.
    if (leafMax > 0)
        out << " (node " << leafMaxAt << ", " << kvz::NodeKindName(v.Kind(leafMaxAt)) << ")";
    out << "\n";

    out << "ItemListTable: ";
    if (im.itemLists)
        out << im.itemLists->listIds.size() << " lists, " << im.itemLists->itemIds.size()
            << " item positions\n";
    else
        out << "absent\n";
    out << "ComponentTable: ";
    if (im.components)
        out << im.components->setKeys.size() << " sets, " << im.components->componentNodes.size()
            << " component positions\n";
    else
        out << "absent\n";
    out << "PrintModeTable: ";
    if (im.printModes)
        out << im.printModes->selectors.size() << " selector rows, blocks "
            << im.printModes->blocks[0].size() << ", " << im.printModes->blocks[1].size() << ", "
            << im.printModes->blocks[2].size() << ", " << im.printModes->blocks[3].size() << "\n";
    else
        out << "absent\n";
    return out.str();
}

namespace {

// The numbers gathered by one or more walks. Settings are addressed by index, so the count needed
// is the highest number plus one: reading settings 2 and 7 needs 8 entries, and reading none needs
// 0.
struct Reads {
    std::set<uint32_t> settings, strings, names;
    void Add(const Reads& o) {
        settings.insert(o.settings.begin(), o.settings.end());
        strings.insert(o.strings.begin(), o.strings.end());
        names.insert(o.names.begin(), o.names.end());
    }
    uint32_t SettingCount() const { return settings.empty() ? 0 : *settings.rbegin() + 1; }
    uint32_t StringCount() const { return strings.empty() ? 0 : *strings.rbegin() + 1; }
};

// What the evaluation of one key can read, walking as the engine walks: a
// group stops at the first child that always answers, a switch reads its
// selector and can take any case up to its first default.
class NeedsWalk {
  public:
    // A walk belongs to one key, because whether a leaf answers depends on it. In stops_, -1 means
    // not worked out, 0 no and 1 yes.
    NeedsWalk(const Image& im, uint32_t key) : v_{im}, key_(key), stops_(im.nodes.size(), -1) {}

    // Adds to r what node i and the nodes under it can read. A node met a second time is skipped,
    // since its reads are already in r.
    void Walk(uint32_t i, Reads& r) {
        if (!visited_.insert(i).second) return;
        DbNode n = v_.At(i);
        uint32_t k = kvz::NodeKindOf(n);
        if (kvz::IsLeafKind(k)) {
            // A computed leaf reads settings only when it answers the key being asked for; a leaf
            // of another key adds nothing.
            if (k == kvz::NK_COMPUTED && kvz::LeafKey(n) == key_) {
                SettingList s = ComputedSettings(kvz::ComputedId(n));
                for (int j = 0; j < s.count; ++j) r.settings.insert(s.index[j]);
            }
            return;
        }
        if (kvz::HasChildren(k)) {
            for (uint32_t c = 0; c < kvz::ChildCount(n); ++c) {
                uint32_t child = kvz::FirstNode(n) + c;
                // A filter's setting decides whether a guarded child is entered. It is recorded
                // here, at the parent, and so is not lost when the child itself was visited
                // before.
                bool guarded = kvz::ClassOf(k) == kvz::NodeClass::FILTER &&
                               kvz::ClassOf(v_.Kind(child)) == kvz::NodeClass::GUARDED_GROUP;
                if (guarded) r.settings.insert(kvz::SelectorIndex(n));
                Walk(child, r);
                // Children after one that always answers are out of reach. A guarded child does
                // not end the loop even if its content always answers, because the filter may pass
                // it over.
                if (!guarded && Stops(child)) break;
            }
            return;
        }
        if (!kvz::IsSwitchKind(k)) return;
        auto [first, count] = v_.Cases(i);
        bool stringCaseSeen = false;
        for (uint32_t c = 0; c < count; ++c) {
            DbNode cs = v_.At(first + c);
            uint32_t ck = kvz::NodeKindOf(cs);
            if (ck == kvz::NK_STRING_CASE) stringCaseSeen = true;
            Walk(kvz::FirstNode(cs), r);
            // The default case takes whatever is left, so cases after it cannot be chosen and
            // their reads do not count.
            if (ck == kvz::NK_DEFAULT_CASE) break;
        }
        switch (kvz::SelectorOf(k)) {
            case kvz::SelectorSource::SETTING:
                r.settings.insert(kvz::SelectorIndex(n));
                break;
            case kvz::SelectorSource::STRING_SETTING:
                // A string setting counts as read only if a string case stands before or without a
                // default. A switch that starts with its default compares no string.
                if (stringCaseSeen) r.strings.insert(kvz::SelectorIndex(n));
                break;
            case kvz::SelectorSource::PRINTER_DATA:
                r.names.insert(kvz::SelectorIndex(n));
                break;
            default:
                break;
        }
    }

  private:
    // Whether evaluating node i always ends the walk (answers the key).
    bool Stops(uint32_t i) {
        if (stops_[i] >= 0) return stops_[i] != 0;
        // A provisional no, replaced below, so that meeting the node again while it is being
        // worked out ends the recursion.
        stops_[i] = 0;
        DbNode n = v_.At(i);
        uint32_t k = kvz::NodeKindOf(n);
        bool s = false;
        if (kvz::IsLeafKind(k)) {
            s = kvz::LeafKey(n) == key_;
        } else if (k == kvz::NK_GROUP || k == kvz::NK_GUARDED_GROUP) {
            for (uint32_t c = 0; c < kvz::ChildCount(n) && !s; ++c)
                s = Stops(kvz::FirstNode(n) + c);
        } else if (k == kvz::NK_SETTING_FILTER) {
            for (uint32_t c = 0; c < kvz::ChildCount(n) && !s; ++c) {
                uint32_t child = kvz::FirstNode(n) + c;
                s = v_.Kind(child) != kvz::NK_GUARDED_GROUP && Stops(child);
            }
        } else if (kvz::IsSwitchKind(k)) {
            // A switch is sure to answer only if it has a default and each case up to it answers.
            // With cases 1 and 2 and no default, the value 3 matches nothing and the walk goes on.
            auto [first, count] = v_.Cases(i);
            bool all = true, dflt = false;
            for (uint32_t c = 0; c < count && !dflt; ++c) {
                DbNode cs = v_.At(first + c);
                all = all && Stops(kvz::FirstNode(cs));
                dflt = kvz::NodeKindOf(cs) == kvz::NK_DEFAULT_CASE;
            }
            s = all && dflt;
        }
        stops_[i] = s ? 1 : 0;
        return s;
    }

    View v_;
    uint32_t key_;
    std::vector<int> stops_;
    std::set<uint32_t> visited_;
};

std::string List(const std::set<uint32_t>& s) {
    if (s.empty()) return "-";
    std::string out;
    for (uint32_t x : s) {
        if (!out.empty()) out += ',';
        out += std::to_string(x);
    }
    return out;
}

// Internal keys are held against the Drv shape, which is why that row is labelled "+int" in the
// report.
DataBase ShapeDataBase(uint32_t key) {
    DataBase db = DataBaseOfKey(key);
    return db == DataBase::Internal ? DataBase::Drv : db;
}

}  // namespace

NeedsAnalysis AnalyseNeeds(const Image& im) {
    NeedsAnalysis result;
    auto needs = [](uint32_t key, const Reads& r) {
        return KeyNeeds{key, r.settings, r.strings, r.names};
    };
    std::vector<std::pair<uint16_t, uint32_t>> roots;
    for (size_t i = 0; i < im.rootKeys.size(); ++i)
        roots.emplace_back(im.rootKeys[i], im.rootNodes[i]);
    // Sorting here gives rows in ascending key order without relying on the order of the
    // RootIndex.
    std::sort(roots.begin(), roots.end());
    for (const auto& [key, node] : roots) {
        Reads r;
        // A root outside the node array gives a row with no reads instead of an invalid access.
        if (node < im.nodes.size()) NeedsWalk(im, key).Walk(node, r);
        result.keys.push_back(needs(key, r));
    }
    if (im.components) {
        const Image::Components& t = *im.components;
        for (size_t s = 0; s < t.setKeys.size(); ++s) {
            Reads r;
            // Each component gets a walk of its own, because an answer in one does not keep the
            // next from being evaluated. The reads of all of them merge into the one row of the
            // set.
            for (uint32_t c = 0; c < t.componentCounts[s]; ++c) {
                uint32_t pos = t.componentStarts[s] + c;
                if (pos < t.componentNodes.size() && t.componentNodes[pos] < im.nodes.size())
                    NeedsWalk(im, kComponentKey).Walk(t.componentNodes[pos], r);
            }
            result.componentSets.push_back(needs(t.setKeys[s], r));
        }
    }
    return result;
}

std::string NeedsReport(const Image& im, bool* covered) {
    std::ostringstream out;
    std::map<DataBase, Reads> perDb;
    out << Pad("key", 8) << Pad("settings", 34) << Pad("strings", 10) << Pad("value names", 14)
        << Pad("settingCount", 14) << "stringCount\n";
    auto row = [&](const KeyNeeds& k) {
        // Each list is padded to one less than its column and followed by a space, so an overlong
        // list still stays apart from the next column.
        out << Pad(KeyName(k.key), 8) << Pad(List(k.settings), 33) << " " << Pad(List(k.strings), 9)
            << " " << Pad(List(k.valueNames), 13) << " "
            << Pad(std::to_string(k.SettingCount()), 13) << " " << k.StringCount() << "\n";
    };
    auto reads = [](const KeyNeeds& k) { return Reads{k.settings, k.strings, k.valueNames}; };
    const NeedsAnalysis analysis = AnalyseNeeds(im);
    for (const KeyNeeds& k : analysis.keys) {
        // Key 0x5008 is evaluated component by component (below), never
        // from node 0; its walk from node 0 is shown but not held against
        // a shape.
        row(k);
        if (k.key != kComponentKey) perDb[ShapeDataBase(k.key)].Add(reads(k));
    }
    if (im.components) {
        out << "\nComponent sets (each component evaluated for key 0x5008):\n";
        for (const KeyNeeds& k : analysis.componentSets) {
            row(k);
            perDb[DataBase::Drv].Add(reads(k));
        }
    }
    out << "\n"
        << Pad("data base", 11) << Pad("needs settings/strings", 24) << Pad("shape", 10)
        << "covered\n";
    bool all = true;
    for (DataBase db :
         {DataBase::Root, DataBase::Drv, DataBase::LM, DataBase::Mnt, DataBase::PA, DataBase::SM}) {
        // A data base without keys gets an empty entry here, needs 0/0 and so counts as covered.
        const Reads& r = perDb[db];
        Shape shape = ShapeOf(db);
        // Reading settings 0 and 12 needs a count of 13, so a shape of 13 settings covers it and
        // one of 12 does not.
        bool ok = r.SettingCount() <= shape.settingCount && r.StringCount() <= shape.stringCount;
        all = all && ok;
        out << Pad(std::string(DisplayName(db)) + (db == DataBase::Drv ? "+int" : ""), 11)
            << Pad(std::to_string(r.SettingCount()) + "/" + std::to_string(r.StringCount()), 24)
            << Pad(std::to_string(shape.settingCount) + "/" + std::to_string(shape.stringCount), 10)
            << (ok ? "yes" : "NO") << "\n";
    }
    // Written on success as well as on failure, so the caller need not initialise it; null means
    // that the caller does not want it.
    if (covered) *covered = all;
    return out.str();
}

}  // namespace kvzc
