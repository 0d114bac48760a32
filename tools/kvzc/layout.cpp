// SPDX-License-Identifier: MIT
// layout.cpp - node placement, pool sharing, and the image checks.
#include "layout.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <queue>
#include <set>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

#include "engine/image_check.h"
#include "keyspace.h"
#include "kvzmodel.h"

namespace kvzc {

namespace {

using kvz::DbNode;

// Every field of every word is checked against its width before it is
// built; a value that does not fit is a fault of the compiler, never cut.
uint32_t Field(uint64_t value, uint64_t max, const char* what) {
    // The value arrives in 64 bits, so a large size or offset is caught before it is narrowed. The
    // limit itself is allowed: with a maximum of 65535, 65535 passes and 65536 throws.
    if (value > max)
        throw InternalError(std::string(what) + " " + std::to_string(value) + " exceeds its field");
    return static_cast<uint32_t>(value);
}
DbNode Node(uint32_t kind, uint64_t operand, uint64_t high, uint64_t low) {
    return kvz::MakeNode(Field(kind, 0xFF, "kind"), Field(operand, kvz::kMaxOperand, "operand"),
                         Field(high, kvz::kMaxHalf, "high half"),
                         Field(low, kvz::kMaxHalf, "low half"));
}
DbNode Whole(uint32_t kind, uint64_t operand, uint32_t whole) {
    // The last 32 bits are taken as one value; every uint32_t fits there, so only kind and operand
    // are checked.
    return kvz::MakeWholeNode(Field(kind, 0xFF, "kind"),
                              Field(operand, kvz::kMaxOperand, "operand"), whole);
}

// Where runs of elements first occur in a pool that only grows at its end:
// a suffix automaton of the pool, extended element by element as the pool
// grows.  Each state keeps the end of the first occurrence of its strings,
// so a run is found in time proportional to its length, however large the
// pool, and the answer is the first occurrence, as a search from the pool's
// start would give.
template <typename T>
class SliceIndex {
  public:
    // State 0 stands for the empty run. Its link of -1 ends the walks along suffix links in
    // Append.
    SliceIndex() { states_.push_back(State{-1, 0, 0}); }

    // The start of the first occurrence of s (not empty) in the pool.
    std::optional<size_t> Find(const std::vector<T>& s) const {
        // Follows one edge per element from state 0. A missing edge proves that the run does not
        // occur in the pool.
        int32_t v = 0;
        for (T c : s) {
            auto it = next_.find(Edge(v, c));
            if (it == next_.end()) return std::nullopt;
            v = it->second;
        }
        // firstEnd is the index of the run's last element. In the pool 5 7 9 the run 7 9 ends at
        // 2, so it starts at 2 + 1 - 2 = 1. An empty run would stay in state 0 and give 1, which
        // is why s must not be empty.
        return states_[static_cast<size_t>(v)].firstEnd + 1 - s.size();
    }

