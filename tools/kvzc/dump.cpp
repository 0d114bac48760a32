// SPDX-License-Identifier: MIT
// dump.cpp - decompiles an image into the description language.
//
// The decompiler writes each top-level tree of node 0 in order, with the keys
// whose RootIndex entry names it; a subtree that several places name becomes
// a shared subtree; a component node gets a label.  Compiling the result
// interns identical subtrees again, so it lays out into the same image.
#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

#include "diagnostics.h"
#include "engine/byte_order.h"
#include "engine/node_format.h"
#include "keyspace.h"
#include "layout.h"
#include "reports.h"

namespace kvzc {

namespace {

using kvz::DbNode;

// Turns a checked image back into description text. Run files the root keys under their top-level
// trees, finds which subtrees need a shared definition, then writes the trees, the definitions and
// the side tables. Node recurses through the structure and hands values to Leaf, while CommonKey
// picks the key that leaves may leave out. Labels already written and the data base in effect are
// carried from one declaration to the next, so the order of writing matters. Image shapes that the
// writer does not handle end in a DumpError.
std::string Escape(const std::vector<uint8_t>& bytes) {
    std::string s = "\"";
    for (uint8_t b : bytes) {
        switch (b) {
            case '"':
                s += "\\\"";
                break;
            case '\\':
                s += "\\\\";
                break;
            case '\n':
                s += "\\n";
                break;
            case '\t':
                s += "\\t";
                break;
            case '\r':
                s += "\\r";
                break;
            default:
                if (b >= 0x20 && b < 0x7F) {
                    s += static_cast<char>(b);
                } else {
                    // Hex gives "0x01" for byte 1; dropping the first two characters leaves the
                    // two digits after \x.
                    s += "\\x" + Hex(b, 2).substr(2);
                }
        }
    }
    return s + "\"";
}

// Quote and backslash are excluded, so a quoted piece inside <...> needs no escapes.
bool Printable(uint8_t b) { return b >= 0x20 && b < 0x7F && b != '"' && b != '\\'; }

// <...>: runs of three or more printable characters as quoted pieces, the
// rest as hexadecimal.
std::string ByteString(const std::vector<uint8_t>& bytes) {
    std::string s = "<";
    size_t i = 0;
    bool first = true;
    while (i < bytes.size()) {
        size_t j = i;
        while (j < bytes.size() && Printable(bytes[j])) ++j;
        if (!first) s += " ";
        first = false;
        // "ABC" is quoted, while "AB" on its own is written as 41 42.
        if (j - i >= 3) {
            s += Escape(std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(i),
                                             bytes.begin() + static_cast<std::ptrdiff_t>(j)));
            i = j;
            continue;
        }
        // Hex up to the next printable run of three.
        std::string hex;
        // The run at i is shorter than three on entry, so the first round consumes at least one
        // byte and the outer loop moves on.
        while (i < bytes.size()) {
            size_t k = i;
            while (k < bytes.size() && Printable(bytes[k])) ++k;
            if (k - i >= 3) break;
            if (!hex.empty()) hex += ' ';
            hex += Hex(bytes[i], 2).substr(2);
            ++i;
        }
        s += hex;
    }
    return s + ">";
}

// A node is identified by its content and not by its slot: two slots that hold the same word give
// the same key and count as one subtree.
uint64_t WordKey(DbNode n) { return (uint64_t{n.head} << 32) | n.arg; }

// Good for one Run: the use counts, the labels written and the current data base build up in the
// members and are not reset.
class Dumper {
  public:
    explicit Dumper(const Image& im) : im_(im) {}

