// SPDX-License-Identifier: MIT
// image_check.cpp - the check of a well-formed image.
//
// One pass over the nodes checks every node's own references and notes, for
// every node it names, the role it is named in; a second pass checks that
// case, mask and string nodes stand only in their roles.  Every node that a
// node names comes after it, so a node's roles are all known by the time the
// first pass reaches it.
#include "engine/image_check.h"

#include "engine/byte_order.h"
#include "engine/entry_table.h"
#include "engine/plain_read.h"
#include "kvzmodel.h"
#include "platform/platform.h"

namespace kvz {

namespace {

// The roles a node is named in, as bits.
constexpr uint8_t kInCaseRun = 1;  // a member of a case run
constexpr uint8_t kAsMask = 2;     // the operand of a masked switch
constexpr uint8_t kAsString = 4;   // the arg of a string case
// Stands also gives this role to node 0 without its being named.
constexpr uint8_t kOrdinary = 8;   // a child, a target

constexpr uint32_t kKeyWords = 65536 / 32;  // one bit for every 16-bit key

// Three views into the one zeroed block that CheckDataImage allocates and frees; nothing here owns
// memory. The checker only ever adds bits, so the block serves a single run: on a second one the
// first RootIndex key would already count as seen.
struct Scratch {
    uint8_t* role;       // nodeCount entries
    uint32_t* rootKeys;  // kKeyWords: the RootIndex keys seen
    uint32_t* leafKeys;  // kKeyWords: the keys that leaves carry
};

// The upper bits of the key choose the word and the low five the bit: key 0x500F is bit 15 of word
// 640. The key must be below 65536, as neither helper tests it.
bool TestBit(const uint32_t* bits, uint32_t key) { return (bits[key >> 5] >> (key & 31)) & 1u; }
void SetBit(uint32_t* bits, uint32_t key) { bits[key >> 5] |= 1u << (key & 31); }

// What node and other hold depends on the fault: other may be a node index, a kind, a pool, a key
// or a row. DescribeImageFault must read them the way the place that raised the fault filled them
// in.
ImageCheck Fault(ImageFault fault, uint32_t node = 0, uint32_t other = 0) {
    return ImageCheck{DB_ERROR, fault, node, other};
}

class Checker {
  public:
    Checker(const DataImage& image, const Scratch& s) : im_(image), s_(s) {}

    ImageCheck Run() {
        for (uint32_t i = 0; i < im_.nodeCount; ++i) {
            const ImageCheck c = Node(i);
            if (c.fault != ImageFault::NONE) return c;
        }
        for (uint32_t i = 0; i < im_.nodeCount; ++i) {
            const ImageCheck c = Stands(i);
            if (c.fault != ImageFault::NONE) return c;
        }
        ImageCheck c = RootIndex();
        if (c.fault == ImageFault::NONE) c = SideTables();
        if (c.fault == ImageFault::NONE) c = Entries();
        return c;
    }

  private:
    static ImageCheck Ok() { return ImageCheck{DB_OK, ImageFault::NONE, 0, 0}; }

    // Node i names node j in role r.
    ImageCheck Named(uint32_t i, uint64_t j, uint8_t r) {
        // j is 64 bits wide so that a first index plus a count cannot wrap: 0xFFFFFFFF + 1 stays
        // beyond the table instead of becoming node 0. The report keeps only its low 32 bits.
        if (j >= im_.nodeCount)
            return Fault(ImageFault::NAMES_BEYOND_TABLE, i, static_cast<uint32_t>(j));
        // Strictly forward naming, a node naming itself included, rules out cycles, and it ensures
        // that role[j] is complete before Node reaches j.
        if (j <= i) return Fault(ImageFault::NAMES_EARLIER, i, static_cast<uint32_t>(j));
        // Roles accumulate, since several nodes may name the same one; whether the combination is
        // allowed is left to Stands.
        s_.role[j] |= r;
        return Ok();
    }

    bool SliceInPool(NodePool pool, uint32_t offset, uint32_t count) const {
        switch (pool) {
            case NodePool::BYTES:
                return SliceInside(offset, count, im_.bytePoolSize, im_.bytePool);
            case NodePool::INT16:
                return SliceInside(offset, count, im_.int16Count, im_.int16Pool);
            case NodePool::INT32:
                return SliceInside(offset, count, im_.int32Count, im_.int32Pool);
            case NodePool::NONE:
                break;
        }
        // A kind without a pool has no slice to test, so it passes.
        return true;
    }