    // The pool has grown by c.
    void Append(T c) {
        // The new state stands for the whole pool including c. Its length is therefore the pool's
        // new size, and its first end is the index of c.
        const int32_t cur = NewState(states_[static_cast<size_t>(last_)].length + 1);
        states_[static_cast<size_t>(cur)].firstEnd = states_[static_cast<size_t>(cur)].length - 1;
        int32_t p = last_;
        // Walks from the longest suffix of the old pool to shorter ones and gives each an edge for
        // c, until one already has such an edge or the links run out.
        while (p != -1 && !next_.count(Edge(p, c))) {
            Set(p, c, cur);
            p = states_[static_cast<size_t>(p)].link;
        }
        // No suffix, not even the empty one, had an edge for c, so c is new to the pool and the
        // link goes to state 0.
        if (p == -1) {
            states_[static_cast<size_t>(cur)].link = 0;
        } else {
            const int32_t q = next_.at(Edge(p, c));
            // The longest run of q is exactly the longest run of p followed by c, so q can serve
            // as the suffix link unchanged.
            if (states_[static_cast<size_t>(p)].length + 1 ==
                states_[static_cast<size_t>(q)].length) {
                states_[static_cast<size_t>(cur)].link = q;
            } else {
                // Here q also holds longer runs that do not end at the new element, so it is split
                // and the clone takes the shorter ones. With 1 2 in the pool, appending another 2
                // splits the state of the runs 1 2 and 2: the clone gets the run 2 alone, with
                // length 1.
                const int32_t clone = NewState(states_[static_cast<size_t>(p)].length + 1);
                // The clone's runs first ended where q's did, not at the new element. In the
                // example the clone keeps end 1, so Find still gives offset 1 for the run 2 and
                // not offset 2.
                states_[static_cast<size_t>(clone)].firstEnd =
                    states_[static_cast<size_t>(q)].firstEnd;
                states_[static_cast<size_t>(clone)].link = states_[static_cast<size_t>(q)].link;
                const std::vector<T> symbols = symbols_[static_cast<size_t>(q)];
                // The clone must be able to continue wherever q could, so it receives all of q's
                // edges.
                for (T x : symbols) Set(clone, x, next_.at(Edge(q, x)));
                // Shorter suffixes whose edge for c led to q now belong to the clone. The walk
                // stops at the first one that leads elsewhere.
                while (p != -1) {
                    auto it = next_.find(Edge(p, c));
                    if (it == next_.end() || it->second != q) break;
                    it->second = clone;
                    p = states_[static_cast<size_t>(p)].link;
                }
                states_[static_cast<size_t>(q)].link = clone;
                states_[static_cast<size_t>(cur)].link = clone;
            }
        }
        // Must be the state of the whole pool, from which the next Append starts its walk.
        last_ = cur;
    }

  private:
    // A state groups runs that end at the same places in the pool. link leads to the state of the
    // longest suffix that ends at more places, length is that of the longest run in the group, and
    // firstEnd is the index where the group first ends.
    struct State {
        int32_t link;
        size_t length;
        size_t firstEnd;
    };
    static uint64_t Edge(int32_t state, T c) {
        // The state fills the high 32 bits and the element the low 32, so one flat map serves all
        // states. State 2 with element -1 gives 0x00000002FFFFFFFF; the sign does not reach the
        // state's half.
        return (uint64_t{static_cast<uint32_t>(state)} << 32) |
               static_cast<uint32_t>(static_cast<std::make_unsigned_t<T>>(c));
    }
    int32_t NewState(size_t length) {
        // states_ and symbols_ grow together and share their numbering. Growth may move the
        // elements, so callers index again instead of keeping references.
        states_.push_back(State{-1, length, 0});
        symbols_.emplace_back();
        return static_cast<int32_t>(states_.size() - 1);
    }
    void Set(int32_t state, T c, int32_t to) {
        // The element is listed in symbols_ only when the edge is new, so each edge appears there
        // once. A known edge is just redirected.
        auto [it, added] = next_.try_emplace(Edge(state, c), to);
        if (added)
            symbols_[static_cast<size_t>(state)].push_back(c);
        else
            it->second = to;
    }

    std::vector<State> states_;
    // Starts with one list for state 0, which the constructor adds without NewState. The lists
    // exist because next_ cannot be searched by state, and cloning needs the edges of one state.
    std::vector<std::vector<T>> symbols_ = std::vector<std::vector<T>>(1);
    std::unordered_map<uint64_t, int32_t> next_;
    int32_t last_ = 0;
};

// Places `s` in `pool`: an existing identical run of elements, else the
// pool's tail continued, else appended.  Returns its offset.  index follows
// the pool.
template <typename T>
uint64_t PlaceSlice(std::vector<T>& pool, SliceIndex<T>& index, const std::vector<T>& s) {
    // An empty run takes no space; its count of 0 means that offset 0 is not read.
    if (s.empty()) return 0;
    if (std::optional<size_t> at = index.Find(s)) return *at;
    // A full overlap would have been found by the search above, so at most size - 1 elements can
    // match the tail. The longest overlap is tried first: pool 4 5 6 with run 5 6 7 gives k = 2
    // and offset 1, and only 7 is added.
    size_t k = std::min(s.size() - 1, pool.size());
    for (; k > 0; --k)
        if (std::equal(pool.end() - static_cast<std::ptrdiff_t>(k), pool.end(), s.begin())) break;
    uint64_t offset = pool.size() - k;
    for (size_t i = k; i < s.size(); ++i) {
        // Pool and index must grow in step. An element added to the pool alone would shift every
        // offset that Find reports afterwards.
        pool.push_back(s[i]);
        index.Append(s[i]);
    }
    return offset;
}

enum class UnitType { Node0, Children, Cases, Single, Mask, String };

// A unit is a run of nodes that must lie next to each other, such as the children of a group or
// the cases of a switch. Layout moves whole units, and a word refers to a unit by the index of its
// first node.
struct Unit {
    UnitType type = UnitType::Node0;
    int ir = -1;                // Cases, Mask: the switch; Single: the node
    std::vector<int> children;  // Children
    std::string label;          // String
    // Units that words in this one refer to; Place puts them after it.
    std::vector<int> succ;
    // Right as it stands for node 0, single, mask and string units; GetUnit sets it for children
    // and cases.
    uint32_t size = 1;
    uint64_t start = 0;
};

class Layouter {
  public:
    Layouter(const Ir& ir, Diagnostics& diags, const LayoutLimits& limits)
        : ir_(ir), diags_(diags), limits_(limits) {}