    std::string Run() {
        // The image is checked first because the code below indexes nodes and pools directly,
        // without range checks of its own.
        std::string fault = CheckImage(im_);
        if (!fault.empty()) throw DumpError("the image is damaged: " + fault);
        if (im_.nodes.empty() || Kind(0) != kvz::NK_GROUP) throw DumpError("node 0 is not a group");
        // The top-level trees fill slots r0_ to r0_ + topCount_ - 1. CountUses and the writing
        // loop rely on both members.
        r0_ = kvz::FirstNode(im_.nodes[0]);
        topCount_ = kvz::ChildCount(im_.nodes[0]);
        std::vector<std::vector<uint32_t>> topKeys(topCount_);
        for (size_t i = 0; i < im_.rootKeys.size(); ++i) {
            uint32_t key = im_.rootKeys[i], node = im_.rootNodes[i];
            // This key enters at the group itself and not at one tree, so it gets no declaration
            // of its own.
            if (node == 0 && key == kComponentKey) continue;
            if (key == kComponentKey) throw DumpError("key 0x5008 does not enter at node 0");
            // With r0_ 5 and three trees, nodes 5 to 7 pass and land in topKeys 0 to 2.
            if (topCount_ == 0 || node < r0_ || node >= r0_ + topCount_)
                throw DumpError("the root of key " + KeyName(key) + " is not a top-level tree");
            topKeys[node - r0_].push_back(key);
        }
        // The text groups keys by tree, so an unsorted RootIndex order would be lost in it; such
        // an image is refused.
        if (!std::is_sorted(im_.rootKeys.begin(), im_.rootKeys.end()))
            throw DumpError("the RootIndex keys do not ascend");
        // This must come before the component loops, which ask for the shared words and the
        // reached slots that it collects.
        CountUses();
        // A component node that no tree reaches would not be written anywhere, and its
        // component_set could not name it. It gets a shared definition instead.
        if (im_.components)
            for (uint32_t n : im_.components->componentNodes)
                if (!Shared(n) && !reached_.count(n))
                    sharedDefs_.insert({WordKey(im_.nodes[n]), n});
        // A second pass is needed because the loop above may still add definitions, and a word
        // defined there may also sit in a component slot seen earlier. Shared components are named
        // by their definition, the others by a label.
        if (im_.components)
            for (uint32_t n : im_.components->componentNodes)
                if (!Shared(n)) labels_.insert(n);

        std::ostringstream out;
        out << "# Decompiled data image: " << im_.nodes.size() << " nodes, " << im_.rootKeys.size()
            << " keys.\n";
        for (uint32_t t = 0; t < topCount_; ++t) {
            uint32_t slot = r0_ + t;
            const std::vector<uint32_t>& keys = topKeys[t];
            // A single key is the default that its leaves leave out. With no key or several, the
            // most frequent leaf key is used, or -1 for none.
            int64_t dflt = keys.size() == 1 ? keys[0] : CommonKey(slot);
            std::string body = Node(slot, dflt, 0);
            Database(out, keys, slot, dflt);
            out << "\n";
            if (keys.size() == 1) {
                out << "key " << KeyName(keys[0]);
            } else if (keys.empty()) {
                out << "tree";
            } else {
                out << "keys ";
                for (size_t i = 0; i < keys.size(); ++i) out << (i ? ", " : "") << KeyName(keys[i]);
            }
            // The reader of the text cannot tell the omitted key from the heading unless there is
            // exactly one key, so it is spelled out here.
            if (keys.size() != 1 && dflt >= 0)
                out << " answers " << KeyName(static_cast<uint32_t>(dflt));
            out << " = " << body << "\n";
        }
        // Definitions follow the trees that refer to them, in the order of their words and not of
        // their slots.
        for (const auto& [word, slot] : sharedDefs_) {
            int64_t dflt = CommonKey(slot);
            // The last argument makes Node write the body; without it the definition would be just
            // a reference to itself.
            std::string body = Node(slot, dflt, 0, true);
            Database(out, {}, slot, dflt);
            out << "\nshared " << Name(slot);
            if (dflt >= 0) out << " answers " << KeyName(static_cast<uint32_t>(dflt));
            out << " = " << body << "\n";
        }
        SideTables(out);
        return out.str();
    }

  private:
    uint32_t Kind(uint32_t i) const { return kvz::NodeKindOf(im_.nodes[i]); }

