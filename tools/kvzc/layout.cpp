// SPDX-License-Identifier: MIT
// layout.cpp - node placement, pool sharing, and the image checks.
#include "layout.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <queue>
#include <type_traits>
#include <unordered_map>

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
//
// A pool of n elements has at most 2n states and 3n transitions, most
// states one or two.  The first transitions of a state stand in the state's
// own record, so that a step of a walk reads one record; the rest of a
// state's transitions (the root's, a few more) stand in one open-addressing
// table keyed by state and element, and the state lists them, for the copy
// that a split makes.  No block is allocated per state or per transition,
// and a walk's step costs the same however large the pool grows.
template <typename T>
class SliceIndex {
  public:
    SliceIndex() { NewState(0); }

    // Room for the states of a pool of at most `elements` elements, so that
    // the record array is not copied as it grows: pages of it that the pool
    // never needs are never touched.
    void Reserve(size_t elements) { states_.reserve(2 * elements + 1); }

    // The start of the first occurrence of s (not empty) in the pool.
    std::optional<size_t> Find(const std::vector<T>& s) const {
        int32_t v = 0;
        for (T c : s) {
            const int32_t* to = Target(v, c);
            if (!to) return std::nullopt;
            v = *to;
        }
        return size_t{states_[static_cast<size_t>(v)].firstEnd} + 1 - s.size();
    }

    // The pool has grown by c.
    void Append(T c) {
        const int32_t cur = NewState(S(last_).length + 1);
        S(cur).firstEnd = S(cur).length - 1;
        int32_t p = last_;
        while (p != -1 && !Target(p, c)) {
            AddEdge(p, c, cur);
            p = S(p).link;
        }
        if (p == -1) {
            S(cur).link = 0;
        } else {
            const int32_t q = *Target(p, c);
            if (S(p).length + 1 == S(q).length) {
                S(cur).link = q;
            } else {
                const int32_t clone = NewState(S(p).length + 1);
                S(clone).firstEnd = S(q).firstEnd;
                S(clone).link = S(q).link;
                for (uint32_t i = 0; i < S(q).inlineCount; ++i)
                    AddEdge(clone, S(q).symbol[i], S(q).to[i]);
                for (int32_t e = S(q).firstEdge; e >= 0; e = edges_[static_cast<size_t>(e)].next) {
                    const T x = edges_[static_cast<size_t>(e)].symbol;
                    AddEdge(clone, x, *Target(q, x));
                }
                while (p != -1) {
                    int32_t* to = Target(p, c);
                    if (!to || *to != q) break;
                    *to = clone;
                    p = S(p).link;
                }
                S(q).link = clone;
                S(cur).link = clone;
            }
        }
        last_ = cur;
    }

  private:
    // Transitions in the state's record: a byte pool's record is 32 bytes.
    static constexpr uint32_t kInline = sizeof(T) == 1 ? 3 : 2;
    struct State {
        int32_t link;
        uint32_t length;
        uint32_t firstEnd;
        int32_t firstEdge;  // the latest transition in the table, -1 for none
        int32_t to[kInline];
        T symbol[kInline];
        uint8_t inlineCount;  // the transitions in the record
    };
    // The list of a state's transitions in the table.
    struct Edge {
        T symbol;
        int32_t next;  // the state's transition before this one, or -1
    };
    // A transition in the table: 12 bytes, so that the table is dense.
    struct Slot {
        uint32_t state;
        uint32_t symbol;
        int32_t to;
    };
    static constexpr uint32_t kEmpty = UINT32_MAX;  // no state has this number