    Image Run() {
        // The order is fixed: Place needs all units, Words needs their start positions, and
        // SideTables needs the first slots that Words records. If the nodes do not fit, the result
        // is an empty image and the error is in the diagnostics. The image is moved out at the
        // end, so a Layouter serves for one run.
        Discover();
        if (!Place()) return {};
        Words();
        SideTables();
        return std::move(image_);
    }

  private:
    const IrNode& N(int id) const { return ir_.nodes[static_cast<size_t>(id)]; }

    // The identities of units: equal keys, one unit.
    static std::string ChildrenKey(const std::vector<int>& ids) {
        // The first letter differs for each type of unit, so keys of different types cannot meet.
        // Children 3 and 12 give "C3,12,"; the commas keep that apart from 31 and 2.
        std::string s = "C";
        for (int id : ids) s.append(std::to_string(id)).append(",");
        return s;
    }
    std::string CasesRunKey(int sw) const {
        std::string s = "S";
        for (const IrCase& c : N(sw).cases) {
            s.append(std::to_string(c.kind))
                .append(":")
                .append(std::to_string(c.value))
                .append(":");
            s.append(std::to_string(c.high))
                .append(":")
                .append(std::to_string(c.target))
                .append(":");
            // The length goes before the label, so a label that contains a colon or semicolon
            // cannot be mistaken for the start of another case.
            s.append(std::to_string(c.label.size())).append(":").append(c.label).append(";");
        }
        return s;
    }
    std::string MaskKey(int sw) const {
        // Switches with equal cases but different masks get separate mask nodes, while the case
        // run behind them is still shared. The selector is left out because it stands in the
        // switch's own word.
        return std::string("M")
            .append(std::to_string(N(sw).mask))
            .append("/")
            .append(CasesRunKey(sw));
    }
    static std::string TargetKey(int id) { return std::string("T").append(std::to_string(id)); }
    static std::string StringKey(const std::string& label) {
        return std::string("L").append(label);
    }

    int GetUnit(const std::string& key, Unit proto) {
        // An equal key returns the unit that exists and drops proto. A new unit gets the number
        // units_.size(), which is its index after the push below.
        auto [it, fresh] = unitIndex_.emplace(key, static_cast<int>(units_.size()));
        if (fresh) {
            if (proto.type == UnitType::Children) {
                proto.size = static_cast<uint32_t>(proto.children.size());
                // slotted_ collects the IR nodes that have a place in some unit. Discover uses it
                // to find component nodes that still need one.
                for (int c : proto.children) slotted_.insert(c);
            } else if (proto.type == UnitType::Cases) {
                proto.size = static_cast<uint32_t>(N(proto.ir).cases.size());
            } else if (proto.type == UnitType::Single) {
                slotted_.insert(proto.ir);
            }
            units_.push_back(std::move(proto));
        }
        return it->second;
    }
    int ChildrenUnit(const std::vector<int>& ids) {
        Unit u;
        u.type = UnitType::Children;
        u.children = ids;
        return GetUnit(ChildrenKey(ids), std::move(u));
    }
    int CasesUnit(int sw) {
        Unit u;
        u.type = UnitType::Cases;
        u.ir = sw;
        return GetUnit(CasesRunKey(sw), std::move(u));
    }
    int SingleUnit(int id) {
        Unit u;
        u.type = UnitType::Single;
        // A case target gets a slot of its own even if the node is also a child somewhere, and all
        // cases with the same target share that slot.
        u.ir = id;
        return GetUnit(TargetKey(id), std::move(u));
    }
    int MaskUnit(int sw) {
        Unit u;
        u.type = UnitType::Mask;
        u.ir = sw;
        return GetUnit(MaskKey(sw), std::move(u));
    }
    int StringUnit(const std::string& label) {
        Unit u;
        u.type = UnitType::String;
        u.label = label;
        return GetUnit(StringKey(label), std::move(u));
    }