    // Slots that the trees reach and how often each distinct word is named.
    void CountUses() {
        std::vector<uint32_t> stack;
        // Counts every mention, also of a slot that was already visited; the visit itself is
        // decided when the slot is popped.
        auto use = [&](uint32_t i) {
            ++uses_[WordKey(im_.nodes[i])];
            if (!firstSlot_.count(WordKey(im_.nodes[i]))) firstSlot_[WordKey(im_.nodes[i])] = i;
            stack.push_back(i);
        };
        for (uint32_t t = 0; t < topCount_; ++t) use(r0_ + t);
        while (!stack.empty()) {
            uint32_t i = stack.back();
            stack.pop_back();
            // Each slot is expanded once, so a count is the number of places that name a word and
            // not the number of paths to it. Two slots with the same word are both expanded, which
            // counts their common children twice.
            if (!reached_.insert(i).second) continue;
            Successors(i, use);
        }
        for (const auto& [word, count] : uses_) {
            uint32_t slot = firstSlot_[word];
            uint32_t k = Kind(slot);
            // Leaves and guarded groups are written out at each place instead. A guarded group may
            // stand only directly in a filter, so it cannot be a definition.
            if (count >= 2 && !kvz::IsLeafKind(k) && k != kvz::NK_GUARDED_GROUP)
                sharedDefs_.insert({word, slot});
        }
    }
    template <typename F>
    void Successors(uint32_t i, F&& f) const {
        // Passes on the nodes evaluated next: the children of a group or filter, or the targets of
        // a switch's cases. The case nodes themselves are skipped, and a leaf passes nothing.
        DbNode n = im_.nodes[i];
        uint32_t k = kvz::NodeKindOf(n);
        if (kvz::HasChildren(k)) {
            for (uint32_t c = 0; c < kvz::ChildCount(n); ++c) f(kvz::FirstNode(n) + c);
        } else if (kvz::IsSwitchKind(k)) {
            for (uint32_t c : CaseSlots(i)) f(kvz::FirstNode(im_.nodes[c]));
        }
    }
    std::vector<uint32_t> CaseSlots(uint32_t i) const {
        // The run is asked for because the cases need not begin at FirstNode: a masked switch
        // keeps its mask there.
        const kvz::CaseRun run =
            kvz::CaseRunOf(im_.nodes.data(), static_cast<uint32_t>(im_.nodes.size()), i);
        std::vector<uint32_t> out;
        for (uint32_t c = 0; c < run.count; ++c) out.push_back(run.first + c);
        return out;
    }
    // The test is by word, so it holds for any slot with the content of a definition, not just for
    // the slot recorded in it.
    bool Shared(uint32_t slot) const {
        auto it = sharedDefs_.find(WordKey(im_.nodes[slot]));
        return it != sharedDefs_.end();
    }
    std::string Name(uint32_t slot) const {
        // Call this only when Shared(slot) holds, since the iterator is used unchecked. Every slot
        // with the same word gets one name: a definition taken from slot 12 is n12 everywhere.
        auto it = sharedDefs_.find(WordKey(im_.nodes[slot]));
        return std::string("n").append(std::to_string(it->second));
    }

    // Leaves written inline under a slot (not through a shared name).
    template <typename F>
    void InlineLeaves(uint32_t slot, F&& f, bool isDef) const {
        // Leaves behind a shared name belong to that definition, which has its own default key.
        // isDef lifts the stop for the starting node alone.
        if (!isDef && Shared(slot)) return;
        uint32_t k = Kind(slot);
        if (kvz::IsLeafKind(k)) {
            f(kvz::LeafKey(im_.nodes[slot]));
            return;
        }
        Successors(slot, [&](uint32_t c) { InlineLeaves(c, f, false); });
    }
    // Finds the key that most inline leaves carry. The map ascends and the comparison is strict,
    // so a tie goes to the smaller key: two leaves each of 0x0002 and 0x0007 give 0x0002.
    int64_t CommonKey(uint32_t slot) const {
        std::map<uint32_t, int> count;
        InlineLeaves(
            slot, [&](uint32_t key) { ++count[key]; }, true);
        int64_t best = -1;
        int bestCount = 0;
        for (const auto& [key, c] : count)
            if (c > bestCount) {
                best = key;
                bestCount = c;
            }
        // A key that occurs once saves nothing as a default, so it gives -1.
        return bestCount >= 2 ? best : -1;
    }