    State& S(int32_t state) { return states_[static_cast<size_t>(state)]; }
    static uint32_t Symbol(T c) {
        return static_cast<uint32_t>(static_cast<std::make_unsigned_t<T>>(c));
    }
    // The slot of the transition, or the empty slot where it would go.
    size_t Probe(uint32_t state, uint32_t symbol) const {
        const size_t mask = slots_.size() - 1;
        const uint64_t key = (uint64_t{state} << 32) | symbol;
        size_t i = static_cast<size_t>((key * 0x9E3779B97F4A7C15u) >> shift_) & mask;
        while (slots_[i].state != kEmpty &&
               (slots_[i].state != state || slots_[i].symbol != symbol))
            i = (i + 1) & mask;
        return i;
    }
    // Where the transition's target is kept, or nullptr for none.
    const int32_t* Target(int32_t state, T c) const {
        const State& s = states_[static_cast<size_t>(state)];
        for (uint32_t i = 0; i < s.inlineCount; ++i)
            if (s.symbol[i] == c) return &s.to[i];
        if (s.firstEdge < 0) return nullptr;
        const Slot& slot = slots_[Probe(static_cast<uint32_t>(state), Symbol(c))];
        return slot.state == kEmpty ? nullptr : &slot.to;
    }
    int32_t* Target(int32_t state, T c) {
        return const_cast<int32_t*>(static_cast<const SliceIndex*>(this)->Target(state, c));
    }
    int32_t NewState(size_t length) {
        if (states_.size() >= size_t{INT32_MAX} || length > UINT32_MAX)
            throw InternalError("a pool is too large for its slice index");
        State s{};
        s.link = -1;
        s.length = static_cast<uint32_t>(length);
        s.firstEdge = -1;
        states_.push_back(s);
        return static_cast<int32_t>(states_.size() - 1);
    }
    // A transition that the state does not have yet.
    void AddEdge(int32_t state, T c, int32_t to) {
        State& s = S(state);
        if (s.inlineCount < kInline) {
            s.symbol[s.inlineCount] = c;
            s.to[s.inlineCount] = to;
            ++s.inlineCount;
            return;
        }
        if (4 * (edges_.size() + 1) > 3 * slots_.size()) Grow();
        const uint32_t from = static_cast<uint32_t>(state);
        slots_[Probe(from, Symbol(c))] = Slot{from, Symbol(c), to};
        edges_.push_back(Edge{c, s.firstEdge});
        s.firstEdge = static_cast<int32_t>(edges_.size() - 1);
    }
    // Twice the slots, so that at most three quarters of them are taken.
    void Grow() {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(old.size() < 64 ? 64 : 2 * old.size(), Slot{kEmpty, 0, -1});
        shift_ = 64 - static_cast<unsigned>(std::countr_zero(slots_.size()));
        for (const Slot& s : old)
            if (s.state != kEmpty) slots_[Probe(s.state, s.symbol)] = s;
    }

    std::vector<State> states_;
    std::vector<Edge> edges_;
    std::vector<Slot> slots_ = std::vector<Slot>(1, Slot{kEmpty, 0, -1});
    unsigned shift_ = 63;
    int32_t last_ = 0;
};

// The longest run that ends the pool and begins s, shorter than s: the
// prefix function of s run over the pool's last |s| - 1 elements, so that
// the cost is linear in |s| whatever the elements repeat.  border is scratch.
template <typename T>
size_t TailOverlap(const std::vector<T>& pool, const std::vector<T>& s,
                   std::vector<uint32_t>& border) {
    const size_t n = std::min(s.size() - 1, pool.size());
    if (n == 0) return 0;
    // border[i]: the length of the longest proper prefix of s[0..i] that
    // also ends it.
    border.assign(n, 0);
    for (size_t i = 1, j = 0; i < n; ++i) {
        while (j > 0 && s[i] != s[j]) j = border[j - 1];
        if (s[i] == s[j]) ++j;
        border[i] = static_cast<uint32_t>(j);
    }
    size_t j = 0;
    for (size_t i = pool.size() - n; i < pool.size(); ++i) {
        while (j > 0 && pool[i] != s[j]) j = border[j - 1];
        if (pool[i] == s[j]) ++j;
    }
    return j;
}