    // The unit that the word of node `id` names, or -1.
    // The unit that the word of node `id` names (its children, its cases or
    // its mask node), or -1; created on first sight.
    int NamedBy(int id) {
        // The answer is remembered, also when it is -1, because WordOf later reads namedBy_ with
        // at() and needs an entry for each group or switch it writes.
        auto known = namedBy_.find(id);
        if (known != namedBy_.end()) return known->second;
        const IrNode& n = N(id);
        int unit = -1;
        switch (kvz::KindInfo(n.kind).operand) {
            case kvz::OperandRole::FIRST_CHILD:
                // An empty group names no unit; the -1 becomes operand 0 in Start.
                if (!n.children.empty()) unit = ChildrenUnit(n.children);
                break;
            case kvz::OperandRole::FIRST_CASE:
                if (!n.cases.empty()) unit = CasesUnit(id);
                break;
            case kvz::OperandRole::MASK_NODE:
                // A masked switch names its mask node even without cases. The case run then hangs
                // on the mask unit, not on the switch.
                unit = MaskUnit(id);
                break;
            default:
                break;
        }
        return namedBy_[id] = unit;
    }

    void Successors(size_t u) {
        // Each successor once, in the order first met; a set keeps a unit
        // of many cases (a switch of tens of thousands) linear.
        std::vector<int> succ;
        std::unordered_set<int> seen;
        auto add = [&](int s) {
            if (s >= 0 && seen.insert(s).second) succ.push_back(s);
        };
        Unit copy = units_[u];  // units_ may grow below
        switch (copy.type) {
            case UnitType::Node0:
                // The top-level trees are the children of node 0, so they form one consecutive
                // run, which the root entries rely on in Words.
                if (!ir_.top.empty()) add(ChildrenUnit(ir_.top));
                break;
            case UnitType::Children:
                for (int c : copy.children) add(NamedBy(c));
                break;
            case UnitType::Cases:
                // A string case refers to two units, its target and the node that holds its label.
                for (const IrCase& c : N(copy.ir).cases) {
                    add(SingleUnit(c.target));
                    if (c.kind == kvz::NK_STRING_CASE) add(StringUnit(c.label));
                }
                break;
            case UnitType::Single:
                add(NamedBy(copy.ir));
                break;
            case UnitType::Mask:
                if (!N(copy.ir).cases.empty()) add(CasesUnit(copy.ir));
                break;
            case UnitType::String:
                break;
        }
        // Stored by index, since the calls above may have moved the elements of units_.
        units_[u].succ = std::move(succ);
    }

    // Breadth first from node 0, then from the component nodes that no tree
    // places.
    void Discover() {
        Unit node0;
        node0.type = UnitType::Node0;
        // Added directly, without a key, so node 0 is unit 0 and no other unit can lead to it.
        units_.push_back(std::move(node0));
        size_t u = 0;
        // units_ is its own queue: Successors adds new units at the end, and the loop runs until
        // it has caught up.
        for (; u < units_.size(); ++u) Successors(u);
        // Done after the trees, when slotted_ is complete for them. A component that already has a
        // slot in a tree uses it, and one listed twice gets a single unit.
        if (ir_.componentSets)
            for (const IrComponentSet& s : *ir_.componentSets)
                for (int id : s.nodes)
                    if (!slotted_.count(id)) SingleUnit(id);
        // Continues with the same u, so just the units added for components, and what they lead
        // to, are visited.
        for (; u < units_.size(); ++u) Successors(u);
    }