    // Writes a 'database' line where the declaration's keys need another
    // data base than the one in effect.  Drv trees may hold internal keys,
    // so a Drv data base in effect also serves internal keys.
    void Database(std::ostringstream& out, const std::vector<uint32_t>& rootKeys, uint32_t slot,
                  int64_t dflt) {
        std::set<DataBase> dbs;
        for (uint32_t k : rootKeys) dbs.insert(DataBaseOfKey(k));
        InlineLeaves(
            slot, [&](uint32_t key) { dbs.insert(DataBaseOfKey(key)); }, true);
        if (dflt >= 0) dbs.insert(DataBaseOfKey(static_cast<uint32_t>(dflt)));
        if (dbs.count(DataBase::None))
            throw DumpError("a leaf carries a key outside every data base");
        // Drv together with Internal shrinks to Drv here and passes the check for a single data
        // base.
        if (dbs.count(DataBase::Drv)) dbs.erase(DataBase::Internal);
        if (dbs.size() > 1)
            throw DumpError("node " + std::to_string(slot) + " holds keys of several data bases");
        // A declaration without keys keeps the data base in effect, or takes Root when none has
        // been written yet.
        DataBase db = dbs.empty() ? (db_ == DataBase::None ? DataBase::Root : db_) : *dbs.begin();
        // Internal keys after a Drv line need no new line; after any other data base they do.
        if (db == DataBase::Internal && db_ == DataBase::Drv) db = DataBase::Drv;
        if (db != db_) out << "\ndatabase " << WrittenName(db) << "\n";
        db_ = db;
    }

    // A component node's label, written where the node is written first
    // (a leaf or guarded group may be written at several places).
    std::string Label(uint32_t slot) {
        // The insert marks the label as written, so call this only where the result goes into the
        // text. A second call for the slot gives an empty string.
        if (!labels_.count(slot) || !labelled_.insert(slot).second) return std::string();
        return std::string("c").append(std::to_string(slot)).append(": ");
    }

    static std::string Indent(int depth) {
        return std::string(static_cast<size_t>(depth) * 4, ' ');
    }

    // Returns the text of a node without leading indentation or a final newline. depth is the
    // level of the line it starts on, and dflt is the key that leaves below may omit.
    std::string Node(uint32_t slot, int64_t dflt, int depth, bool isDef = false) {
        if (!isDef && Shared(slot)) return "@" + Name(slot);
        std::string label = Label(slot);
        DbNode n = im_.nodes[slot];
        uint32_t k = kvz::NodeKindOf(n);
        if (kvz::IsLeafKind(k)) {
            // A dflt of -1 equals no key, so each leaf then writes its own.
            std::string key = kvz::LeafKey(n) == dflt ? "" : KeyName(kvz::LeafKey(n)) + " = ";
            return label + key + Leaf(n, depth);
        }
        std::string s;
        std::string in = Indent(depth + 1);
        if (kvz::HasChildren(k)) {
            // The filter branch below writes guarded groups itself, so one that arrives here
            // stands in some other place.
            if (kvz::ClassOf(k) == kvz::NodeClass::GUARDED_GROUP)
                throw DumpError("node " + std::to_string(slot) +
                                ": a guarded group outside a filter");
            s = kvz::ClassOf(k) == kvz::NodeClass::GROUP
                    ? std::string(kvz::NodeKindKeyword(k)) + " {"
                    : std::string(kvz::NodeKindKeyword(k)) + " setting " +
                          std::to_string(kvz::SelectorIndex(n)) + " {";
            for (uint32_t c = 0; c < kvz::ChildCount(n); ++c) {
                uint32_t child = kvz::FirstNode(n) + c;
                // Guarded groups are written here and not through Node, which would throw. Their
                // children therefore sit two levels deeper than the filter.
                if (k == kvz::NK_SETTING_FILTER && Kind(child) == kvz::NK_GUARDED_GROUP) {
                    DbNode g = im_.nodes[child];
                    s += "\n" + in + Label(child) + kvz::NodeKindKeyword(kvz::NK_GUARDED_GROUP) +
                         " " + std::to_string(kvz::GuardValue(g)) + " {";
                    for (uint32_t gc = 0; gc < kvz::ChildCount(g); ++gc)
                        s += "\n" + Indent(depth + 2) +
                             Node(kvz::FirstNode(g) + gc, dflt, depth + 2);
                    // The line break is added only when there are children, so an empty group
                    // closes on its own line as {}.
                    s += (kvz::ChildCount(g) ? "\n" + in : std::string()) + "}";
                } else {
                    s += "\n" + in + Node(child, dflt, depth + 1);
                }
            }
            return label + s + (kvz::ChildCount(n) ? "\n" + Indent(depth) : std::string()) + "}";
        }
        // Leaves and nodes with children have returned by now. Anything but a switch, such as a
        // case node, cannot be evaluated.
        if (!kvz::IsSwitchKind(k))
            throw DumpError("node " + std::to_string(slot) + " of kind " + std::to_string(k) +
                            " stands where a node is evaluated");
        uint32_t sel = kvz::SelectorIndex(n);
        // 'switch' and the selector's word; a masked switch is a setting
        // switch with its mask.
        const bool masked = kvz::KindInfo(k).operand == kvz::OperandRole::MASK_NODE;
        s = std::string("switch ") +
            kvz::NodeKindKeyword(masked ? uint32_t{kvz::NK_SWITCH_SETTING} : k);
        // A locale switch has no setting to number.
        if (kvz::SelectorOf(k) != kvz::SelectorSource::LOCALE) s += " " + std::to_string(sel);
        // The mask is the argument of the first node under the switch.
        if (masked)
            s += std::string(" ") + kvz::NodeKindKeyword(k) + " " +
                 Hex(static_cast<uint32_t>(im_.nodes[kvz::FirstNode(n)].arg));
        s += " {";
        for (uint32_t c : CaseSlots(slot)) {
            DbNode cs = im_.nodes[c];
            std::string target = Node(kvz::FirstNode(cs), dflt, depth + 1);
            s += "\n" + in;
            switch (kvz::NodeKindOf(cs)) {
                case kvz::NK_CASE:
                    // Under a mask the case values are bit patterns.
                    s += "case " + (masked ? Hex(cs.arg) : std::to_string(kvz::ArgWhole(cs)));
                    break;
                // The argument is an index into the 32-bit pool, where the two bounds stand side
                // by side: 6 means entries 6 and 7.
                case kvz::NK_RANGE_CASE:
                    s += "case " + std::to_string(im_.int32Pool[cs.arg]) + ".." +
                         std::to_string(im_.int32Pool[cs.arg + 1]);
                    break;
                // The argument is a node slot and not a pool offset; that node holds the offset
                // and length of the string.
                case kvz::NK_STRING_CASE: {
                    DbNode str = im_.nodes[cs.arg];
                    auto from = im_.stringPool.begin() + kvz::PoolOffset(str);
                    s +=
                        "case " + Escape(std::vector<uint8_t>(from, from + kvz::ElementCount(str)));
                    break;
                }
                default:
                    s += "default";
                    break;
            }
            s += ": " + target;
        }
        return label + s + (kvz::CaseCount(n) ? "\n" + Indent(depth) : std::string()) + "}";
    }