// Places `s` in `pool`: an existing identical run of elements, else the
// pool's tail continued, else appended.  Returns its offset.  index follows
// the pool; border is scratch.
template <typename T>
uint64_t PlaceSlice(std::vector<T>& pool, SliceIndex<T>& index, const std::vector<T>& s,
                    std::vector<uint32_t>& border) {
    if (s.empty()) return 0;
    if (std::optional<size_t> at = index.Find(s)) return *at;
    const size_t k = TailOverlap(pool, s, border);
    uint64_t offset = pool.size() - k;
    for (size_t i = k; i < s.size(); ++i) {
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
        : ir_(ir),
          diags_(diags),
          limits_(limits),
          slotted_(ir.nodes.size(), 0),
          namedBy_(ir.nodes.size(), kNotSeen),
          singleOf_(ir.nodes.size(), -1),
          casesOf_(ir.nodes.size(), -1),
          leafOffset_(ir.nodes.size(), kNotPlaced) {}

    Image Run() {
        Discover();
        if (!Place()) return {};
        ReservePools();
        Words();
        SideTables();
        return std::move(image_);
    }

  private:
    const IrNode& N(int id) const { return ir_.nodes[static_cast<size_t>(id)]; }

    // The identities of units: equal keys, one unit.
    static std::string ChildrenKey(const std::vector<int>& ids) {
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
            s.append(std::to_string(c.label.size())).append(":").append(c.label).append(";");
        }
        return s;
    }
    std::string MaskKey(int sw) const {
        return std::string("M")
            .append(std::to_string(N(sw).mask))
            .append("/")
            .append(CasesRunKey(sw));
    }
    static std::string StringKey(const std::string& label) {
        return std::string("L").append(label);
    }

    int NewUnit(Unit proto) {
        if (proto.type == UnitType::Children) {
            proto.size = static_cast<uint32_t>(proto.children.size());
            for (int c : proto.children) slotted_[static_cast<size_t>(c)] = 1;
        } else if (proto.type == UnitType::Cases) {
            proto.size = static_cast<uint32_t>(N(proto.ir).cases.size());
        } else if (proto.type == UnitType::Single) {
            slotted_[static_cast<size_t>(proto.ir)] = 1;
        }
        units_.push_back(std::move(proto));
        return static_cast<int>(units_.size() - 1);
    }
    int GetUnit(std::string key, Unit proto) {
        auto [it, fresh] = unitIndex_.try_emplace(std::move(key), static_cast<int>(units_.size()));
        if (fresh) NewUnit(std::move(proto));
        return it->second;
    }
    int ChildrenUnit(const std::vector<int>& ids) {
        Unit u;
        u.type = UnitType::Children;
        u.children = ids;
        return GetUnit(ChildrenKey(ids), std::move(u));
    }
    int CasesUnit(int sw) {
        int& unit = casesOf_[static_cast<size_t>(sw)];
        if (unit < 0) {
            Unit u;
            u.type = UnitType::Cases;
            u.ir = sw;
            unit = GetUnit(CasesRunKey(sw), std::move(u));
        }
        return unit;
    }
    int SingleUnit(int id) {
        int& unit = singleOf_[static_cast<size_t>(id)];
        if (unit < 0) {
            Unit u;
            u.type = UnitType::Single;
            u.ir = id;
            unit = NewUnit(std::move(u));
        }
        return unit;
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

    // The unit that the word of node `id` names (its children, its cases or
    // its mask node), or -1; created on first sight.
    int NamedBy(int id) {
        if (namedBy_[static_cast<size_t>(id)] != kNotSeen) return namedBy_[static_cast<size_t>(id)];
        const IrNode& n = N(id);
        int unit = -1;
        switch (kvz::KindInfo(n.kind).operand) {
            case kvz::OperandRole::FIRST_CHILD:
                if (!n.children.empty()) unit = ChildrenUnit(n.children);
                break;
            case kvz::OperandRole::FIRST_CASE:
                if (!n.cases.empty()) unit = CasesUnit(id);
                break;
            case kvz::OperandRole::MASK_NODE:
                unit = MaskUnit(id);
                break;
            default:
                break;
        }
        return namedBy_[static_cast<size_t>(id)] = unit;
    }

    void Successors(size_t u) {
        // Each successor once, in the order first met; a mark per unit
        // keeps a unit of many cases (a switch of tens of thousands) linear.
        std::vector<int> succ;
        const uint32_t mark = static_cast<uint32_t>(u) + 1;
        auto add = [&](int s) {
            if (s < 0) return;
            if (static_cast<size_t>(s) >= succMark_.size()) succMark_.resize(2 * units_.size(), 0);
            if (succMark_[static_cast<size_t>(s)] == mark) return;
            succMark_[static_cast<size_t>(s)] = mark;
            succ.push_back(s);
        };
        // units_ may grow below: the unit is read by its number.
        const UnitType type = units_[u].type;
        const int ir = units_[u].ir;
        switch (type) {
            case UnitType::Node0:
                if (!ir_.top.empty()) add(topUnit_ = ChildrenUnit(ir_.top));
                break;
            case UnitType::Children:
                for (size_t i = 0; i < units_[u].children.size(); ++i)
                    add(NamedBy(units_[u].children[i]));
                break;
            case UnitType::Cases:
                for (const IrCase& c : N(ir).cases) {
                    add(SingleUnit(c.target));
                    if (c.kind == kvz::NK_STRING_CASE) add(StringUnit(c.label));
                }
                break;
            case UnitType::Single:
                add(NamedBy(ir));
                break;
            case UnitType::Mask:
                if (!N(ir).cases.empty()) add(CasesUnit(ir));
                break;
            case UnitType::String:
                break;
        }
        units_[u].succ = std::move(succ);
    }

    // Breadth first from node 0, then from the component nodes that no tree
    // places.
    void Discover() {
        Unit node0;
        node0.type = UnitType::Node0;
        units_.push_back(std::move(node0));
        size_t u = 0;
        for (; u < units_.size(); ++u) Successors(u);
        if (ir_.componentSets)
            for (const IrComponentSet& s : *ir_.componentSets)
                for (int id : s.nodes)
                    if (!slotted_[static_cast<size_t>(id)]) SingleUnit(id);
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

    // The pools hold at most every leaf's elements and every range case's
    // pair: their indexes reserve that much.
    void ReservePools() {
        size_t bytes = 0, int16 = 0, int32 = 0;
        for (const IrNode& n : ir_.nodes) {
            switch (kvz::PoolOf(n.kind)) {
                case kvz::NodePool::INT32:
                    int32 += n.elements.size();
                    break;
                case kvz::NodePool::INT16:
                    int16 += n.elements.size();
                    break;
                case kvz::NodePool::BYTES:
                    bytes += n.elements.size();
                    break;
                case kvz::NodePool::NONE:
                    break;
            }
            for (const IrCase& c : n.cases)
                if (c.kind == kvz::NK_RANGE_CASE) int32 += 2;
        }
        byteIndex_.Reserve(bytes);
        int16Index_.Reserve(int16);
        int32Index_.Reserve(int32);
    }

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
        if (leafOffset_[static_cast<size_t>(id)] != kNotPlaced)
            return leafOffset_[static_cast<size_t>(id)];
        const IrNode& n = N(id);
        uint64_t offset = 0;
        switch (kvz::PoolOf(n.kind)) {
            case kvz::NodePool::INT32: {
                std::vector<int32_t> v;
                for (uint32_t e : n.elements) v.push_back(static_cast<int32_t>(e));
                offset = PoolOffset(PlaceSlice(image_.int32Pool, int32Index_, v, border_), n.loc,
                                    "Int32Pool");
                break;
            }
            case kvz::NodePool::INT16: {
                std::vector<uint16_t> v;
                for (uint32_t e : n.elements) v.push_back(static_cast<uint16_t>(e));
                offset = PoolOffset(PlaceSlice(image_.int16Pool, int16Index_, v, border_), n.loc,
                                    "Int16Pool");
                break;
            }
            case kvz::NodePool::NONE:  // computed leaves
                break;
            case kvz::NodePool::BYTES: {
                std::vector<uint8_t> v;
                for (uint32_t e : n.elements) v.push_back(static_cast<uint8_t>(e));
                offset = PoolOffset(PlaceSlice(image_.bytePool, byteIndex_, v, border_), n.loc,
                                    "BytePool");
            }
        }
        return leafOffset_[static_cast<size_t>(id)] = offset;
    }

    uint64_t Start(int unit) const {
        return unit < 0 ? 0 : units_[static_cast<size_t>(unit)].start;
    }
    int Find(const std::string& key) const { return unitIndex_.at(key); }
    // The unit named by the word of a node that was discovered.
    int Named(int id) const {
        const int unit = namedBy_[static_cast<size_t>(id)];
        if (unit == kNotSeen) throw InternalError("a placed node was not discovered");
        return unit;
    }
    int Known(int unit) const {
        if (unit < 0) throw InternalError("a named unit was not discovered");
        return unit;
    }
    DbNode WordOf(int id) {
        const IrNode& n = N(id);
        uint64_t count = n.kind == kvz::NK_COMPUTED ? n.computedId : n.elements.size();
        switch (n.kind) {
            case kvz::NK_GROUP:
                return Node(n.kind, Start(Named(id)), 0, n.children.size());
            case kvz::NK_SETTING_FILTER:
                return Node(n.kind, Start(Named(id)), n.selector, n.children.size());
            case kvz::NK_GUARDED_GROUP:
                return Node(n.kind, Start(Named(id)), n.guard, n.children.size());
            case kvz::NK_COMPUTED:
                return Node(n.kind, 0, n.key, count);
            default:
                if (kvz::IsSwitchKind(n.kind))
                    return Node(n.kind, Start(Named(id)), n.selector, n.cases.size());
                return Node(n.kind, LeafOffset(id), n.key, count);
        }
    }

    DbNode CaseWord(const IrCase& c) {
        uint64_t target = Start(Known(singleOf_[static_cast<size_t>(c.target)]));
        switch (c.kind) {
            case kvz::NK_CASE:
                return Whole(c.kind, target, static_cast<uint32_t>(c.value));
            case kvz::NK_RANGE_CASE: {
                uint64_t at = PoolOffset(PlaceSlice(image_.int32Pool, int32Index_,
                                                    std::vector<int32_t>{c.value, c.high}, border_),
                                         c.loc, "Int32Pool");
                return Whole(c.kind, target, Field(at, 0xFFFFFFFFu, "range index"));
            }
            case kvz::NK_STRING_CASE: {
                uint64_t node = Start(Find(StringKey(c.label)));
                return Whole(c.kind, target, Field(node, kvz::kMaxOperand, "string node"));
            }
            default:
                return Whole(c.kind, target, 0);
        }
    }

    void Words() {
        std::vector<Slot> slots(nodeCount_);
        for (size_t u = 0; u < units_.size(); ++u)
            for (uint32_t p = 0; p < units_[u].size; ++p)
                slots[units_[u].start + p] = Slot{static_cast<int>(u), p};
        firstSlot_.assign(ir_.nodes.size(), UINT64_MAX);
        image_.nodes.resize(nodeCount_);
        image_.nodeSources.assign(nodeCount_, SrcLoc{});
        for (uint64_t i = 0; i < nodeCount_; ++i) {
            const Unit& u = units_[static_cast<size_t>(slots[i].unit)];
            uint32_t p = slots[i].pos;
            DbNode w{};
            int copyOf = -1;
            SrcLoc& source = image_.nodeSources[i];
            switch (u.type) {
                case UnitType::Node0:
                    w = Node(kvz::NK_GROUP, ir_.top.empty() ? 0 : Start(Known(topUnit_)), 0,
                             ir_.top.size());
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
                    w = Whole(
                        kvz::NK_MASK,
                        sw.cases.empty() ? 0 : Start(Known(casesOf_[static_cast<size_t>(u.ir)])),
                        sw.mask);
                    break;
                }
                case UnitType::String: {
                    std::vector<uint8_t> v(u.label.begin(), u.label.end());
                    uint64_t at =
                        PoolOffset(PlaceSlice(image_.stringPool, stringIndex_, v, border_),
                                   SrcLoc{}, "StringPool");
                    w = Node(kvz::NK_BYTES, at, 0, v.size());
                    break;
                }
            }
            if (copyOf >= 0) {
                w = WordOf(copyOf);
                source = N(copyOf).loc;
                firstSlot_[static_cast<size_t>(copyOf)] =
                    std::min(firstSlot_[static_cast<size_t>(copyOf)], i);
            }
            image_.nodes[i] = w;
        }
        uint64_t r0 = ir_.top.empty() ? 0 : Start(Known(topUnit_));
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

    const Ir& ir_;
    Diagnostics& diags_;
    LayoutLimits limits_;
    Image image_;
    SliceIndex<uint8_t> byteIndex_, stringIndex_;
    SliceIndex<uint16_t> int16Index_;
    SliceIndex<int32_t> int32Index_;
    std::vector<Unit> units_;
    // Units by identity: runs of children, runs of cases, mask and string
    // nodes; single nodes and each switch's run of cases by IR node.
    std::unordered_map<std::string, int> unitIndex_;
    std::vector<char> slotted_;         // by IR node: stands in a run or alone
    std::vector<int> namedBy_;          // by IR node: NamedBy, kNotSeen before
    std::vector<int> singleOf_;         // by IR node: its Single unit, or -1
    std::vector<int> casesOf_;          // by IR node: its switch's Cases unit, or -1
    std::vector<uint64_t> leafOffset_;  // by IR node: LeafOffset, kNotPlaced before
    std::vector<uint32_t> succMark_;    // by unit: the last unit whose successor it was
    std::vector<uint32_t> border_;      // PlaceSlice's scratch
    int topUnit_ = -1;
    static constexpr int kNotSeen = -2;
    static constexpr uint64_t kNotPlaced = UINT64_MAX;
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