    SrcLoc UnitLoc(const Unit& u) const {
        // Node 0 and string units have no position of their own, so an error about them points at
        // the first top-level tree, if there is one.
        switch (u.type) {
            case UnitType::Children:
                return u.children.empty() ? SrcLoc{} : N(u.children[0]).loc;
            case UnitType::Cases:
            case UnitType::Single:
            case UnitType::Mask:
                return N(u.ir).loc;
            default:
                return ir_.topLocs.empty() ? SrcLoc{} : ir_.topLocs[0];
        }
    }

    bool Place() {
        // Counts for each unit how many others refer to it. A unit becomes ready when all of those
        // are placed, so every reference between units points to a higher node index.
        std::vector<int> indegree(units_.size(), 0);
        for (const Unit& u : units_)
            for (int s : u.succ) ++indegree[static_cast<size_t>(s)];
        // Among ready units the lowest number comes first. This makes the result repeatable, keeps
        // it near the order of discovery and puts node 0 at index 0.
        std::priority_queue<int, std::vector<int>, std::greater<int>> ready;
        for (size_t i = 0; i < units_.size(); ++i)
            if (indegree[i] == 0) ready.push(static_cast<int>(i));
        uint64_t next = 0;
        size_t placed = 0;
        while (!ready.empty()) {
            int u = ready.top();
            ready.pop();
            Unit& unit = units_[static_cast<size_t>(u)];
            // Units follow each other without gaps: sizes 1, 3 and 2 get the starts 0, 1 and 4.
            unit.start = next;
            next += unit.size;
            ++placed;
            // next - 1 is the index of the unit's last node, which an empty unit does not have.
            // Placement goes on after an overflow, but the error is reported once.
            if (unit.size > 0 && next - 1 > limits_.maxOperand && !overflowReported_) {
                diags_.Error(UnitLoc(unit), "operand exceeds 24 bits: node index " +
                                                std::to_string(next - 1) + " is beyond " +
                                                std::to_string(limits_.maxOperand));
                overflowReported_ = true;
            }
            for (int s : unit.succ)
                if (--indegree[static_cast<size_t>(s)] == 0) ready.push(s);
        }
        // Units on a cycle wait for each other and never become ready, so fewer are placed than
        // exist.
        if (placed != units_.size()) throw InternalError("node placement found a cycle");
        nodeCount_ = next;
        return !overflowReported_;
    }

    struct Slot {
        int unit;
        uint32_t pos;
    };

    uint64_t PoolOffset(uint64_t offset, SrcLoc loc, const char* pool) {
        // Shares its flag with Place, so one layout reports at most one overflow. The offset is
        // returned unchanged either way.
        if (offset > limits_.maxOperand && !overflowReported_) {
            diags_.Error(loc, std::string("operand exceeds 24 bits: ") + pool + " offset " +
                                  std::to_string(offset) + " is beyond " +
                                  std::to_string(limits_.maxOperand));
            overflowReported_ = true;
        }
        return offset;
    }

    uint64_t LeafOffset(int id) {
        // A node can stand in several slots. Its offset is worked out once, so every copy gets the
        // same word and the pool is not searched again.
        auto done = leafOffset_.find(id);
        if (done != leafOffset_.end()) return done->second;
        const IrNode& n = N(id);
        uint64_t offset = 0;
        switch (kvz::PoolOf(n.kind)) {
            case kvz::NodePool::INT32: {
                std::vector<int32_t> v;
                // The elements are raw bit patterns and are reinterpreted here: 0xFFFFFFFF goes
                // into the pool as -1.
                for (uint32_t e : n.elements) v.push_back(static_cast<int32_t>(e));
                offset =
                    PoolOffset(PlaceSlice(image_.int32Pool, int32Index_, v), n.loc, "Int32Pool");
                break;
            }
            case kvz::NodePool::INT16: {
                std::vector<uint16_t> v;
                for (uint32_t e : n.elements) v.push_back(static_cast<uint16_t>(e));
                offset =
                    PoolOffset(PlaceSlice(image_.int16Pool, int16Index_, v), n.loc, "Int16Pool");
                break;
            }
            case kvz::NodePool::NONE:  // computed leaves
                break;
            case kvz::NodePool::BYTES: {
                std::vector<uint8_t> v;
                for (uint32_t e : n.elements) v.push_back(static_cast<uint8_t>(e));
                offset = PoolOffset(PlaceSlice(image_.bytePool, byteIndex_, v), n.loc, "BytePool");
            }
        }
        return leafOffset_[id] = offset;
    }