    // Gives the value alone, since Node has added label and key. depth serves only to indent
    // continued lines.
    std::string Leaf(DbNode n, int depth) const {
        uint32_t k = kvz::NodeKindOf(n), off = kvz::PoolOffset(n), count = kvz::ElementCount(n);
        auto bytes = [&]() {
            return std::vector<uint8_t>(im_.bytePool.begin() + off,
                                        im_.bytePool.begin() + off + count);
        };
        switch (k) {
            // An id without a name is written as its number.
            case kvz::NK_COMPUTED: {
                const char* name = ComputedName(kvz::ComputedId(n));
                return std::string("computed ") +
                       (name ? name : std::to_string(kvz::ComputedId(n)));
            }
            case kvz::NK_TEXT: {
                std::vector<uint8_t> b = bytes();
                // One final NUL is implied by a quoted string and is dropped. A text without it
                // takes the 'text <...>' form, so the difference survives. Of two final NULs one
                // stays, as \x00.
                if (!b.empty() && b.back() == 0) {
                    b.pop_back();
                    return Escape(b);
                }
                return "text " + ByteString(b);
            }
            case kvz::NK_BYTES:
                return "bytes " + ByteString(bytes());
            default:
                break;
        }
        std::vector<int64_t> values;
        for (uint32_t i = 0; i < count; ++i) {
            // The pools hold raw bits and the kind decides the sign: byte 0xFF reads as -1 for
            // NK_SBYTE and as 255 for NK_UBYTE.
            switch (k) {
                case kvz::NK_SBYTE:
                    values.push_back(static_cast<int8_t>(im_.bytePool[off + i]));
                    break;
                case kvz::NK_UBYTE:
                    values.push_back(im_.bytePool[off + i]);
                    break;
                case kvz::NK_INT16:
                    values.push_back(static_cast<int16_t>(im_.int16Pool[off + i]));
                    break;
                case kvz::NK_UINT16:
                    values.push_back(im_.int16Pool[off + i]);
                    break;
                default:
                    values.push_back(im_.int32Pool[off + i]);
                    break;
            }
        }
        // The kind is written only where the narrowest kind differs.
        std::string prefix;
        // Stops at the first kind whose range holds all the values; if the stored kind is another,
        // its keyword goes in front. An empty list fits the first kind at once.
        for (uint32_t narrow : kvz::kNumberKindsNarrowestFirst) {
            const kvz::NodeKindInfo& r = kvz::KindInfo(narrow);
            bool fits = std::all_of(values.begin(), values.end(),
                                    [&](int64_t v) { return v >= r.low && v <= r.high; });
            if (fits) {
                if (narrow != k && kvz::IsNumberKind(k))
                    prefix = std::string(kvz::NodeKindKeyword(k)) + " ";
                break;
            }
        }
        if (values.empty()) return prefix + "[]";
        std::string s = prefix;
        for (size_t i = 0; i < values.size(); ++i) {
            // Sixteen values go on a line, so the value with index 16 starts the next one.
            if (i > 0) s += (i % 16 == 0) ? ",\n" + Indent(depth + 1) : ", ";
            s += std::to_string(values[i]);
        }
        return s;
    }