    // The cases of switch i from first on: each named in a case run and of a
    // kind the switch accepts.  A masked switch's run follows its mask node.
    ImageCheck CaseRunOf(uint32_t i, uint32_t kind, uint32_t first, uint32_t count, uint32_t maskAt,
                         bool masked) {
        // With a count of 0 nothing is tested, not even first.
        for (uint32_t c = 0; c < count; ++c) {
            const uint64_t at = uint64_t{first} + c;
            if (masked) {
                // The order is tested against the mask node, not the switch. Switch has already
                // shown that the mask comes after the switch, so a case after the mask comes after
                // both. The fault likewise names the mask node, whose operand places the run.
                if (at >= im_.nodeCount || at <= maskAt)
                    return Fault(ImageFault::MASK_CASE_OUTSIDE, maskAt);
                s_.role[at] |= kInCaseRun;
            } else {
                const ImageCheck named = Named(i, at, kInCaseRun);
                if (named.fault != ImageFault::NONE) return named;
            }
            // Both branches above have shown that at is below nodeCount, so this read stays inside
            // the table.
            const uint32_t ck = NodeKindOf(im_.nodes[at]);
            if (!SwitchAcceptsCase(kind, ck)) return Fault(ImageFault::CASE_RUN_HOLDS, i, ck);
        }
        return Ok();
    }

    // Checks what node i refers to, by the class of its kind, and marks the nodes it names. Must
    // be called in rising index order: the string-node exemption below reads role[i], which only
    // earlier nodes can have set.
    ImageCheck Node(uint32_t i) {
        const DbNode n = im_.nodes[i];
        const uint32_t kind = NodeKindOf(n), op = NodeOperand(n), low = ArgLow(n);
        switch (ClassOf(kind)) {
            case NodeClass::STORED_LEAF:
                // A string node is an NK_BYTES node whose slice is in the
                // StringPool; its string case checks it.
                if (!SliceInPool(PoolOf(kind), op, low) &&
                    !(kind == NK_BYTES && (s_.role[i] & kAsString)))
                    return Fault(ImageFault::SLICE_BEYOND_POOL, i,
                                 static_cast<uint32_t>(PoolOf(kind)));
                return Ok();
            case NodeClass::COMPUTED_LEAF:
            case NodeClass::MASK:  // its masked switch checks it
                return Ok();
            case NodeClass::GROUP:
            case NodeClass::FILTER:
            case NodeClass::GUARDED_GROUP:
                // The children are op to op + low - 1, so a low of 0 means no children and op is
                // then not tested.
                for (uint32_t c = 0; c < low; ++c) {
                    const ImageCheck named = Named(i, uint64_t{op} + c, kOrdinary);
                    if (named.fault != ImageFault::NONE) return named;
                }
                return Ok();
            case NodeClass::SWITCH:
                return Switch(i, n);
            case NodeClass::CASE:
                return Case(i, n);
            case NodeClass::NONE:
                break;
        }
        // Reached only by a kind whose class is NONE; every other class returns inside the switch.
        return Fault(ImageFault::NOT_A_KIND, i, kind);
    }

    ImageCheck Switch(uint32_t i, DbNode n) {
        const uint32_t kind = NodeKindOf(n), op = NodeOperand(n);
        if (OperandIsMaskNode(kind)) {
            ImageCheck c = Named(i, op, kAsMask);
            if (c.fault != ImageFault::NONE) return c;
            if (!IsMaskKind(NodeKindOf(im_.nodes[op]))) return Fault(ImageFault::NO_MASK_NODE, i);
            return CaseRunOf(i, kind, NodeOperand(im_.nodes[op]), CaseCount(n), op, true);
        }
        ImageCheck c = CaseRunOf(i, kind, op, CaseCount(n), 0, false);
        // A locale switch's source is checked last and is the fault reported.
        if (SelectorOf(kind) == SelectorSource::LOCALE && ArgHigh(n) != kLocaleCountrySource)
            c = Fault(ImageFault::LOCALE_SOURCE, i);
        return c;
    }