    uint64_t Start(int unit) const {
        return unit < 0 ? 0 : units_[static_cast<size_t>(unit)].start;
    }
    // The unit must have been created by Discover; at() throws for an unknown key.
    int Find(const std::string& key) const { return unitIndex_.at(key); }
    DbNode WordOf(int id) {
        const IrNode& n = N(id);
        // The low half holds the number of pool elements, not of bytes, except for a computed
        // leaf, where it holds the computed id.
        uint64_t count = n.kind == kvz::NK_COMPUTED ? n.computedId : n.elements.size();
        switch (n.kind) {
            case kvz::NK_GROUP:
                return Node(n.kind, Start(namedBy_.at(id)), 0, n.children.size());
            case kvz::NK_SETTING_FILTER:
                return Node(n.kind, Start(namedBy_.at(id)), n.selector, n.children.size());
            case kvz::NK_GUARDED_GROUP:
                return Node(n.kind, Start(namedBy_.at(id)), n.guard, n.children.size());
            case kvz::NK_COMPUTED:
                return Node(n.kind, 0, n.key, count);
            default:
                // For a masked switch the operand is the mask node, for the other switches the
                // first case, as NamedBy chose. What is left after this test is a leaf with pool
                // data.
                if (kvz::IsSwitchKind(n.kind))
                    return Node(n.kind, Start(namedBy_.at(id)), n.selector, n.cases.size());
                return Node(n.kind, LeafOffset(id), n.key, count);
        }
    }

    DbNode CaseWord(const IrCase& c) {
        // Every case word carries its target's slot as operand; the meaning of the other 32 bits
        // depends on the kind.
        uint64_t target = Start(Find(TargetKey(c.target)));
        switch (c.kind) {
            case kvz::NK_CASE:
                return Whole(c.kind, target, static_cast<uint32_t>(c.value));
            case kvz::NK_RANGE_CASE: {
                // The two bounds do not fit in one word, so they go into the pool as a pair and
                // the word holds the index of the low one. The pair may share elements: pool 3 10
                // with range 10 to 20 gives index 1 and adds only 20.
                uint64_t at = PoolOffset(PlaceSlice(image_.int32Pool, int32Index_,
                                                    std::vector<int32_t>{c.value, c.high}),
                                         c.loc, "Int32Pool");
                return Whole(c.kind, target, Field(at, 0xFFFFFFFFu, "range index"));
            }
            case kvz::NK_STRING_CASE: {
                // The word holds the index of the label's node, and that node in turn holds the
                // offset and length in the string pool.
                uint64_t node = Start(Find(StringKey(c.label)));
                return Whole(c.kind, target, Field(node, kvz::kMaxOperand, "string node"));
            }
            default:
                return Whole(c.kind, target, 0);
        }
    }