    void SideTables(std::ostringstream& out) const {
        if (im_.itemLists) {
            const Image::ItemLists& t = *im_.itemLists;
            uint32_t next = 0;
            for (size_t l = 0; l < t.listIds.size(); ++l) {
                // The start appears only in a comment of the text, so a gap or overlap could not
                // be expressed. Lists of 3 and 5 items must start at 0 and 3.
                if (t.listStarts[l] != next) throw DumpError("item lists that are not consecutive");
                out << "\nitem_list " << t.listIds[l] << " {  # start " << next << "\n   ";
                for (uint32_t i = 0; i < t.listCounts[l]; ++i)
                    out << ((i && i % 8 == 0) ? "\n   " : "") << " " << t.itemIds[next + i] << ": "
                        << t.itemValues[next + i] << (i + 1 < t.listCounts[l] ? "," : "");
                out << "\n}\n";
                next += t.listCounts[l];
            }
            // After the last list next is the sum of all counts; items beyond it would be lost.
            if (next != t.itemIds.size()) throw DumpError("item positions that no list holds");
        }
        if (im_.components) {
            const Image::Components& t = *im_.components;
            uint32_t next = 0;
            out << "\n";
            for (size_t s = 0; s < t.setKeys.size(); ++s) {
                // The same rule as for item lists: each set starts where the one before ended.
                if (t.componentStarts[s] != next)
                    throw DumpError("component sets that are not consecutive");
                out << "component_set " << KeyName(t.setKeys[s]) << " {";
                for (uint32_t c = 0; c < t.componentCounts[s]; ++c) {
                    uint32_t node = t.componentNodes[next + c];
                    // Must build the same names as Name and Label, since this refers to what they
                    // wrote in the trees and definitions.
                    out << (c ? ", " : " ")
                        << (Shared(node) ? Name(node)
                                         : std::string("c").append(std::to_string(node)));
                }
                out << " }  # start " << next << "\n";
                next += t.componentCounts[s];
            }
            if (next != t.componentNodes.size())
                throw DumpError("component positions that no set holds");
        }
        if (im_.printModes) PrintModes(out, *im_.printModes);
    }

    // A number field's value as it is written: unsigned.
    static uint32_t Number(const std::vector<uint8_t>& b, const kvz::PrintModeField& f) {
        // Any width other than 2 is read as four bytes.
        return f.width == 2 ? kvz::GetLittleEndian16(&b[f.offset])
                            : kvz::GetLittleEndian32(&b[f.offset]);
    }

    // A text field: quoted when it is printable characters and NUL padding,
    // else as bytes up to its last nonzero one; nothing when it is empty.
    static void Text(std::ostringstream& out, const std::vector<uint8_t>& x,
                     const kvz::PrintModeField& f) {
        std::vector<uint8_t> name(x.begin() + f.offset, x.begin() + f.offset + f.width);
        auto end = std::find(name.begin(), name.end(), 0);
        // "ab" followed by zeros is clean and is quoted; "ab", a zero and then "c" is not, and
        // goes out as bytes.
        bool clean =
            std::all_of(end, name.end(), [](uint8_t c) { return c == 0; }) &&
            std::all_of(name.begin(), end, [](uint8_t c) { return c >= 0x20 && c < 0x7F; });
        while (!clean && !name.empty() && name.back() == 0) name.pop_back();
        // end is still valid here, because the trimming loop above does not run on a clean field.
        if (clean) name.erase(end, name.end());
        if (!name.empty()) out << " " << f.name << " " << (clean ? Escape(name) : ByteString(name));
    }