    ImageCheck Case(uint32_t i, DbNode n) {
        // Every case kind names its target in the operand; range and string cases also use arg,
        // which is tested below.
        ImageCheck c = Named(i, NodeOperand(n), kOrdinary);
        if (c.fault != ImageFault::NONE) return c;
        switch (NodeKindOf(n)) {
            case NK_RANGE_CASE:
                // arg is the index of the first of two neighbouring Int32Pool entries.
                if (!SliceInside(n.arg, 2, im_.int32Count, im_.int32Pool))
                    return Fault(ImageFault::RANGE_BEYOND_POOL, i);
                break;
            case NK_STRING_CASE: {
                // Marks the string node before Node reaches it, which lifts the BytePool test
                // there; the StringPool test below takes its place. If the same node is also the
                // case's target, it gets both roles and Stands refuses it.
                c = Named(i, n.arg, kAsString);
                if (c.fault != ImageFault::NONE) return c;
                const DbNode s = im_.nodes[n.arg];
                if (NodeKindOf(s) != NK_BYTES || !SliceInside(PoolOffset(s), ElementCount(s),
                                                              im_.stringPoolSize, im_.stringPool))
                    return Fault(ImageFault::NO_STRING_NODE, i);
                break;
            }
            default:
                break;
        }
        return Ok();
    }

    // Case, mask and string nodes stand only where they belong; other nodes
    // never stand in a case run.
    ImageCheck Stands(uint32_t i) const {
        const uint32_t kind = NodeKindOf(im_.nodes[i]);
        const uint8_t r = s_.role[i];
        const bool inRun = r & kInCaseRun, asMask = r & kAsMask, asString = r & kAsString;
        // No node can name node 0, because names only point forward, so it would otherwise have no
        // role. Counting it as ordinary makes a mask node there misplaced rather than unnamed.
        const bool ordinary = (r & kOrdinary) || i == 0;
        if (IsCaseKind(kind) && (ordinary || asMask || asString))
            return Fault(ImageFault::CASE_OUTSIDE_RUN, i);
        if (IsMaskKind(kind) && (ordinary || inRun || asString))
            return Fault(ImageFault::MASK_MISPLACED, i);
        // The test above has excluded the other roles, so this mask is named by nobody.
        if (IsMaskKind(kind) && !asMask) return Fault(ImageFault::MASK_UNNAMED, i);
        // Several string cases may share one string node, since they all set the same bit; any
        // other role beside it is refused.
        if (asString && (ordinary || inRun || asMask))
            return Fault(ImageFault::STRING_NODE_REUSED, i);
        // Catches the case node that nothing names; one named in a wrong role was refused above.
        if (IsCaseKind(kind) && !inRun) return Fault(ImageFault::CASE_OUTSIDE_RUN, i);
        return Ok();
    }

    // Unique keys, entries in range; every key with a leaf and every leaf's
    // key in the RootIndex (string nodes carry no key).
    ImageCheck RootIndex() const {
        for (uint32_t i = 0; i < im_.rootCount; ++i) {
            const uint32_t key = im_.rootKeys[i];
            // Tested before the bit is set, so the second occurrence of a key is the one that
            // fails.
            if (TestBit(s_.rootKeys, key)) return Fault(ImageFault::ROOT_KEY_TWICE, 0, key);
            SetBit(s_.rootKeys, key);
            if (im_.rootNodes[i] >= im_.nodeCount)
                return Fault(ImageFault::ROOT_BEYOND_TABLE, 0, key);
        }
        // Leaves are collected from the whole node table, whether or not an entry leads to them.
        // The string-node exemption relies on the roles from the Node pass.
        for (uint32_t i = 0; i < im_.nodeCount; ++i)
            if (IsLeafKind(NodeKindOf(im_.nodes[i])) && !(s_.role[i] & kAsString))
                SetBit(s_.leafKeys, LeafKey(im_.nodes[i]));
        // The two loops compare the key sets in both directions and report the lowest key that
        // differs. A leaf key missing from the RootIndex is reported before a RootIndex key
        // without a leaf.
        for (uint32_t key = 0; key < 65536; ++key)
            if (TestBit(s_.leafKeys, key) && !TestBit(s_.rootKeys, key))
                return Fault(ImageFault::LEAF_KEY_NOT_IN_ROOT, 0, key);
        for (uint32_t key = 0; key < 65536; ++key)
            if (TestBit(s_.rootKeys, key) && !TestBit(s_.leafKeys, key))
                return Fault(ImageFault::ROOT_KEY_WITHOUT_LEAF, 0, key);
        return Ok();
    }