    void Words() {
        // Turns the placement around: for each node index, the unit it belongs to and the position
        // inside it.
        std::vector<Slot> slots(nodeCount_);
        for (size_t u = 0; u < units_.size(); ++u)
            for (uint32_t p = 0; p < units_[u].size; ++p)
                slots[units_[u].start + p] = Slot{static_cast<int>(u), p};
        // UINT64_MAX marks an IR node without a slot; SideTables tests for it.
        firstSlot_.assign(ir_.nodes.size(), UINT64_MAX);
        image_.nodes.resize(nodeCount_);
        image_.nodeSources.assign(nodeCount_, SrcLoc{});
        // The pools fill up while the words are made, so their contents follow from node order.
        // Changing the order of this loop would change the offsets.
        for (uint64_t i = 0; i < nodeCount_; ++i) {
            const Unit& u = units_[static_cast<size_t>(slots[i].unit)];
            uint32_t p = slots[i].pos;
            DbNode w{};
            int copyOf = -1;
            SrcLoc& source = image_.nodeSources[i];
            switch (u.type) {
                case UnitType::Node0:
                    w = Node(kvz::NK_GROUP, ir_.top.empty() ? 0 : Start(Find(ChildrenKey(ir_.top))),
                             0, ir_.top.size());
                    break;
                case UnitType::Children:
                    copyOf = u.children[p];
                    break;
                case UnitType::Single:
                    copyOf = u.ir;
                    break;
                case UnitType::Cases:
                    w = CaseWord(N(u.ir).cases[p]);
                    source = N(u.ir).cases[p].loc;
                    break;
                case UnitType::Mask: {
                    const IrNode& sw = N(u.ir);
                    source = sw.loc;
                    w = Whole(kvz::NK_MASK, sw.cases.empty() ? 0 : Start(Find(CasesRunKey(u.ir))),
                              sw.mask);
                    break;
                }
                case UnitType::String: {
                    // The label goes in without a terminator, as the node carries its length. This
                    // lets a label share the bytes of a longer one that contains it.
                    std::vector<uint8_t> v(u.label.begin(), u.label.end());
                    uint64_t at = PoolOffset(PlaceSlice(image_.stringPool, stringIndex_, v),
                                             SrcLoc{}, "StringPool");
                    w = Node(kvz::NK_BYTES, at, 0, v.size());
                    break;
                }
            }
            // Children and single slots hold the word of an IR node. If the node has several
            // slots, each gets the same word, and what lies below it is shared through the
            // operand.
            if (copyOf >= 0) {
                w = WordOf(copyOf);
                source = N(copyOf).loc;
                // Keeps the lowest index of the node's copies, which is the one that the component
                // table names.
                firstSlot_[static_cast<size_t>(copyOf)] =
                    std::min(firstSlot_[static_cast<size_t>(copyOf)], i);
            }
            image_.nodes[i] = w;
        }
        // The top-level trees lie side by side from r0 on, so a root finds its tree by adding its
        // index: with r0 = 1 and top = 2 it is node 3. A top of -1 stands for node 0.
        uint64_t r0 = ir_.top.empty() ? 0 : Start(Find(ChildrenKey(ir_.top)));
        for (const IrRoot& r : ir_.roots) {
            image_.rootKeys.push_back(static_cast<uint16_t>(Field(r.key, kvz::kMaxHalf, "key")));
            image_.rootNodes.push_back(
                static_cast<uint32_t>(r.top < 0 ? 0 : r0 + static_cast<uint64_t>(r.top)));
        }
    }

