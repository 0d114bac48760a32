// SPDX-License-Identifier: MIT
// data_image.h - the compiled data base of one printer model.
//
// The image is constant data reached through one DataImage record: each array
// with its element count.  A null array reference is an absent array; every
// operation that needs it fails with DB_ERROR.  All offsets and indexes count
// elements, not bytes.  Multi-byte numbers are little-endian.
//
//   member        element      holds
//   nodes         DbNode       the node graph (see node_format.h)
//   rootKeys      uint16_t     RootIndex: the keys (unique)
//   rootNodes     uint32_t     RootIndex: each key's entry node
//   int32Pool     int32_t      NK_INT32 leaves; NK_RANGE_CASE (low, high) pairs
//   int16Pool     uint16_t     NK_INT16 (signed) and NK_UINT16 leaves
//   bytePool      uint8_t      NK_BYTES, NK_SBYTE, NK_UBYTE, NK_TEXT leaves
//   stringPool    uint8_t      string-case labels, no terminators
//   itemLists     side table   fixed item lists of the Drv data base
//   components    side table   component sets of the Drv data base
//   printModes    side table   selector rows and record blocks of key 0x101E
//   keyIndex      accelerator  hash of the RootIndex keys (optional)
//   decisions     accelerator  precomputed answers of numeric walks (optional)
//   held          accelerator  the short answers of those tables, in their cells (optional)
//   entries       accelerator  each key's entry in one record, found by its key (optional)
//
// The accelerators are made by the image compiler from the rest of the
// image.  They change how fast an answer is found, never which answer: an
// image without them (null arrays) is read by the linear scan and the walk.
//
// Invariants of a well-formed image (the image compiler checks them; the
// engine tests each reference only when it follows it):
//   1. every node index named by a node or by rootNodes is below nodeCount;
//   2. every node that a node names has a higher index than its namer, so the
//      graph is acyclic;
//   3. children and cases are consecutive runs; runs and targets may be shared;
//   4. case nodes stand only in case runs, mask nodes only as the operand of an
//      NK_SWITCH_MASKED, string nodes only as the arg of an NK_STRING_CASE;
//   5. every slice lies inside its pool (an NK_RANGE_CASE index plus 2 does not
//      exceed int32Count);
//   6. every key a leaf carries is in the RootIndex and every RootIndex key has
//      at least one leaf.
#ifndef KVZ_ENGINE_DATA_IMAGE_H
#define KVZ_ENGINE_DATA_IMAGE_H

#include <cstddef>
#include <cstdint>

#include "engine/node_format.h"

namespace kvz {

// A reference to one of the image's arrays, held as the distance in bytes
// from the reference itself to the array's first element, 0 for an absent
// array.  An image compiled into the library (the image compiler lays it
// out as one object, its arrays after its DataImage record) thus holds only
// constant distances, which need no relocation when the library is loaded,
// so its pages stay shared between the processes that load it.  A
// reference made from an address at run time (an image read into vectors)
// works out its distance, and a copy works out its own, so that DataImage
// records are made, assigned and copied as if their members were pointers.
template <typename T>
class ImageArray {
  public:
    constexpr ImageArray() = default;
    constexpr ImageArray(std::nullptr_t) {}  // NOLINT(google-explicit-constructor)
    ImageArray(const T* at) { Place(at); }   // NOLINT(google-explicit-constructor)
    ImageArray(const ImageArray& other) { Place(other.get()); }
    ImageArray& operator=(const ImageArray& other) {
        Place(other.get());
        return *this;
    }
    ImageArray& operator=(const T* at) {
        Place(at);
        return *this;
    }
    ~ImageArray() = default;

    // The reference `bytes` from where it is stored (the image compiler's
    // constant distances).
    static constexpr ImageArray AtDistance(std::ptrdiff_t bytes) { return ImageArray(bytes, 0); }

    const T* get() const {
        return distance_ == 0 ? nullptr
                              : reinterpret_cast<const T*>(
                                    reinterpret_cast<const unsigned char*>(this) + distance_);
    }
    operator const T*() const { return get(); }  // NOLINT(google-explicit-constructor)
    constexpr explicit operator bool() const { return distance_ != 0; }