    // A table the image does not have is passed over, not reported.
    ImageCheck SideTables() const {
        const ComponentTable& ct = im_.components;
        if (HasComponents(ct))
            for (uint32_t p = 0; p < ct.componentNodeCount; ++p)
                if (ct.componentNodes[p] >= im_.nodeCount)
                    return Fault(ImageFault::COMPONENT_BEYOND_TABLE, 0, ct.componentNodes[p]);
        const PrintModeTable& pm = im_.printModes;
        if (HasPrintModes(pm))
            for (uint32_t r = 0; r < pm.selectorCount; ++r) {
                const PrintModeSelector& s = pm.selectors[r];
                // Any of the four indices can cause this fault; the result gives the row in other,
                // but not which index it was.
                if (s.indexA >= pm.blockCountA || s.indexB >= pm.blockCountB ||
                    s.indexC >= pm.blockCountC || s.indexD >= pm.blockCountD)
                    return Fault(ImageFault::PRINT_MODE_BLOCK, 0, r);
            }
        return Ok();
    }

    // The entry table: its shape, then every RootIndex key's record as the
    // read finds it, against the key's entry; then that the table holds no
    // record besides those.
    ImageCheck Entries() const {
        const EntryTable& t = im_.entries;
        if (!HasEntryTable(t)) return Ok();
        if (t.slotBits == 0 || t.slotBits > kMaxKeyIndexBits || t.slotCount != 1u << t.slotBits ||
            t.probeLimit == 0 || t.probeLimit > t.slotCount)
            return Fault(ImageFault::ENTRY_TABLE_SHAPE);
        for (uint32_t pos = 0; pos < im_.rootCount; ++pos) {
            const uint32_t key = im_.rootKeys[pos];
            bool damaged = false;
            const EntryRecord* r = FindEntryRecord(t, key, &damaged);
            if (r == nullptr) return Fault(ImageFault::ENTRY_RECORD_MISSING, 0, key);
            if (!RecordAgrees(*r, pos)) return Fault(ImageFault::ENTRY_RECORD_DISAGREES, 0, key);
        }
        uint32_t held = 0;
        for (uint32_t i = 0; i < t.slotCount; ++i) held += t.records[i].form != EF_EMPTY;
        // Every key found has a record of its own, so any more are strays.
        if (held != im_.rootCount) return Fault(ImageFault::ENTRY_RECORD_STRAY);
        return Ok();
    }

    // Whether record r gives what the RootIndex entry at pos gives: the
    // read-out of its stored leaf (held answer), the leaf itself, or the
    // position and the held and decision table headers.
    bool RecordAgrees(const EntryRecord& r, uint32_t pos) const {
        const DbNode entry = im_.nodes[im_.rootNodes[pos]];
        const bool ownLeaf =
            IsStoredLeafKind(NodeKindOf(entry)) && LeafKey(entry) == im_.rootKeys[pos];
        switch (r.form) {
            case EF_ANSWER: {
                if (!ownLeaf || r.size > kEntryAnswerBytes) return false;
                // Room for any short copy's blocks; a longer answer gives DB_MORE_DATA.
                uint8_t answer[64] = {};
                uint32_t size = 0;
                if (ReadStoredLeaf(&im_, ValueRef{entry.head, entry.arg}, kEntryAnswerBytes, answer,
                                   &size) != DB_OK ||
                    size != r.size)
                    return false;
                for (uint32_t i = 0; i < size; ++i)
                    if (answer[i] != r.bytes[i]) return false;
                return true;
            }
            case EF_LEAF:
                return ownLeaf && GetLittleEndian32(r.bytes) == entry.head &&
                       GetLittleEndian32(r.bytes + 4) == entry.arg;
            case EF_ENTRY:
                return GetLittleEndian32(r.bytes) == pos &&
                       GetLittleEndian32(r.bytes + 4) ==
                           (HasHeldAnswers(im_.held) ? im_.held.entryHeld[pos] : 0) &&
                       GetLittleEndian32(r.bytes + 8) ==
                           (HasDecisions(im_.decisions) ? im_.decisions.entryTables[pos] : 0);
            default:
                return false;
        }
    }