    void SideTables() {
        if (ir_.itemLists) {
            Image::ItemLists t;
            for (const IrItemList& l : *ir_.itemLists) {
                t.listIds.push_back(static_cast<uint16_t>(Field(l.id, 0xFFFF, "list id")));
                t.listCounts.push_back(
                    static_cast<uint16_t>(Field(l.items.size(), 0xFFFF, "list count")));
                // The start is the number of items written so far. Lists of 2, 0 and 3 items start
                // at 0, 2 and 2, so an empty list shares its start with the next one.
                t.listStarts.push_back(static_cast<uint32_t>(t.itemIds.size()));
                for (const auto& [item, value] : l.items) {
                    t.itemIds.push_back(static_cast<uint16_t>(Field(item, 0xFFFF, "item id")));
                    t.itemValues.push_back(value);
                }
            }
            image_.itemLists = std::move(t);
        }
        if (ir_.componentSets) {
            Image::Components t;
            for (const IrComponentSet& s : *ir_.componentSets) {
                t.setKeys.push_back(static_cast<uint16_t>(Field(s.key, 0xFFFF, "set key")));
                t.componentCounts.push_back(
                    static_cast<uint16_t>(Field(s.nodes.size(), 0xFFFF, "component count")));
                // Taken before the nodes of the set are added, so it is the index of the set's
                // first node.
                t.componentStarts.push_back(static_cast<uint32_t>(t.componentNodes.size()));
                for (int id : s.nodes) {
                    // Component entries name finished node indices, so this must run after Words.
                    // Discover gave every component a slot; a missing one is a fault of the
                    // compiler.
                    uint64_t slot = firstSlot_[static_cast<size_t>(id)];
                    if (slot == UINT64_MAX) throw InternalError("a component node was not placed");
                    t.componentNodes.push_back(static_cast<uint32_t>(slot));
                }
            }
            image_.components = std::move(t);
        }
        if (ir_.printModes) {
            Image::PrintModes t;
            for (const IrPrintRow& r : ir_.printModes->rows) {
                kvz::PrintModeSelector s{};
                // The row's six match values are in the order 4, 9, 5, 8, 6, 81, which is not
                // ascending; whoever fills IrPrintRow must keep to it.
                s.match4 = static_cast<int16_t>(r.match[0]);
                s.match9 = static_cast<int16_t>(r.match[1]);
                s.match5 = static_cast<int16_t>(r.match[2]);
                s.match8 = static_cast<int16_t>(r.match[3]);
                s.match6 = static_cast<int16_t>(r.match[4]);
                s.match81 = static_cast<int16_t>(r.match[5]);
                s.indexA = static_cast<uint16_t>(Field(r.index[0], 0xFFFF, "block index"));
                s.indexB = static_cast<uint16_t>(Field(r.index[1], 0xFFFF, "block index"));
                s.indexC = static_cast<uint16_t>(Field(r.index[2], 0xFFFF, "block index"));
                s.indexD = static_cast<uint16_t>(Field(r.index[3], 0xFFFF, "block index"));
                t.selectors.push_back(s);
            }
            // Blocks are copied in their given order and not merged, so the indices in the
            // selectors stay valid.
            for (int b = 0; b < 4; ++b) t.blocks[b] = ir_.printModes->blocks[b];
            image_.printModes = std::move(t);
        }
    }

    // The description and the diagnostics are held by reference and must outlive the Layouter.
    const Ir& ir_;
    Diagnostics& diags_;
    LayoutLimits limits_;
    Image image_;
    // One index for each pool, empty at first like the pool itself. Adding to a pool other than
    // through PlaceSlice would break the match.
    SliceIndex<uint8_t> byteIndex_, stringIndex_;
    SliceIndex<uint16_t> int16Index_;
    SliceIndex<int32_t> int32Index_;
    std::vector<Unit> units_;
    std::map<std::string, int> unitIndex_;
    std::set<int> slotted_;
    std::map<int, int> namedBy_;
    std::map<int, uint64_t> leafOffset_;
    std::vector<uint64_t> firstSlot_;
    uint64_t nodeCount_ = 0;
    bool overflowReported_ = false;
};

}  // namespace

Image Layout(const Ir& ir, Diagnostics& diags, const LayoutLimits& limits) {
    // Each call starts with fresh pools and units. The result has no key index and no decision
    // tables, since nothing in the layouter fills them.
    return Layouter(ir, diags, limits).Run();
}

std::string CheckImage(const Image& im) {
    // A DataImage has one RootIndex count, and the view copies whole blocks.
    if (im.rootKeys.size() != im.rootNodes.size()) return "RootIndex arrays of different lengths";
    // Sizes are tested before the view is built, because its constructor copies a full block from
    // each vector without looking at the length.
    if (im.printModes)
        for (int b = 0; b < 4; ++b)
            for (const std::vector<uint8_t>& block : im.printModes->blocks[b])
                if (block.size() != kBlockSize[b]) return "print-mode block of the wrong size";
    // The view points into im and is used only inside this function, so im outlives it.
    ImageView view(im);
    const kvz::ImageCheck check = kvz::CheckDataImage(view.get());
    if (check.result == DB_OK) return "";
    // The first call has no buffer and serves to size the string; the second writes the text. The
    // limit is size + 1 because std::string keeps room for a terminator after its last character.
    std::string text(kvz::DescribeImageFault(check, nullptr, 0), '\0');
    kvz::DescribeImageFault(check, text.data(), static_cast<uint32_t>(text.size() + 1));
    return text;
}

}  // namespace kvzc
