// SPDX-License-Identifier: MIT
// ast.h - the description as written: declarations, node trees and side
// tables, each with its source position.  The parser builds it; name
// resolution turns it into the node graph.
#ifndef KVZC_AST_H
#define KVZC_AST_H

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "diagnostics.h"
#include "engine/node_format.h"
#include "keyspace.h"
#include "units.h"

namespace kvzc {

// Nodes nested inside one another, counted from a declaration's tree down,
// through references too.  The parser and name resolution stop there with an
// error at the node that goes deeper, so that no description can exhaust the
// compiler's stack.  It lies well above the library's own walk limit (64
// nested evaluations, checked per key once the image is laid out).
constexpr int kMaxNesting = 256;

struct AstNode;
using AstPtr = std::unique_ptr<AstNode>;

// A name written where a number may stand (a setting, a value of one, a
// key), resolved once every declaration is known; empty when a number was
// written.
struct AstName {
    std::string name;
    SrcLoc loc;
    bool empty() const { return name.empty(); }
};

struct AstCase {
    enum class Kind { Value, Range, String, Default };
    Kind kind = Kind::Value;
    int64_t value = 0;            // Value: the value; Range: the low bound
    int64_t high = 0;             // Range: the high bound
    AstName valueName, highName;  // the bounds written as value names
    std::string label;            // String
    SrcLoc loc;
    AstNode* target = nullptr;  // owned by the switch's targets (several cases may share one)
};

struct AstNode {
    enum class Kind { Leaf, Group, Filter, Guarded, Switch, Ref };
    Kind kind = Kind::Leaf;
    SrcLoc loc;
    std::string label;  // "name:" in front of the node, empty if none
    SrcLoc labelLoc;
    DataBase db = DataBase::None;  // the data base in effect where the node is written

    // Leaf: the key it answers (explicit, or the declaration's default; -1 none).
    int64_t key = -1;
    SrcLoc keyLoc;
    AstName keyName;        // the key written by name (the declaration's default included)
    uint32_t leafKind = 0;  // NK_* of the leaf; 0 = the narrowest number kind
    bool numbers = false;   // a number leaf (values in `values`)
    std::vector<int64_t> values;
    std::vector<SrcLoc> valueLocs;
    // The numbers as written, converted into the key's (or field's) unit and
    // given the narrowest kind once the declarations are known.
    std::vector<Quantity> quantities;
    const kvz::NodeKindInfo* writtenKind = nullptr;  // `int16 ...`: the kind named
    // A derived value: FUNCTION of SOURCE (a key), computed by the compiler;
    // with `numbers as ...` the written numbers are checked against it.
    std::string derive;
    SrcLoc deriveLoc;
    AstName deriveSource;
    int64_t deriveSourceKey = -1;
    std::string bytes;  // NK_BYTES and NK_TEXT leaves (text with its NUL)
    uint32_t computedId = 0;

    // Group, Filter, Guarded: children.  Filter: selector.  Guarded: guard.
    std::vector<AstPtr> children;
    int64_t selector = 0;
    SrcLoc selectorLoc;
    AstName selectorName;
    int64_t guard = 0;
    AstName guardName;

    // Switch: its kind (NK_SWITCH_*), mask (NK_SWITCH_MASKED), cases.
    uint32_t switchKind = 0;
    int64_t mask = 0;
    std::vector<AstCase> cases;
    std::vector<AstPtr> targets;