    const DataImage& im_;
    const Scratch& s_;
};

// Text written into a caller's buffer, cut at its size, counting the whole.
class Text {
  public:
    // With a size of 0 nothing is written to out, and the text is only measured.
    Text(char* out, uint32_t size) : out_(out), size_(size) {}
    Text& Put(const char* s) {
        while (*s) Char(*s++);
        return *this;
    }
    Text& Decimal(uint32_t v) {
        // Ten digits hold the largest uint32_t, 4294967295. They are produced from the last to the
        // first, so 407 is stored as 7, 0, 4 and then put out backwards; the do loop makes 0 give
        // one digit.
        char digits[10];
        uint32_t n = 0;
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        while (n > 0) Char(digits[--n]);
        return *this;
    }
    // 0x and at least four upper-case hexadecimal digits, as keys are written.
    Text& Key(uint32_t v) {
        Put("0x");
        bool started = false;
        for (int shift = 28; shift >= 0; shift -= 4) {
            const uint32_t d = (v >> shift) & 0xFu;
            // Leading zeros are dropped only above the low four digits: 0x2A gives 0x002A, and
            // 0x12345 gives 0x12345.
            if (d != 0 || shift < 16) started = true;
            if (started) Char("0123456789ABCDEF"[d]);
        }
        return *this;
    }
    Text& Node(uint32_t i) { return Put("node ").Decimal(i).Put(": "); }
    // Returns the length of the whole text without its terminator, so a result not below size
    // means it was cut. "no image" in a buffer of 8 leaves "no imag" and a terminator, and returns
    // 8.
    uint32_t Finish() {
        if (size_ > 0) out_[length_ < size_ ? length_ : size_ - 1] = '\0';
        return length_;
    }

