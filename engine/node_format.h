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
};
// clang-format on

// The kinds' names as written above, for tools and reports; null for a
// value that is no node kind.
constexpr const char* NodeKindName(uint32_t kind) {
    constexpr const char* kNames[] = {nullptr,
                                      "NK_BYTES",
                                      "NK_INT32",
                                      "NK_SBYTE",
                                      "NK_INT16",
                                      "NK_UBYTE",
                                      "NK_UINT16",
                                      "NK_TEXT",
                                      "NK_GROUP",
                                      "NK_SETTING_FILTER",
                                      "NK_GUARDED_GROUP",
                                      "NK_SWITCH_SETTING",
                                      "NK_SWITCH_STRING",
                                      "NK_SWITCH_PRINTER_DATA",
                                      "NK_SWITCH_LOCALE",
                                      "NK_CASE",
                                      "NK_STRING_CASE",
                                      "NK_DEFAULT_CASE",
                                      "NK_COMPUTED",
                                      "NK_SWITCH_MASKED",
                                      "NK_MASK",
                                      "NK_RANGE_CASE"};
    return kind < sizeof kNames / sizeof kNames[0] ? kNames[kind] : nullptr;
}
constexpr uint32_t kLastNodeKind = NK_RANGE_CASE;
static_assert(NodeKindName(kLastNodeKind) != nullptr && NodeKindName(kLastNodeKind + 1) == nullptr,
              "one name for every kind");

// The source id that a locale switch must carry in its arg's high half.
constexpr uint32_t LOCALE_COUNTRY_SOURCE = 0x500F;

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

constexpr bool IsLeafKind(uint32_t kind) {
    return (kind >= NK_BYTES && kind <= NK_TEXT) || kind == NK_COMPUTED;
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