    // One block in the fields of kPrintModeFields: a group of number fields
    // as one list of values, opaque bytes up to their last nonzero one.
    static void Block(std::ostringstream& out, const std::vector<uint8_t>& x, uint32_t part,
                      size_t index) {
        const char* group = nullptr;  // the group being written
        for (const kvz::PrintModeField& f : kvz::kPrintModeFields) {
            // Fields of other parts are skipped before group is updated, so they do not break up a
            // list.
            if (f.part != part) continue;
            switch (f.form) {
                case kvz::PMF_NUMBER:
                    if (f.group == nullptr) {
                        out << " " << f.name << " " << Number(x, f);
                    } else if (group != nullptr && std::strcmp(group, f.group) == 0) {
                        out << ", " << Number(x, f);
                    } else {
                        out << " " << f.group << " " << Number(x, f);
                    }
                    break;
                case kvz::PMF_TEXT:
                    Text(out, x, f);
                    break;
                case kvz::PMF_BYTES: {
                    std::vector<uint8_t> bytes(x.begin() + f.offset,
                                               x.begin() + f.offset + f.width);
                    while (!bytes.empty() && bytes.back() == 0) bytes.pop_back();
                    if (!bytes.empty()) out << " " << f.name << " " << ByteString(bytes);
                    break;
                }
                case kvz::PMF_ZERO:
                    // There is no way to write these bytes, so a nonzero one is refused rather
                    // than dropped.
                    if (std::any_of(x.begin() + f.offset, x.begin() + f.offset + f.width,
                                    [](uint8_t c) { return c != 0; }))
                        throw DumpError("print-mode block " +
                                        std::string(1, static_cast<char>('a' + part)) + " " +
                                        std::to_string(index) + " has bytes after its fields");
                    break;
            }
            // A field without a group sets this to null, so a later field of the old group writes
            // the group name again.
            group = f.group;
        }
    }

    static void PrintModes(std::ostringstream& out, const Image::PrintModes& pm) {
        out << "\nprint_modes {\n";
        const char* letters = "abcd";
        for (uint32_t b = 0; b < kvz::kPrintModeBlockCount; ++b) {
            // The number after the letter is the block's position within its own part and starts
            // again at 0 for each part.
            for (size_t i = 0; i < pm.blocks[b].size(); ++i) {
                out << "    block " << letters[b] << " " << i << " {";
                Block(out, pm.blocks[b][i], b, i);
                out << " }\n";
            }
        }
        out << "    #   match4, match9, match5, match8, match6, match81 : A, B, C, D\n";
        for (const kvz::PrintModeSelector& s : pm.selectors)
            out << "    row " << s.match4 << ", " << s.match9 << ", " << s.match5 << ", "
                << s.match8 << ", " << s.match6 << ", " << s.match81 << " : " << s.indexA << ", "
                << s.indexB << ", " << s.indexC << ", " << s.indexD << "\n";
        out << "}\n";
    }

    // Held by reference, so the image must outlive the Dumper.
    const Image& im_;
    uint32_t r0_ = 0, topCount_ = 0;
    // Word to the number of places that name it, counted over the slots reached from the top-level
    // trees.
    std::map<uint64_t, int> uses_;
    // Word to the slot where it was met first, which gives a shared subtree its number.
    std::map<uint64_t, uint32_t> firstSlot_;
    std::map<uint64_t, uint32_t> sharedDefs_;  // word -> the slot it is written from
    // By slot and not by word, unlike the maps above.
    std::set<uint32_t> reached_;
    // Component nodes that have no shared definition; labelled_ holds those of them whose label is
    // already in the text.
    std::set<uint32_t> labels_;
    std::set<uint32_t> labelled_;
    // The data base of the last line written. None differs from every data base a declaration can
    // take, so the first declaration gets its line.
    DataBase db_ = DataBase::None;
};

}  // namespace

// Each call uses a fresh Dumper, so no labels or data base carry over from one image to the next.
// A DumpError passes through to the caller.
std::string DumpDescription(const Image& image) { return Dumper(image).Run(); }

}  // namespace kvzc