  private:
    constexpr ImageArray(std::ptrdiff_t bytes, int) : distance_(bytes) {}
    void Place(const T* at) {
        distance_ = at == nullptr ? 0
                                  : static_cast<std::ptrdiff_t>(reinterpret_cast<uintptr_t>(at) -
                                                                reinterpret_cast<uintptr_t>(this));
    }
    std::ptrdiff_t distance_ = 0;
};

// Fixed item lists (Drv item-list queries).  List i holds positions
// listStarts[i] .. listStarts[i] + listCounts[i] - 1 of itemIds/itemValues.
// A list's id is the index of the numeric setting whose values it enumerates.
// Absent when any of the five arrays is null.
struct ItemListTable {
    ImageArray<uint16_t> listIds;
    ImageArray<uint16_t> listCounts;
    ImageArray<uint32_t> listStarts;
    uint32_t listCount;
    ImageArray<uint16_t> itemIds;
    ImageArray<uint32_t> itemValues;
    uint32_t itemCount;
};

// Component sets (Drv keys 0x1018 to 0x101D).  Set i's components are the
// nodes componentNodes[componentStarts[i] .. + componentCounts[i] - 1],
// each evaluated for key 0x5008.  Absent when any array is null.
struct ComponentTable {
    ImageArray<uint16_t> setKeys;
    ImageArray<uint16_t> componentCounts;
    ImageArray<uint32_t> componentStarts;
    uint32_t setCount;
    ImageArray<uint32_t> componentNodes;
    uint32_t componentNodeCount;
};

// One selector row of the print-mode table, 20 bytes.  The match values are
// sign-extended and compared with settings[4], [9], [5], [8], [6], [81].
struct PrintModeSelector {
    int16_t match4;
    int16_t match9;
    int16_t match5;
    int16_t match8;
    int16_t match6;
    int16_t match81;
    uint16_t indexA;  // block of blocksA copied to record offset 0
    uint16_t indexB;  // block of blocksB copied to record offset 48
    uint16_t indexC;  // block of blocksC copied to record offset 88
    uint16_t indexD;  // block of blocksD copied to record offset 124
};
static_assert(sizeof(PrintModeSelector) == 20, "selector row is 20 bytes");

// The numeric settings that a selector row's match values are compared
// with, in the order of its fields, and the match value of field i.
inline constexpr uint32_t kPrintModeMatchSettings[] = {4, 9, 5, 8, 6, 81};
inline constexpr uint32_t kPrintModeMatchCount =
    sizeof kPrintModeMatchSettings / sizeof kPrintModeMatchSettings[0];
constexpr int16_t PrintModeMatch(const PrintModeSelector& row, uint32_t i) {
    switch (i) {
        case 0:
            return row.match4;
        case 1:
            return row.match9;
        case 2:
            return row.match5;
        case 3:
            return row.match8;
        case 4:
            return row.match6;
        default:
            return row.match81;
    }
}

// The record blocks are copied byte for byte, so the image holds them as
// bytes; the compiler lays out their little-endian fields (kPrintModeFields).
struct PrintModeBlockA {
    uint8_t bytes[48];
};
struct PrintModeBlockB {
    uint8_t bytes[40];
};
struct PrintModeBlockC {
    uint8_t bytes[36];
};
struct PrintModeBlockD {
    uint8_t bytes[48];
};

// The 192-byte record of key 0x101E as the caller receives it: the four
// blocks that the chosen selector row names, then 20 zero bytes.
struct PrintModeRecord {
    PrintModeBlockA a;
    PrintModeBlockB b;
    PrintModeBlockC c;
    PrintModeBlockD d;
    uint8_t reserved[20];
};
static_assert(sizeof(PrintModeBlockA) == 48 && sizeof(PrintModeBlockB) == 40 &&
                  sizeof(PrintModeBlockC) == 36 && sizeof(PrintModeBlockD) == 48,
              "print-mode blocks are 48, 40, 36 and 48 bytes");
static_assert(sizeof(PrintModeRecord) == 192, "the print-mode record is 192 bytes");

constexpr uint32_t kPrintModeRecordSize = sizeof(PrintModeRecord);

// The parts of the record: the four blocks and the reserved tail.
enum PrintModePart : uint8_t {
    PM_BLOCK_A = 0,
    PM_BLOCK_B = 1,
    PM_BLOCK_C = 2,
    PM_BLOCK_D = 3,
    PM_RESERVED = 4,
};
constexpr uint32_t kPrintModeBlockCount = 4;  // parts that come from the image
constexpr uint32_t kPrintModePartCount = 5;

struct PrintModePartPlace {
    uint32_t offset;  // in the record
    uint32_t size;    // bytes
};
constexpr PrintModePartPlace kPrintModeParts[kPrintModePartCount] = {
    {offsetof(PrintModeRecord, a), sizeof(PrintModeBlockA)},
    {offsetof(PrintModeRecord, b), sizeof(PrintModeBlockB)},
    {offsetof(PrintModeRecord, c), sizeof(PrintModeBlockC)},
    {offsetof(PrintModeRecord, d), sizeof(PrintModeBlockD)},
    {offsetof(PrintModeRecord, reserved), sizeof(PrintModeRecord::reserved)},
};

// What a field's bytes hold.
enum PrintModeForm : uint8_t {
    PMF_NUMBER,  // one little-endian unsigned number of 2 or 4 bytes
    PMF_TEXT,    // characters, NUL-padded to the width
    PMF_BYTES,   // bytes of no known meaning, zero-padded to the width
    PMF_ZERO,    // reserved: always zero, never written in a description
};

// One field of the record.  A group names consecutive number fields that a
// description writes as one list of values (resolution 720, 720, 720, 720),
// and each of them on its own too (w18 720).
struct PrintModeField {
    PrintModePart part;
    PrintModeForm form;
    uint16_t offset;    // in its part
    uint16_t width;     // bytes
    const char* name;   // the description's word for it; null when reserved
    const char* group;  // the group it belongs to, or null
};

// The record's fields, part by part, in the order of their offsets; each
// part is covered exactly (checked below).  Block A: 16-bit words at 0 to 26
// (four of them the resolutions), the table file name at 28.  Block C:
// 16-bit words at 0 to 6, 32-bit words at 8, 12 and 16, 16 zero bytes.
// Blocks B and D are opaque.
constexpr PrintModeField kPrintModeFields[] = {
    {PM_BLOCK_A, PMF_NUMBER, 0, 2, "w0", nullptr},
    {PM_BLOCK_A, PMF_NUMBER, 2, 2, "w2", nullptr},
    {PM_BLOCK_A, PMF_NUMBER, 4, 2, "w4", nullptr},
    {PM_BLOCK_A, PMF_NUMBER, 6, 2, "w6", nullptr},
    {PM_BLOCK_A, PMF_NUMBER, 8, 2, "w8", nullptr},
    {PM_BLOCK_A, PMF_NUMBER, 10, 2, "w10", nullptr},
    {PM_BLOCK_A, PMF_NUMBER, 12, 2, "w12", nullptr},
    {PM_BLOCK_A, PMF_NUMBER, 14, 2, "w14", nullptr},
    {PM_BLOCK_A, PMF_NUMBER, 16, 2, "w16", nullptr},
    {PM_BLOCK_A, PMF_NUMBER, 18, 2, "w18", "resolution"},
    {PM_BLOCK_A, PMF_NUMBER, 20, 2, "w20", "resolution"},
    {PM_BLOCK_A, PMF_NUMBER, 22, 2, "w22", "resolution"},
    {PM_BLOCK_A, PMF_NUMBER, 24, 2, "w24", "resolution"},
    {PM_BLOCK_A, PMF_NUMBER, 26, 2, "w26", nullptr},
    {PM_BLOCK_A, PMF_TEXT, 28, 20, "table_file", nullptr},
    {PM_BLOCK_B, PMF_BYTES, 0, 40, "bytes", nullptr},
    {PM_BLOCK_C, PMF_NUMBER, 0, 2, "w0", nullptr},
    {PM_BLOCK_C, PMF_NUMBER, 2, 2, "w2", nullptr},
    {PM_BLOCK_C, PMF_NUMBER, 4, 2, "w4", nullptr},
    {PM_BLOCK_C, PMF_NUMBER, 6, 2, "w6", nullptr},
    {PM_BLOCK_C, PMF_NUMBER, 8, 4, "d8", nullptr},
    {PM_BLOCK_C, PMF_NUMBER, 12, 4, "d12", nullptr},
    {PM_BLOCK_C, PMF_NUMBER, 16, 4, "d16", nullptr},
    {PM_BLOCK_C, PMF_ZERO, 20, 16, nullptr, nullptr},
    {PM_BLOCK_D, PMF_BYTES, 0, 48, "bytes", nullptr},
    {PM_RESERVED, PMF_ZERO, 0, 20, nullptr, nullptr},
};
constexpr uint32_t kPrintModeFieldCount = sizeof kPrintModeFields / sizeof kPrintModeFields[0];

// Whether the fields cover every part from its first byte to its last, in
// order, without a gap or an overlap, and numbers are 2 or 4 bytes.
constexpr bool PrintModeFieldsCoverTheRecord() {
    uint32_t part = 0, at = 0;
    for (const PrintModeField& f : kPrintModeFields) {
        if (f.part != part) {
            if (f.part != part + 1 || at != kPrintModeParts[part].size) return false;
            part = f.part;
            at = 0;
        }
        if (f.offset != at) return false;
        if (f.form == PMF_NUMBER && f.width != 2 && f.width != 4) return false;
        if ((f.form == PMF_ZERO) != (f.name == nullptr)) return false;
        at += f.width;
    }
    return part == PM_RESERVED && at == kPrintModeParts[part].size;
}
static_assert(PrintModeFieldsCoverTheRecord(), "kPrintModeFields covers the record exactly");

// Absent when any of its five arrays is null.
struct PrintModeTable {
    ImageArray<PrintModeSelector> selectors;
    uint32_t selectorCount;
    ImageArray<PrintModeBlockA> blocksA;
    uint32_t blockCountA;
    ImageArray<PrintModeBlockB> blocksB;
    uint32_t blockCountB;
    ImageArray<PrintModeBlockC> blocksC;
    uint32_t blockCountC;
    ImageArray<PrintModeBlockD> blocksD;
    uint32_t blockCountD;
};

// Key index: an open-addressed hash table over the RootIndex keys.  Key k's
// first slot is ((k * multiplier) mod 2^32) >> (32 - slotBits); a key is
// looked for in probeLimit consecutive slots (wrapping).  A slot holds the
// RootIndex position of its key plus 1, or 0 when empty.  The position found
// is taken only when rootKeys at it equals the key, so the index can only
// find the entry the scan finds.  Absent when slots is null.
struct KeyIndex {
    ImageArray<uint16_t> slots;
    uint32_t slotCount;   // 1 << slotBits
    uint32_t slotBits;    // 1 .. 24
    uint32_t multiplier;  // odd
    uint32_t probeLimit;  // 1 .. slotCount
};
constexpr uint32_t kMaxKeyIndexBits = 24;

// Decision tables.  For a key whose walk reads nothing but numeric settings
// (filters, numeric switches with equality, default and range cases), the
// compiler evaluates the walk once for every combination of the values that
// the walk's decisions distinguish and stores the answering leaf.  At run
// time each setting the decisions read is mapped to its class and the
// classes index the cell.
//
// A key's table is a run of 16-byte records: a header, then one record
// per dimension, so that one read brings the header and the first
// dimensions together.  A dimension classifies one setting v by its
// breakpoints b0 < b1 < ..: class(v) = the number of breakpoints <= v.  In a
// mapped dimension b0 is `low`; v < low is class 0, v - low < span is
// classMap[mapOffset + (v - low)], anything above is class classCount - 1.
// A dimension whose breakpoints lie too far apart for a map has span
// kSearchedDimension, and its classCount - 1 breakpoints stand in ascending
// order at breakpoints[mapOffset ..]; the class is found by binary search.
// The table's cellCount cells (the product of the classCounts) start at
// cells[firstCell], the first dimension varying slowest; a cell holds 0 for
// "no leaf answers" (DB_NOT_FOUND) or i + 1 for the leaf words answers[i].
//
// A table is used only when the context carries at least settingsNeeded
// numeric settings, so every setting that the walk may read is present;
// otherwise the walk runs and reports the missing setting.
constexpr uint32_t kSearchedDimension = 0xFFFFFFFFu;

struct DecisionRecord {
    uint32_t words[4];
};
static_assert(sizeof(DecisionRecord) == 16, "a record is 16 bytes");

// A header record, read.
struct DecisionTable {
    uint32_t settingsNeeded;
    uint32_t dimCount;
    uint32_t firstCell;
    uint32_t cellCount;
};

// A dimension record, read: the setting and the class count share word 0.
struct DecisionDim {
    uint32_t setting;     // 16 bits
    uint32_t classCount;  // 16 bits: breakpoints + 1
    int32_t low;
    uint32_t span;       // or kSearchedDimension
    uint32_t mapOffset;  // into classMap, or into breakpoints when searched
};

constexpr DecisionTable TableOf(const DecisionRecord& r) {
    return DecisionTable{r.words[0], r.words[1], r.words[2], r.words[3]};
}
constexpr DecisionDim DimOf(const DecisionRecord& r) {
    return DecisionDim{node_field::Extract(r.words[0], 0, 16),
                       node_field::Extract(r.words[0], 16, 16), static_cast<int32_t>(r.words[1]),
                       r.words[2], r.words[3]};
}
constexpr DecisionRecord MakeTableRecord(const DecisionTable& t) {
    return DecisionRecord{{t.settingsNeeded, t.dimCount, t.firstCell, t.cellCount}};
}
constexpr DecisionRecord MakeDimRecord(const DecisionDim& d) {
    return DecisionRecord{
        {node_field::Place(d.setting, 0, 16) | node_field::Place(d.classCount, 16, 16),
         static_cast<uint32_t>(d.low), d.span, d.mapOffset}};
}
static_assert(DimOf(MakeDimRecord(DecisionDim{28, 49, -5, 7, 9})).classCount == 49 &&
                  DimOf(MakeDimRecord(DecisionDim{28, 49, -5, 7, 9})).low == -5,
              "dimension record round trip");

// Absent when any array is null.  entryTables has rootCount entries: the
// record index + 1 of the table header of the key at that RootIndex
// position, 0 for none.
struct DecisionTables {
    ImageArray<uint32_t> entryTables;
    ImageArray<DecisionRecord> records;
    uint32_t recordCount;
    ImageArray<uint8_t> classMap;
    uint32_t classMapSize;
    ImageArray<int32_t> breakpoints;
    uint32_t breakpointCount;
    ImageArray<uint16_t> cells;
    uint32_t cellCount;
    ImageArray<DbNode> answers;
    uint32_t answerCount;
};

// Held answers (optional, made with the decision tables): for a tabled key
// whose classes are all found by class maps, cells that hold the answer
// bytes themselves, so that a read copies them from the cell instead of
// following the cell to its leaf and the leaf to its pool.
//
// entryHeld has rootCount entries: the record index + 1 of the key's held
// table header, 0 for none.  A header record is {settingsNeeded, dimCount,
// firstAnswer, answerCount}, followed by dimCount dimension records
// {setting, low, last, firstStep}: the dimension's value v gives the step
// steps[firstStep + clamp(v - low + 1, 0, last)], its class already
// multiplied by the cells of the dimensions after it, and the steps of all
// dimensions added up give the cell: answers[firstAnswer + sum].  A cell
// holds the answer's size and bytes (the read-out of the leaf the walk
// ends at, made by the engine's own read), kHeldNoLeaf where no leaf
// answers (DB_NOT_FOUND), or kHeldByLeaf where the answer is longer than a
// cell holds or computed, and the decision table answers.
constexpr uint32_t kHeldBytes = 8;
constexpr uint8_t kHeldNoLeaf = 0xFE;
constexpr uint8_t kHeldByLeaf = 0xFF;

struct HeldAnswer {
    uint8_t size;  // <= kHeldBytes, or kHeldNoLeaf / kHeldByLeaf
    uint8_t bytes[kHeldBytes];
};
static_assert(sizeof(HeldAnswer) == 9, "a held answer is 9 bytes");

// Absent when any array is null.
struct HeldAnswers {
    ImageArray<uint32_t> entryHeld;
    ImageArray<DecisionRecord> records;
    uint32_t recordCount;
    ImageArray<uint16_t> steps;
    uint32_t stepCount;
    ImageArray<HeldAnswer> answers;
    uint32_t answerCount;
};

// Entry table (optional; the image compiler makes it for an image whose
// key slots, RootIndex, node table and pools outgrow a core's first-level
// cache, kEntryTableMinReadBytes in tools/kvzc/accelerate.h): an
// open-addressed hash table of one 16-byte record per RootIndex key, so
// that a read of a key whose entry is its own stored leaf touches one
// record, and the leaf's pool only when the answer is longer than a record
// holds, instead of a key slot, the RootIndex's two arrays, the entry node
// and the pool.  Key k's first slot is ((k * multiplier) mod 2^32) >>
// (32 - slotBits); a key is looked for in probeLimit consecutive slots
// (wrapping), up to the first empty one.  A record's bytes hold, by its
// form:
//   EF_ANSWER  the answer itself, `size` bytes (at most kEntryAnswerBytes):
//              the read-out of the entry's stored leaf by the engine's own
//              read, as a read of the entry gives it;
//   EF_LEAF    the entry node, a stored leaf with a longer answer: its head
//              and arg, little-endian, at 0 and 4;
//   EF_ENTRY   any other entry (a selector, a computed value): the key's
//              RootIndex position at 0, its held table header (as
//              entryHeld gives it, 0 for none) at 4 and its decision table
//              header (as entryTables gives it, 0 for none) at 8,
//              little-endian; a held answer is read from its cell, a
//              table's answer from the table, anything else from the
//              position on as without the entry table.
// Every record's key and form agree with the RootIndex entry it stands
// for, and every RootIndex key has its record (the image check tests it);
// the read tests each reference it follows (a position beyond the
// RootIndex or naming another key, a slice outside its pool, a size beyond
// the record) and answers DB_ERROR for it.  Absent when records is null.
constexpr uint8_t EF_EMPTY = 0;
constexpr uint8_t EF_ANSWER = 1;
constexpr uint8_t EF_LEAF = 2;
constexpr uint8_t EF_ENTRY = 3;
constexpr uint32_t kEntryAnswerBytes = 12;

struct alignas(16) EntryRecord {
    uint16_t key;
    uint8_t form;  // EF_*
    uint8_t size;  // EF_ANSWER: the answer's bytes
    uint8_t bytes[kEntryAnswerBytes];
};
static_assert(sizeof(EntryRecord) == 16, "an entry record is 16 bytes");
static_assert(alignof(EntryRecord) == 16, "records aligned to 16 bytes straddle no cache line");

struct EntryTable {
    ImageArray<EntryRecord> records;
    uint32_t slotCount;   // 1 << slotBits
    uint32_t slotBits;    // 1 .. kMaxKeyIndexBits
    uint32_t multiplier;  // odd
    uint32_t probeLimit;  // 1 .. slotCount
};

struct DataImage {
    ImageArray<DbNode> nodes;
    uint32_t nodeCount;
    ImageArray<uint16_t> rootKeys;
    ImageArray<uint32_t> rootNodes;
    uint32_t rootCount;
    ImageArray<int32_t> int32Pool;
    uint32_t int32Count;
    ImageArray<uint16_t> int16Pool;
    uint32_t int16Count;
    ImageArray<uint8_t> bytePool;
    uint32_t bytePoolSize;
    ImageArray<uint8_t> stringPool;
    uint32_t stringPoolSize;
    ItemListTable itemLists;
    ComponentTable components;
    PrintModeTable printModes;
    KeyIndex keyIndex;
    DecisionTables decisions;
    HeldAnswers held;
    EntryTable entries = {};  // last and defaulted: an image source written without it is absent
};

// Whether the slice of count elements from offset lies inside a present pool
// of poolCount elements; written so that no arithmetic can wrap.
constexpr bool SliceInside(uint32_t offset, uint32_t count, uint32_t poolCount, const void* pool) {
    return pool != nullptr && offset <= poolCount && count <= poolCount - offset;
}

constexpr bool HasItemLists(const ItemListTable& t) {
    return t.listIds && t.listCounts && t.listStarts && t.itemIds && t.itemValues;
}
constexpr bool HasComponents(const ComponentTable& t) {
    return t.setKeys && t.componentCounts && t.componentStarts && t.componentNodes;
}
constexpr bool HasPrintModes(const PrintModeTable& t) {
    return t.selectors && t.blocksA && t.blocksB && t.blocksC && t.blocksD;
}

constexpr bool HasKeyIndex(const KeyIndex& k) { return static_cast<bool>(k.slots); }
constexpr bool HasDecisions(const DecisionTables& t) {
    return t.entryTables && t.records && t.classMap && t.breakpoints && t.cells && t.answers;
}
constexpr bool HasHeldAnswers(const HeldAnswers& t) {
    return t.entryHeld && t.records && t.steps && t.answers;
}
constexpr bool HasEntryTable(const EntryTable& t) { return static_cast<bool>(t.records); }

// Whether held tables are sound: every header that entryHeld names, its
// dimensions and their steps lie inside their arrays, every dimension's
// setting is below the table's settingsNeeded, the largest sum of steps
// names a cell of the table, the table's cells lie inside the answers, and
// every cell holds a size of at most kHeldBytes or one of the two marks.
// The image compiler writes this as a static_assert beside the tables it
// emits, so that an image compiled into the library is proven sound by the
// build, and its reads (kSound) test none of it again.
constexpr bool HeldAnswersSound(const uint32_t* entryHeld, uint32_t rootCount,
                                const DecisionRecord* records, uint32_t recordCount,
                                const uint16_t* steps, uint32_t stepCount,
                                const HeldAnswer* answers, uint32_t answerCount) {
    for (uint32_t pos = 0; pos < rootCount; ++pos) {
        const uint32_t header = entryHeld[pos];
        if (header == 0) continue;
        if (header > recordCount) return false;
        const DecisionRecord& table = records[header - 1];
        const uint32_t dimCount = table.words[1];
        if (dimCount > recordCount - header) return false;
        uint64_t largest = 0;
        for (uint32_t i = 0; i < dimCount; ++i) {
            const DecisionRecord& dim = records[header + i];
            if (dim.words[0] >= table.words[0] ||
                uint64_t{dim.words[3]} + dim.words[2] >= stepCount) {
                return false;
            }
            uint32_t most = 0;
            for (uint32_t at = 0; at <= dim.words[2]; ++at) {
                most = steps[dim.words[3] + at] > most ? steps[dim.words[3] + at] : most;
            }
            largest += most;
        }
        const uint32_t firstAnswer = table.words[2];
        const uint32_t cellCount = table.words[3];
        if (largest >= cellCount || firstAnswer > answerCount ||
            cellCount > answerCount - firstAnswer) {
            return false;
        }
    }
    for (uint32_t i = 0; i < answerCount; ++i) {
        const uint32_t size = answers[i].size;
        if (size > kHeldBytes && size != kHeldNoLeaf && size != kHeldByLeaf) return false;
    }
    return true;
}

// The library's built-in image, generated at build time from data/.
const DataImage* BuiltinImage();

}  // namespace kvz

#endif  // KVZ_ENGINE_DATA_IMAGE_H