  private:
    void Char(char c) {
        // The last byte is kept free for the terminator that Finish writes, and the length goes on
        // counting past the end.
        if (length_ + 1 < size_) out_[length_] = c;
        ++length_;
    }
    char* out_;
    uint32_t size_;
    uint32_t length_ = 0;
};

// Turns the pool number in a SLICE_BEYOND_POOL fault back into a name. SliceInPool cannot fail for
// NONE, so for such a fault the default stands for BYTES.
const char* PoolName(uint32_t pool) {
    switch (static_cast<NodePool>(pool)) {
        case NodePool::INT16:
            return "Int16Pool";
        case NodePool::INT32:
            return "Int32Pool";
        default:
            return "BytePool";
    }
}

}  // namespace

ImageCheck CheckDataImage(const DataImage* image) {
    // These tests come before anything reads the arrays. A null array is accepted when its count
    // is 0.
    if (image == nullptr) return Fault(ImageFault::NO_IMAGE);
    if (image->nodeCount > 0 && image->nodes == nullptr) return Fault(ImageFault::NODES_ABSENT);
    if (image->rootCount > 0 && (image->rootKeys == nullptr || image->rootNodes == nullptr))
        return Fault(ImageFault::ROOT_INDEX_ABSENT);
    // Two sets of 2048 words of four bytes each, 16384 bytes together.
    constexpr uint32_t kBitBytes = 2 * kKeyWords * sizeof(uint32_t);
    // The role bytes follow the two key bit sets, so the words stay aligned.
    if (image->nodeCount > UINT32_MAX - kBitBytes) return Fault(ImageFault::NO_MEMORY);
    // The test above keeps this sum from wrapping to a block too small for the roles. An image of
    // 1000 nodes needs 17384 bytes.
    const uint32_t bytes = kBitBytes + image->nodeCount;
    auto* block = static_cast<uint32_t*>(PlatformAlloc(bytes));
    if (block == nullptr) return Fault(ImageFault::NO_MEMORY);
    auto* raw = reinterpret_cast<uint8_t*>(block);
    // Every role and key bit must start clear, or a key would seem seen before its first entry.
    for (uint32_t b = 0; b < bytes; ++b) raw[b] = 0;
    // The RootIndex keys start at byte 0, the leaf keys at byte 8192 and the roles at byte 16384.
    const Scratch scratch{raw + kBitBytes, block, block + kKeyWords};
    // The result is held by value, so it remains valid once the block is freed on the single path
    // below.
    const ImageCheck result = Checker(*image, scratch).Run();
    PlatformFree(block);
    return result;
}

uint32_t DescribeImageFault(const ImageCheck& c, char* out, uint32_t size) {
    Text t(out, size);
    switch (c.fault) {
        case ImageFault::NONE:
            break;
        case ImageFault::NO_IMAGE:
            t.Put("no image");
            break;
        case ImageFault::NODES_ABSENT:
            t.Put("a node count without a node table");
            break;
        case ImageFault::ROOT_INDEX_ABSENT:
            t.Put("a RootIndex count without its arrays");
            break;
        case ImageFault::NAMES_BEYOND_TABLE:
            t.Node(c.node).Put("names node ").Decimal(c.other).Put(" beyond the node table");
            break;
        case ImageFault::NAMES_EARLIER:
            t.Node(c.node)
                .Put("names node ")
                .Decimal(c.other)
                .Put(", which does not come after it");
            break;
        case ImageFault::SLICE_BEYOND_POOL:
            t.Node(c.node).Put("slice beyond the ").Put(PoolName(c.other));
            break;
        case ImageFault::CASE_RUN_HOLDS:
            t.Node(c.node).Put("case run holds a node of kind ").Decimal(c.other);
            break;
        case ImageFault::LOCALE_SOURCE:
            t.Node(c.node).Put("locale switch without the source ").Key(kLocaleCountrySource);
            break;
        case ImageFault::NO_MASK_NODE:
            t.Node(c.node).Put("masked switch does not name a mask node");
            break;
        case ImageFault::MASK_CASE_OUTSIDE:
            t.Node(c.node).Put("mask names a case outside the table or before it");
            break;
        case ImageFault::RANGE_BEYOND_POOL:
            t.Node(c.node).Put("range pair beyond the Int32Pool");
            break;
        case ImageFault::NO_STRING_NODE:
            t.Node(c.node).Put("string case without a string node inside the StringPool");
            break;
        case ImageFault::NOT_A_KIND:
            t.Node(c.node).Put("kind ").Decimal(c.other).Put(" is not a node kind");
            break;
        case ImageFault::CASE_OUTSIDE_RUN:
            t.Node(c.node).Put("case node outside a case run");
            break;
        case ImageFault::MASK_MISPLACED:
            t.Node(c.node).Put("mask node where no masked switch names it");
            break;
        case ImageFault::MASK_UNNAMED:
            t.Node(c.node).Put("mask node that no masked switch names");
            break;
        case ImageFault::STRING_NODE_REUSED:
            t.Node(c.node).Put("string node used as another node");
            break;
        case ImageFault::ROOT_KEY_TWICE:
            t.Put("RootIndex key ").Key(c.other).Put(" twice");
            break;
        case ImageFault::ROOT_BEYOND_TABLE:
            t.Put("RootIndex entry of key ").Key(c.other).Put(" beyond the node table");
            break;
        case ImageFault::LEAF_KEY_NOT_IN_ROOT:
            t.Put("leaf key ").Key(c.other).Put(" is not in the RootIndex");
            break;
        case ImageFault::ROOT_KEY_WITHOUT_LEAF:
            t.Put("RootIndex key ").Key(c.other).Put(" has no leaf");
            break;
        case ImageFault::COMPONENT_BEYOND_TABLE:
            t.Put("component node ").Decimal(c.other).Put(" beyond the node table");
            break;
        case ImageFault::PRINT_MODE_BLOCK:
            t.Put("print-mode row names a block beyond its array");
            break;
        case ImageFault::ENTRY_TABLE_SHAPE:
            t.Put("entry table of a slot count, bits or probe limit out of bounds");
            break;
        case ImageFault::ENTRY_RECORD_MISSING:
            t.Put("RootIndex key ").Key(c.other).Put(" has no record in the entry table");
            break;
        case ImageFault::ENTRY_RECORD_DISAGREES:
            t.Put("the entry table's record of key ").Key(c.other).Put(" disagrees with its entry");
            break;
        case ImageFault::ENTRY_RECORD_STRAY:
            t.Put("the entry table holds a record of no RootIndex key");
            break;
        case ImageFault::NO_MEMORY:
            t.Put("no memory for the check");
            break;
    }
    return t.Finish();
}

}  // namespace kvz