    // Ref: the name after '@'.
    std::string refName;
};

struct AstDecl {
    enum class Kind { Key, Keys, Tree, Shared };
    Kind kind = Kind::Tree;
    SrcLoc loc;
    DataBase db = DataBase::None;
    std::vector<int64_t> keys;  // Key, Keys: the keys whose root this tree is
    std::vector<SrcLoc> keyLocs;
    std::vector<AstName> keyNames;  // parallel to keys: those written by name
    std::string name;               // Shared
    AstPtr node;
};

struct AstItemList {
    SrcLoc loc;
    int64_t id = 0;
    AstName idName;  // the list's setting by name
    struct Item {
        int64_t id;
        int64_t value;
        SrcLoc loc;
        AstName idName;  // the item as a value of the list's setting
    };
    std::vector<Item> items;
};

struct AstComponentSet {
    SrcLoc loc;
    int64_t key = 0;
    SrcLoc keyLoc;
    AstName keyName;
    std::vector<std::pair<std::string, SrcLoc>> names;
};

// Print-mode blocks are laid out into their bytes by the parser, field by
// field; the letter is 0 to 3 for blocks A to D.
struct AstBlock {
    SrcLoc loc;
    int letter = 0;
    int64_t index = 0;
    std::vector<uint8_t> bytes;
};

struct AstRow {
    SrcLoc loc;
    std::array<int64_t, 6> match{};
    std::array<int64_t, 4> index{};
    std::array<SrcLoc, 10> locs{};
};

struct AstPrintModes {
    SrcLoc loc;
    std::vector<AstBlock> blocks[4];
    std::vector<AstRow> rows;
};

// --- declarations for the tools ------------------------------------------------

// A numeric or string setting of one data base: its index, name and
// meaning, and the values it takes with their names and labels.
struct AstSettingValue {
    std::string name;
    int64_t number = 0;  // numeric settings
    std::string text;    // string settings
    std::string label;   // the name when none is written
    SrcLoc loc;
};

struct AstSetting {
    bool isString = false;
    DataBase db = DataBase::None;  // Drv for internal
    int64_t index = 0;
    std::string name, meaning;
    const UnitInfo* unit = nullptr;
    std::vector<AstSettingValue> values;
    bool open = false;  // '...' among the values: it takes others than those named
    SrcLoc loc, nameLoc;
};

// One field of a key's record layout.
struct AstField {
    std::string name;
    const UnitInfo* unit = nullptr;  // its own, else the key's (resolved by the parser)
    std::string type;                // byte-string answers: u8 u16 u32 i8 i16 i32 be16 be32
    SrcLoc loc;
};

struct AstKeyDecl {
    DataBase db = DataBase::None;  // the data base of the key's range
    int64_t key = 0;
    std::string name, meaning;
    const UnitInfo* unit = nullptr;
    bool hasLayout = false;
    std::vector<AstField> fields;  // leading fields
    std::vector<AstField> each;    // the record repeated to the end of the answer
    SrcLoc loc, nameLoc, unitLoc, layoutLoc;
};

// A content rule of the model, checked on the compiled image with the
// library's own walk (rules.cpp):
//   check KEY lists every SETTING
//   check KEY lists the SETTING where OTHER answers [, and VALUE ...]
//   check KEY lists the SETTING of print_modes
//   check KEY both ways: C = V1 lists B by A, C = V2 lists A by B
struct AstCheck {
    enum class Kind { ListsEvery, ListsWhere, ListsRows, BothWays };
    Kind kind = Kind::ListsEvery;
    SrcLoc loc;
    DataBase db = DataBase::None;
    AstName key;
    int64_t keyNumber = -1;
    AstName setting;  // ListsEvery, ListsWhere
    AstName other;    // ListsWhere: the key that must answer
    int64_t otherNumber = -1;
    std::vector<AstName> extras;  // ListsWhere: values listed besides
    struct Direction {
        AstName selector, value;  // C = V
        AstName listed, by;       // lists B by A
    };
    Direction ways[2];  // BothWays
};

struct Description {
    std::vector<AstCheck> checks;

    // What declarations that did not parse would have given: the names and
    // keys they were seen to declare.  Later passes stay silent about
    // these, so that a syntax error does not bring a train of faults that
    // are only its echo.
    std::set<std::string> lostNames;
    std::set<int64_t> lostKeys;

    std::vector<AstSetting> settings;  // numeric and string, in text order
    std::vector<AstKeyDecl> keyDecls;
    std::vector<AstDecl> decls;  // in file order, then text order
    std::vector<AstItemList> itemLists;
    std::vector<AstComponentSet> componentSets;
    std::optional<AstPrintModes> printModes;
};

}  // namespace kvzc

#endif  // KVZC_AST_H
