// SPDX-License-Identifier: MIT
// node_format.h - the packed node word of the data image and its accessors.
//
// A DbNode is two unsigned 32-bit words:
//
//   head:  31        24 23                                        0
//         +-----------+-------------------------------------------+
//         |   kind    |                operand                    |
//         +-----------+-------------------------------------------+
//   arg:   31                      16 15                          0
//         +--------------------------+----------------------------+
//         |          high            |            low             |
//         +--------------------------+----------------------------+
//          or one whole 32-bit value, by kind.
//
// The operand is a node index or a pool offset (24 bits); "whole" kinds use
// arg as one number.  Every read and every build of a node word goes through
// the accessors below; nothing else shifts or masks node words.
#ifndef KVZ_ENGINE_NODE_FORMAT_H
#define KVZ_ENGINE_NODE_FORMAT_H

#include <cstdint>

namespace kvz {

struct DbNode {
    uint32_t head;
    uint32_t arg;
};
static_assert(sizeof(DbNode) == 8, "a node is two 32-bit words");

// clang-format off
enum NodeKind : uint32_t {
    //  kind                       operand              arg high           arg low / whole
    NK_BYTES               = 1,  // BytePool offset      key                byte count (leaf)
                                 // StringPool offset    0                  length (string node)
    NK_INT32               = 2,  // Int32Pool index      key                entry count
    NK_SBYTE               = 3,  // BytePool offset      key                entry count
    NK_INT16               = 4,  // Int16Pool index      key                entry count
    NK_UBYTE               = 5,  // BytePool offset      key                entry count
    NK_UINT16              = 6,  // Int16Pool index      key                entry count
    NK_TEXT                = 7,  // BytePool offset      key                chars incl. NUL
    NK_GROUP               = 8,  // first child          0                  child count
    NK_SETTING_FILTER      = 9,  // first child          setting index      child count
    NK_GUARDED_GROUP       = 10, // first child          guard value        child count
    NK_SWITCH_SETTING      = 11, // first case           setting index      case count
    NK_SWITCH_STRING       = 12, // first case           string index       case count
    NK_SWITCH_PRINTER_DATA = 13, // first case           value-name number  case count
    NK_SWITCH_LOCALE       = 14, // first case           source (0x500F)    case count
    NK_CASE                = 15, // target node          whole: case value (signed)
    NK_STRING_CASE         = 16, // target node          whole: string node index
    NK_DEFAULT_CASE        = 17, // target node          whole: 0
    NK_COMPUTED            = 18, // 0                    key                computed-value id
    NK_SWITCH_MASKED       = 19, // mask node            setting index      case count
    NK_MASK                = 20, // first case           whole: the mask
    NK_RANGE_CASE          = 21, // target node          whole: Int32Pool index of (low, high)
    NK_END_OF_KINDS,             // one past the last kind; a new kind goes before it
};
// clang-format on

// What the engine does with a node of a kind.
enum class NodeClass : uint8_t {
    NONE,           // no node kind
    STORED_LEAF,    // answers with a slice of a pool
    COMPUTED_LEAF,  // answers with a value the library computes
    GROUP,          // tries its children in order (also a guarded group's body)
    FILTER,         // tries its children; a guarded group child only on its guard
    GUARDED_GROUP,  // a group that a filter takes when its setting equals the guard
    SWITCH,         // takes one case of its case run by a selector's value
    CASE,           // a member of a case run: a value, a range, a label or default
    MASK,           // a masked switch's mask, naming the switch's case run
};

// What the operand (the head's low 24 bits) of a kind names.
enum class OperandRole : uint8_t {
    NONE,
    POOL_OFFSET,  // the first element of the leaf's slice in its pool
    FIRST_CHILD,  // the first of ChildCount consecutive children
    FIRST_CASE,   // the first of CaseCount consecutive case nodes
    MASK_NODE,    // the mask node, whose operand is the first case
    TARGET,       // the node a case leads to
};

// The pool a stored leaf's slice lies in.
enum class NodePool : uint8_t { NONE, BYTES, INT16, INT32 };

// What a switch or filter reads to choose: its SelectorIndex is the index of
// a numeric setting, of a string setting, the number of a printer-data value
// name, or (locale switches) the fixed source kLocaleCountrySource.
enum class SelectorSource : uint8_t { NONE, SETTING, STRING_SETTING, PRINTER_DATA, LOCALE };

// The properties of one node kind.
struct NodeKindInfo {
    uint32_t kind;
    const char* name;     // as the enum spells it: "NK_TEXT"
    const char* keyword;  // the description language's word for it (for a
                          // switch the word after 'switch'; a masked switch
                          // is a setting switch with 'mask')
    const char* label;    // a short lower-case name for listings
    NodeClass nodeClass;
    OperandRole operand;
    NodePool pool;
    SelectorSource selector;
    uint32_t caseKinds;  // a switch: bit (1 << k) for every case kind k its run may hold
    int64_t low, high;   // a number leaf: the range of one element
};

constexpr uint32_t KindBit(uint32_t kind) { return kind < 32 ? 1u << kind : 0u; }
constexpr uint32_t kNumericCases =
    KindBit(NK_CASE) | KindBit(NK_RANGE_CASE) | KindBit(NK_DEFAULT_CASE);
constexpr uint32_t kStringCases = KindBit(NK_STRING_CASE) | KindBit(NK_DEFAULT_CASE);

// One row per kind, at the index of its number; row 0 is no kind.  A new kind
// is appended to NodeKind (before NK_END_OF_KINDS) and given a row here; the
// check below fails the build until it has one.
constexpr NodeKindInfo kNodeKinds[] = {
    // kind, name, keyword, label, class, operand, pool, selector, case kinds, low, high
    {0, nullptr, nullptr, "?", NodeClass::NONE, OperandRole::NONE, NodePool::NONE,
     SelectorSource::NONE, 0, 0, 0},
    {NK_BYTES, "NK_BYTES", "bytes", "bytes", NodeClass::STORED_LEAF, OperandRole::POOL_OFFSET,
     NodePool::BYTES, SelectorSource::NONE, 0, 0, 0},
    {NK_INT32, "NK_INT32", "int32", "int32", NodeClass::STORED_LEAF, OperandRole::POOL_OFFSET,
     NodePool::INT32, SelectorSource::NONE, 0, -2147483647 - 1, 2147483647},
    {NK_SBYTE, "NK_SBYTE", "sbyte", "sbyte", NodeClass::STORED_LEAF, OperandRole::POOL_OFFSET,
     NodePool::BYTES, SelectorSource::NONE, 0, -128, 127},
    {NK_INT16, "NK_INT16", "int16", "int16", NodeClass::STORED_LEAF, OperandRole::POOL_OFFSET,
     NodePool::INT16, SelectorSource::NONE, 0, -32768, 32767},
    {NK_UBYTE, "NK_UBYTE", "ubyte", "ubyte", NodeClass::STORED_LEAF, OperandRole::POOL_OFFSET,
     NodePool::BYTES, SelectorSource::NONE, 0, 0, 255},
    {NK_UINT16, "NK_UINT16", "uint16", "uint16", NodeClass::STORED_LEAF, OperandRole::POOL_OFFSET,
     NodePool::INT16, SelectorSource::NONE, 0, 0, 65535},
    {NK_TEXT, "NK_TEXT", "text", "text", NodeClass::STORED_LEAF, OperandRole::POOL_OFFSET,
     NodePool::BYTES, SelectorSource::NONE, 0, 0, 0},
    {NK_GROUP, "NK_GROUP", "group", "group", NodeClass::GROUP, OperandRole::FIRST_CHILD,
     NodePool::NONE, SelectorSource::NONE, 0, 0, 0},
    {NK_SETTING_FILTER, "NK_SETTING_FILTER", "filter", "filter", NodeClass::FILTER,
     OperandRole::FIRST_CHILD, NodePool::NONE, SelectorSource::SETTING, 0, 0, 0},
    {NK_GUARDED_GROUP, "NK_GUARDED_GROUP", "when", "guarded", NodeClass::GUARDED_GROUP,
     OperandRole::FIRST_CHILD, NodePool::NONE, SelectorSource::NONE, 0, 0, 0},
    {NK_SWITCH_SETTING, "NK_SWITCH_SETTING", "setting", "switch setting", NodeClass::SWITCH,
     OperandRole::FIRST_CASE, NodePool::NONE, SelectorSource::SETTING, kNumericCases, 0, 0},
    {NK_SWITCH_STRING, "NK_SWITCH_STRING", "string", "switch string", NodeClass::SWITCH,
     OperandRole::FIRST_CASE, NodePool::NONE, SelectorSource::STRING_SETTING, kStringCases, 0, 0},
    {NK_SWITCH_PRINTER_DATA, "NK_SWITCH_PRINTER_DATA", "printer", "switch printer",
     NodeClass::SWITCH, OperandRole::FIRST_CASE, NodePool::NONE, SelectorSource::PRINTER_DATA,
     kNumericCases, 0, 0},
    {NK_SWITCH_LOCALE, "NK_SWITCH_LOCALE", "locale", "switch locale", NodeClass::SWITCH,
     OperandRole::FIRST_CASE, NodePool::NONE, SelectorSource::LOCALE, kNumericCases, 0, 0},
    {NK_CASE, "NK_CASE", "case", "case", NodeClass::CASE, OperandRole::TARGET, NodePool::NONE,
     SelectorSource::NONE, 0, 0, 0},
    {NK_STRING_CASE, "NK_STRING_CASE", "case", "string case", NodeClass::CASE, OperandRole::TARGET,
     NodePool::NONE, SelectorSource::NONE, 0, 0, 0},
    {NK_DEFAULT_CASE, "NK_DEFAULT_CASE", "default", "default", NodeClass::CASE, OperandRole::TARGET,
     NodePool::NONE, SelectorSource::NONE, 0, 0, 0},
    {NK_COMPUTED, "NK_COMPUTED", "computed", "computed", NodeClass::COMPUTED_LEAF,
     OperandRole::NONE, NodePool::NONE, SelectorSource::NONE, 0, 0, 0},
    {NK_SWITCH_MASKED, "NK_SWITCH_MASKED", "mask", "switch masked", NodeClass::SWITCH,
     OperandRole::MASK_NODE, NodePool::NONE, SelectorSource::SETTING, kNumericCases, 0, 0},
    {NK_MASK, "NK_MASK", "mask", "mask", NodeClass::MASK, OperandRole::FIRST_CASE, NodePool::NONE,
     SelectorSource::NONE, 0, 0, 0},
    {NK_RANGE_CASE, "NK_RANGE_CASE", "case", "range case", NodeClass::CASE, OperandRole::TARGET,
     NodePool::NONE, SelectorSource::NONE, 0, 0, 0},
};
constexpr uint32_t kLastNodeKind = NK_END_OF_KINDS - 1;

constexpr bool KindRowsComplete() {
    if (sizeof kNodeKinds / sizeof kNodeKinds[0] != kLastNodeKind + 1) return false;
    for (uint32_t k = 0; k <= kLastNodeKind; ++k) {
        const NodeKindInfo& r = kNodeKinds[k];
        if (r.kind != k || (k != 0) != (r.nodeClass != NodeClass::NONE)) return false;
        if (k != 0 && (r.name == nullptr || r.keyword == nullptr || r.label == nullptr))
            return false;
        if ((r.nodeClass == NodeClass::SWITCH) != (r.caseKinds != 0)) return false;
        if ((r.nodeClass == NodeClass::STORED_LEAF) != (r.pool != NodePool::NONE)) return false;
    }
    return true;
}
static_assert(KindRowsComplete(),
              "every kind from 1 to kLastNodeKind has its row, in number order, with a name, "
              "a keyword and a label; switches name their case kinds, stored leaves their pool");

// The row of a kind; row 0 (class NONE) for a value that is no node kind.
constexpr const NodeKindInfo& KindInfo(uint32_t kind) {
    return kind <= kLastNodeKind ? kNodeKinds[kind] : kNodeKinds[0];
}
// The facts of each kind that the library reads at run time, without the
// names: the library holds this copy and not the table, whose names would
// need relocations when it is loaded.
struct KindFacts {
    NodeClass nodeClass;
    OperandRole operand;
    NodePool pool;
    SelectorSource selector;
    uint32_t caseKinds;
};
struct KindFactsTable {
    KindFacts of[kLastNodeKind + 1];
};
constexpr KindFactsTable kKindFacts = [] {
    KindFactsTable t{};
    for (uint32_t k = 0; k <= kLastNodeKind; ++k) {
        const NodeKindInfo& r = kNodeKinds[k];
        t.of[k] = KindFacts{r.nodeClass, r.operand, r.pool, r.selector, r.caseKinds};
    }
    return t;
}();
constexpr const KindFacts& FactsOf(uint32_t kind) {
    return kind <= kLastNodeKind ? kKindFacts.of[kind] : kKindFacts.of[0];
}
constexpr NodeClass ClassOf(uint32_t kind) { return FactsOf(kind).nodeClass; }

// The kinds' names as written above, for tools and reports; null for a
// value that is no node kind.
constexpr const char* NodeKindName(uint32_t kind) { return KindInfo(kind).name; }
constexpr const char* NodeKindKeyword(uint32_t kind) { return KindInfo(kind).keyword; }
constexpr const char* NodeKindLabel(uint32_t kind) { return KindInfo(kind).label; }

// The kinds of a class as a bit set made from the table at compile time, so
// that the predicates below cost a shift and a test on the hot path, not a
// read of the table.
static_assert(kLastNodeKind < 32, "the kinds' bit sets hold 32 kinds");
constexpr uint32_t KindsWhere(bool (*has)(const NodeKindInfo&)) {
    uint32_t kinds = 0;
    for (uint32_t k = 1; k <= kLastNodeKind; ++k) {
        if (has(kNodeKinds[k])) kinds |= KindBit(k);
    }
    return kinds;
}
constexpr uint32_t kStoredLeafKinds =
    KindsWhere([](const NodeKindInfo& r) { return r.nodeClass == NodeClass::STORED_LEAF; });
constexpr uint32_t kLeafKinds = kStoredLeafKinds | KindsWhere([](const NodeKindInfo& r) {
                                    return r.nodeClass == NodeClass::COMPUTED_LEAF;
                                });
constexpr uint32_t kSwitchKinds =
    KindsWhere([](const NodeKindInfo& r) { return r.nodeClass == NodeClass::SWITCH; });
constexpr uint32_t kCaseKinds =
    KindsWhere([](const NodeKindInfo& r) { return r.nodeClass == NodeClass::CASE; });
constexpr uint32_t kMaskKinds =
    KindsWhere([](const NodeKindInfo& r) { return r.nodeClass == NodeClass::MASK; });
constexpr uint32_t kMaskOperandKinds =
    KindsWhere([](const NodeKindInfo& r) { return r.operand == OperandRole::MASK_NODE; });

// Whether a kind's operand names its mask node, without a read of the
// table (whose names would need relocations in the library).
constexpr bool OperandIsMaskNode(uint32_t kind) { return (kMaskOperandKinds & KindBit(kind)) != 0; }
constexpr uint32_t kParentKinds =
    KindsWhere([](const NodeKindInfo& r) { return r.operand == OperandRole::FIRST_CHILD; });
constexpr uint32_t kNumberKinds = KindsWhere([](const NodeKindInfo& r) { return r.low < r.high; });

// Whether kind is in the set kinds: a shift and a test, no read of the table.
constexpr bool KindIn(uint32_t kinds, uint32_t kind) {
    return kind < 32 && ((kinds >> (kind & 31u)) & 1u) != 0;
}

constexpr bool IsStoredLeafKind(uint32_t kind) { return KindIn(kStoredLeafKinds, kind); }
constexpr bool IsLeafKind(uint32_t kind) { return KindIn(kLeafKinds, kind); }
constexpr bool IsSwitchKind(uint32_t kind) { return KindIn(kSwitchKinds, kind); }
constexpr bool IsCaseKind(uint32_t kind) { return KindIn(kCaseKinds, kind); }
constexpr bool IsMaskKind(uint32_t kind) { return KindIn(kMaskKinds, kind); }
// Groups, filters and guarded groups: a run of ChildCount children.
constexpr bool HasChildren(uint32_t kind) { return KindIn(kParentKinds, kind); }
constexpr bool PredicatesFollowTheTable() {
    for (uint32_t k = 0; k < 256; ++k) {
        const NodeClass c = ClassOf(k);
        if (IsStoredLeafKind(k) != (c == NodeClass::STORED_LEAF) ||
            IsLeafKind(k) != (c == NodeClass::STORED_LEAF || c == NodeClass::COMPUTED_LEAF) ||
            IsSwitchKind(k) != (c == NodeClass::SWITCH) ||
            IsCaseKind(k) != (c == NodeClass::CASE) || IsMaskKind(k) != (c == NodeClass::MASK) ||
            HasChildren(k) != (KindInfo(k).operand == OperandRole::FIRST_CHILD)) {
            return false;
        }
    }
    return true;
}
static_assert(PredicatesFollowTheTable(), "every kind byte classified as its row says");

// Whether a switch of kind switchKind may hold a case of kind caseKind.
constexpr bool SwitchAcceptsCase(uint32_t switchKind, uint32_t caseKind) {
    return IsCaseKind(caseKind) && (FactsOf(switchKind).caseKinds & KindBit(caseKind)) != 0;
}
constexpr SelectorSource SelectorOf(uint32_t kind) { return FactsOf(kind).selector; }
constexpr NodePool PoolOf(uint32_t kind) { return FactsOf(kind).pool; }

// Number leaves (one number per element), narrowest first: the order in
// which the description language picks a list's kind when none is written.
constexpr uint32_t kNumberKindsNarrowestFirst[] = {NK_SBYTE, NK_UBYTE, NK_INT16, NK_UINT16,
                                                   NK_INT32};
constexpr bool IsNumberKind(uint32_t kind) { return KindIn(kNumberKinds, kind); }

// The source id that a locale switch must carry in its arg's high half.
constexpr uint32_t kLocaleCountrySource = 0x500F;

// Layout limits that the packed words set.
constexpr uint32_t kOperandBits = 24;
constexpr uint32_t kMaxOperand = (1u << kOperandBits) - 1;  // 16,777,215
constexpr uint32_t kMaxHalf = 0xFFFF;                       // 65,535

namespace node_field {
// One field helper: bits [shift, shift + width) of a word.
constexpr uint32_t Extract(uint32_t word, uint32_t shift, uint32_t width) {
    return (word >> shift) & ((width >= 32) ? 0xFFFFFFFFu : ((1u << width) - 1u));
}
constexpr uint32_t Place(uint32_t value, uint32_t shift, uint32_t width) {
    return (value & ((width >= 32) ? 0xFFFFFFFFu : ((1u << width) - 1u))) << shift;
}
}  // namespace node_field

// --- reading ---------------------------------------------------------------
constexpr uint32_t NodeKindOf(uint32_t head) { return node_field::Extract(head, 24, 8); }
constexpr uint32_t NodeOperand(uint32_t head) { return node_field::Extract(head, 0, 24); }
constexpr uint32_t ArgHigh(uint32_t arg) { return node_field::Extract(arg, 16, 16); }
constexpr uint32_t ArgLow(uint32_t arg) { return node_field::Extract(arg, 0, 16); }
constexpr int32_t ArgWhole(uint32_t arg) { return static_cast<int32_t>(arg); }

constexpr uint32_t NodeKindOf(DbNode n) { return NodeKindOf(n.head); }
constexpr uint32_t NodeOperand(DbNode n) { return NodeOperand(n.head); }
constexpr uint32_t ArgHigh(DbNode n) { return ArgHigh(n.arg); }
constexpr uint32_t ArgLow(DbNode n) { return ArgLow(n.arg); }
constexpr int32_t ArgWhole(DbNode n) { return ArgWhole(n.arg); }

// Named readings of the halves, by role.
constexpr uint32_t LeafKey(DbNode n) { return ArgHigh(n); }         // leaves
constexpr uint32_t ElementCount(DbNode n) { return ArgLow(n); }     // leaves, string nodes
constexpr uint32_t ComputedId(DbNode n) { return ArgLow(n); }       // NK_COMPUTED
constexpr uint32_t ChildCount(DbNode n) { return ArgLow(n); }       // groups, filters
constexpr uint32_t CaseCount(DbNode n) { return ArgLow(n); }        // switches
constexpr uint32_t SelectorIndex(DbNode n) { return ArgHigh(n); }   // filters, switches
constexpr uint32_t GuardValue(DbNode n) { return ArgHigh(n); }      // NK_GUARDED_GROUP
constexpr uint32_t FirstNode(DbNode n) { return NodeOperand(n); }   // child, case, target
constexpr uint32_t PoolOffset(DbNode n) { return NodeOperand(n); }  // leaves, string nodes

// The case run of a switch: its first case node and case count.  A masked
// switch's run is the one its mask node names; valid is false when the mask
// node lies beyond the node table.  The run's members are not checked.
struct CaseRun {
    uint32_t first;
    uint32_t count;
    bool valid;
};
constexpr CaseRun CaseRunOf(const DbNode* nodes, uint32_t nodeCount, uint32_t index) {
    if (nodes == nullptr || index >= nodeCount) return CaseRun{0, 0, false};
    const DbNode n = nodes[index];
    if (!IsSwitchKind(NodeKindOf(n))) return CaseRun{0, 0, false};
    uint32_t first = FirstNode(n);
    if (OperandIsMaskNode(NodeKindOf(n))) {
        if (first >= nodeCount) return CaseRun{0, 0, false};
        first = FirstNode(nodes[first]);
    }
    return CaseRun{first, CaseCount(n), true};
}

// --- building (the image compiler and test fixtures) -------------------------
constexpr uint32_t MakeHead(uint32_t kind, uint32_t operand) {
    return node_field::Place(kind, 24, 8) | node_field::Place(operand, 0, 24);
}
constexpr uint32_t MakeArg(uint32_t high, uint32_t low) {
    return node_field::Place(high, 16, 16) | node_field::Place(low, 0, 16);
}
constexpr DbNode MakeNode(uint32_t kind, uint32_t operand, uint32_t high, uint32_t low) {
    return DbNode{MakeHead(kind, operand), MakeArg(high, low)};
}
constexpr DbNode MakeWholeNode(uint32_t kind, uint32_t operand, uint32_t whole) {
    return DbNode{MakeHead(kind, operand), whole};
}

static_assert(NodeKindOf(MakeHead(NK_TEXT, 0xABCDEF)) == NK_TEXT, "kind round trip");
static_assert(NodeOperand(MakeHead(0xFF, 0xFFFFFF)) == 0xFFFFFF, "operand round trip");
static_assert(ArgHigh(MakeArg(0x1234, 0x5678)) == 0x1234 &&
                  ArgLow(MakeArg(0x1234, 0x5678)) == 0x5678,
              "arg halves round trip");

}  // namespace kvz

#endif  // KVZ_ENGINE_NODE_FORMAT_H
