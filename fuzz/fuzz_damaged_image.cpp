// SPDX-License-Identifier: MIT
// Damaged copies of the built-in image, evaluated for every key.
//
// An input is a list of damages applied to a fresh copy of the image: node
// words changed (kind, operand, counts, whole values, bits), pool entries
// changed (range bounds, string bytes, value names), RootIndex entries and
// side-table entries changed, arrays truncated (the copy's array is
// allocated with exactly the new count, so a read past it is an
// AddressSanitizer report), members made absent, and the key index and the
// decision tables damaged the same ways.  Then every key of the
// RootIndex and every Drv aggregate key is asked through AccessDataBase with
// a size query and a read: no crash, no read outside an array, only the
// eight result codes, nothing written outside the buffer, nothing leaked.
// The image check (engine/image_check.h) runs on every damaged copy first:
// it reads only inside the arrays' counts, answers DB_OK with no fault or
// DB_ERROR with a fault it can describe, and gives back its working memory.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "api/access.h"
#include "drv/query_keys.h"
#include "engine/data_image.h"
#include "engine/image_check.h"
#include "fuzz_support.h"
#include "kvzmodel_host.h"
#include "platform/platform.h"

namespace kvz::fuzz {
namespace {

// One array of the damaged copy: exactly count elements on the heap, or
// absent.
template <typename T>
struct Array {
    std::unique_ptr<T[]> data;
    uint32_t count = 0;
    // Set by damage, this leaves count alone, so View can state a null pointer beside a non-zero
    // count. CopyFrom on a null source sets it too, but with a count of 0.
    bool absent = false;

    void CopyFrom(const T* from, uint32_t n) {
        absent = from == nullptr;
        count = absent ? 0 : n;
        // The allocation has exactly count elements, without slack, which is what lets
        // AddressSanitizer see a read of element count.
        data.reset(new T[count]);
        // A null source has count 0 here, so memcpy is not handed a null pointer, which is
        // undefined even for zero bytes.
        if (count) std::memcpy(static_cast<void*>(data.get()), from, sizeof(T) * count);
    }
    // Moves the first n elements into a smaller allocation instead of just lowering count, since
    // the old block would still allow reads past n. Pointers obtained from At before the call
    // dangle afterwards. An n equal to count changes nothing.
    void Truncate(uint32_t n) {
        if (n >= count) return;
        std::unique_ptr<T[]> shorter(new T[n]);
        if (n) std::memcpy(static_cast<void*>(shorter.get()), data.get(), sizeof(T) * n);
        data = std::move(shorter);
        count = n;
    }
    // Draws an index from the input and returns that element, or null for an empty array, in which
    // case no input is used. Callers must test for null.
    T* At(Reader& in) { return count ? &data[in.Below(count)] : nullptr; }
    const T* Get() const { return absent ? nullptr : data.get(); }
};

// Owns a heap copy of each array of a DataImage. The constructor fills it, the Damage functions
// change it, FixCounts brings the shared counts back within the arrays, and View describes the
// result as a DataImage, in that order.
struct DamagedImage {
    Array<DbNode> nodes;
    Array<uint16_t> rootKeys;
    Array<uint32_t> rootNodes;
    Array<int32_t> int32Pool;
    Array<uint16_t> int16Pool;
    Array<uint8_t> bytePool, stringPool;
    Array<uint16_t> listIds, listCounts;
    Array<uint32_t> listStarts;
    Array<uint16_t> itemIds;
    Array<uint32_t> itemValues;
    Array<uint16_t> setKeys, componentCounts;
    Array<uint32_t> componentStarts, componentNodes;
    Array<PrintModeSelector> selectors;
    Array<PrintModeBlockA> blocksA;
    Array<PrintModeBlockB> blocksB;
    Array<PrintModeBlockC> blocksC;
    Array<PrintModeBlockD> blocksD;
    // The accelerators.
    Array<uint16_t> keySlots;
    KeyIndex keyIndex{};
    Array<uint32_t> entryTables;
    Array<DecisionRecord> records;
    Array<uint8_t> classMap;
    Array<int32_t> breakpoints;
    Array<uint16_t> cells;
    Array<DbNode> answers;
    // The counts as the record states them; normally the arrays' own.
    uint32_t rootCount = 0, listCount = 0, itemCount = 0, setCount = 0;

    // Arrays that share a count in the record are each copied with that count, so they start out
    // equally long and can be truncated separately later.
    explicit DamagedImage(const DataImage& im) {
        nodes.CopyFrom(im.nodes, im.nodeCount);
        rootKeys.CopyFrom(im.rootKeys, im.rootCount);
        rootNodes.CopyFrom(im.rootNodes, im.rootCount);
        int32Pool.CopyFrom(im.int32Pool, im.int32Count);
        int16Pool.CopyFrom(im.int16Pool, im.int16Count);
        bytePool.CopyFrom(im.bytePool, im.bytePoolSize);
        stringPool.CopyFrom(im.stringPool, im.stringPoolSize);
        const ItemListTable& l = im.itemLists;
        listIds.CopyFrom(l.listIds, l.listCount);
        listCounts.CopyFrom(l.listCounts, l.listCount);
        listStarts.CopyFrom(l.listStarts, l.listCount);
        itemIds.CopyFrom(l.itemIds, l.itemCount);
        itemValues.CopyFrom(l.itemValues, l.itemCount);
        const ComponentTable& c = im.components;
        setKeys.CopyFrom(c.setKeys, c.setCount);
        componentCounts.CopyFrom(c.componentCounts, c.setCount);
        componentStarts.CopyFrom(c.componentStarts, c.setCount);
        componentNodes.CopyFrom(c.componentNodes, c.componentNodeCount);
        const PrintModeTable& p = im.printModes;
        selectors.CopyFrom(p.selectors, p.selectorCount);
        blocksA.CopyFrom(p.blocksA, p.blockCountA);
        blocksB.CopyFrom(p.blocksB, p.blockCountB);
        blocksC.CopyFrom(p.blocksC, p.blockCountC);
        blocksD.CopyFrom(p.blocksD, p.blockCountD);
        keyIndex = im.keyIndex;
        keySlots.CopyFrom(im.keyIndex.slots, im.keyIndex.slotCount);
        const DecisionTables& t = im.decisions;
        // The entry tables run parallel to the root keys and have no count of their own, so
        // rootCount gives their length here and FixCounts has to keep it within them.
        entryTables.CopyFrom(t.entryTables, im.rootCount);
        records.CopyFrom(t.records, t.recordCount);
        classMap.CopyFrom(t.classMap, t.classMapSize);
        breakpoints.CopyFrom(t.breakpoints, t.breakpointCount);
        cells.CopyFrom(t.cells, t.cellCount);
        answers.CopyFrom(t.answers, t.answerCount);
        rootCount = im.rootCount;
        listCount = l.listCount;
        itemCount = l.itemCount;
        setCount = c.setCount;
    }

    // Parallel arrays share one count in the record; it may not exceed the
    // shortest of them.
    void FixCounts() {
        // If truncation leaves 100 root keys, 100 root nodes and 40 entry tables, rootCount drops
        // to 40. Absent entry tables put no limit on it: an image built without them has count 0
        // there, and taking that as a bound would leave it no keys at all.
        rootCount = std::min({rootCount, rootKeys.count, rootNodes.count,
                              entryTables.absent ? rootCount : entryTables.count});
        // Damage may have raised the stated slot count above the array. It is capped because a
        // read the record itself permits would be the harness's error, not the library's. The
        // other key index fields keep their damaged values.
        keyIndex.slotCount = std::min(keyIndex.slotCount, keySlots.count);
        listCount = std::min({listCount, listIds.count, listCounts.count, listStarts.count});
        itemCount = std::min({itemCount, itemIds.count, itemValues.count});
        setCount =
            std::min({setCount, setKeys.count, componentCounts.count, componentStarts.count});
    }

    // The result borrows the arrays, so this object must outlive it, and no further truncation may
    // happen while it is in use. Arrays without partners state their own count; parallel ones
    // state the shared counts that FixCounts has limited.
    DataImage View() const {
        DataImage im{};
        im.nodes = nodes.Get();
        im.nodeCount = nodes.count;
        im.rootKeys = rootKeys.Get();
        im.rootNodes = rootNodes.Get();
        im.rootCount = rootCount;
        im.int32Pool = int32Pool.Get();
        im.int32Count = int32Pool.count;
        im.int16Pool = int16Pool.Get();
        im.int16Count = int16Pool.count;
        im.bytePool = bytePool.Get();
        im.bytePoolSize = bytePool.count;
        im.stringPool = stringPool.Get();
        im.stringPoolSize = stringPool.count;
        im.itemLists = ItemListTable{listIds.Get(), listCounts.Get(), listStarts.Get(), listCount,
                                     itemIds.Get(), itemValues.Get(), itemCount};
        im.components = ComponentTable{setKeys.Get(), componentCounts.Get(), componentStarts.Get(),
                                       setCount,      componentNodes.Get(),  componentNodes.count};
        im.printModes = PrintModeTable{
            selectors.Get(), selectors.count, blocksA.Get(), blocksA.count, blocksB.Get(),
            blocksB.count,   blocksC.Get(),   blocksC.count, blocksD.Get(), blocksD.count};
        im.keyIndex = keyIndex;
        // The structure copied on the line before still points at the slots of the image it was
        // taken from; this redirects it to the damaged copy's slots.
        im.keyIndex.slots = keySlots.Get();
        im.decisions =
            DecisionTables{entryTables.Get(), records.Get(),     records.count,     classMap.Get(),
                           classMap.count,    breakpoints.Get(), breakpoints.count, cells.Get(),
                           cells.count,       answers.Get(),     answers.count};
        return im;
    }
};

// A node index or count near the edges of the node table, or any.
uint32_t NearEdge(Reader& in, uint32_t count) {
    // For a count of 100 the cases give 99, 100, 100 to 102, 0 to 100, one of the two largest
    // 24-bit values, or any word. A count of 0 is allowed: count - 1 then wraps to 0xFFFFFFFF,
    // which callers passing an edge of 0 get as an all-ones entry.
    switch (in.Byte() % 6) {
        case 0:
            return count - 1;
        case 1:
            return count;
        case 2:
            return count + in.Below(3);
        case 3:
            return in.Below(count + 1);
        case 4:
            return 0xFFFFFF - in.Below(2);
        default:
            return in.U32();
    }
}

// Changes one randomly chosen node. Apart from the whole-word cases, the head and arg are rebuilt
// from their decoded halves, so one part changes while the other stays plausible and the evaluator
// gets past its first tests.
void DamageNode(Reader& in, DamagedImage& d) {
    DbNode* n = d.nodes.At(in);
    if (!n) return;
    const uint32_t count = d.nodes.count;
    switch (in.Byte() % 9) {
        case 0:  // another kind, valid or not
            n->head = MakeHead(in.Bit() ? 1 + in.Below(21) : in.Byte(), NodeOperand(*n));
            break;
        case 1:  // operand: a node index or pool offset near an edge
            n->head = MakeHead(NodeKindOf(*n), NearEdge(in, count));
            break;
        // The drawn index runs from 0 to the node's own index, so a node can also refer to itself.
        case 2:  // operand: an earlier node (a cycle)
            n->head = MakeHead(NodeKindOf(*n),
                               in.Below(static_cast<uint32_t>(n - d.nodes.data.get()) + 1));
            break;
        // One more than the true count is the smallest step past the end of a run of children or
        // cases.
        case 3:  // count, child count or case count
            n->arg = MakeArg(ArgHigh(*n), in.Bit() ? in.U16() : ArgLow(*n) + 1);
            break;
        // Either the high half is replaced or one of its 16 bits is flipped; the low half is kept.
        case 4:  // key, setting index, guard
            n->arg = MakeArg(in.Bit() ? in.U16() : ArgHigh(*n) ^ (1u << in.Below(16)), ArgLow(*n));
            break;
        case 5:  // a whole arg: case value, string node, range pair, mask
            n->arg = in.Bit() ? NearEdge(in, count) : in.U32();
            break;
        case 6:  // one bit anywhere
            (in.Bit() ? n->head : n->arg) ^= 1u << in.Below(32);
            break;
        case 7:  // a copy of another node
            *n = *d.nodes.At(in);
            break;
        default:
            n->head = in.U32();
            n->arg = in.U32();
            break;
    }
}

template <typename T>
void DamageEntry(Reader& in, Array<T>& a, uint32_t edge) {
    // The value is cut to the entry's type, so an edge drawn as 0xFFFFFE is stored as 0xFFFE in a
    // 16-bit array and as 0xFE in a byte array. An empty array is left alone.
    if (T* e = a.At(in)) *e = static_cast<T>(in.Bit() ? NearEdge(in, edge) : in.U32());
}

void DamageArrays(Reader& in, DamagedImage& d) {
    // Which member (or the stated counts), truncated or made absent.
    const uint32_t which = in.Below(22);
    // Drawn before the array is chosen, so the choice between the two damages is made the same way
    // for each array. Making an array absent uses no more input, while truncating draws a length
    // from 0 to the present count.
    const bool absent = in.Bit();
    auto apply = [&](auto& array) {
        if (absent)
            array.absent = true;
        else
            array.Truncate(in.Below(array.count + 1));
    };
    switch (which) {
        case 0:
            apply(d.nodes);
            break;
        case 1:
            apply(d.rootKeys);
            break;
        case 2:
            apply(d.rootNodes);
            break;
        case 3:
            apply(d.int32Pool);
            break;
        case 4:
            apply(d.int16Pool);
            break;
        case 5:
            apply(d.bytePool);
            break;
        case 6:
            apply(d.stringPool);
            break;
        case 7:
            apply(d.listIds);
            break;
        case 8:
            apply(d.listCounts);
            break;
        case 9:
            apply(d.listStarts);
            break;
        case 10:
            apply(d.itemIds);
            break;
        case 11:
            apply(d.itemValues);
            break;
        case 12:
            apply(d.setKeys);
            break;
        case 13:
            apply(d.componentCounts);
            break;
        case 14:
            apply(d.componentStarts);
            break;
        case 15:
            apply(d.componentNodes);
            break;
        case 16:
            apply(d.selectors);
            break;
        case 17:
            apply(d.blocksA);
            break;
        case 18:
            apply(d.blocksB);
            break;
        case 19:
            apply(d.blocksC);
            break;
        case 20:
            apply(d.blocksD);
            break;
        default:  // a stated count below the arrays'
            // The arrays keep their length and only the stated counts fall, so the record
            // describes fewer entries than are there. Each new count lies between 0 and the old
            // one.
            d.rootCount = in.Below(d.rootCount + 1);
            d.listCount = in.Below(d.listCount + 1);
            d.setCount = in.Below(d.setCount + 1);
            d.itemCount = in.Below(d.itemCount + 1);
            break;
    }
}

// The key index and the decision tables: fields, entries, arrays.
void DamageAccelerators(Reader& in, DamagedImage& d) {
    // Remainders 0 to 8 change a field or an entry; 9 to 11 share the default, so about a quarter
    // of the draws hit a whole array.
    switch (in.Byte() % 12) {
        case 0: {
            uint32_t* fields[] = {&d.keyIndex.slotCount, &d.keyIndex.slotBits,
                                  &d.keyIndex.multiplier, &d.keyIndex.probeLimit};
            uint32_t& f = *fields[in.Below(4)];
            // The edge is the field's own value, so a field of 8 tends to become 7, 8, 9 or 10,
            // which tests off-by-one limits better than random words do.
            f = in.Bit() ? NearEdge(in, f) : in.U32();
            break;
        }
        case 1:
            // The edge is the number of root entries, so a slot can come to name an entry just
            // past the last one.
            DamageEntry(in, d.keySlots, d.rootCount);
            break;
        case 2:
            DamageEntry(in, d.entryTables, d.records.count);
            break;
        case 3:  // a header record's field, read as a header wherever it stands
            if (DecisionRecord* r = d.records.At(in)) {
                // The record is decoded, one field is changed and it is encoded again, which
                // leaves its other fields as they were.
                DecisionTable t = TableOf(*r);
                uint32_t* fields[] = {&t.settingsNeeded, &t.dimCount, &t.firstCell, &t.cellCount};
                uint32_t& f = *fields[in.Below(4)];
                // The larger of the two lengths serves as edge because the fields cover both
                // record and cell positions.
                f = in.Bit() ? NearEdge(in, std::max(d.records.count, d.cells.count)) : in.U32();
                *r = MakeTableRecord(t);
            }
            break;
        case 4:  // a dimension record's field
            if (DecisionRecord* r = d.records.At(in)) {
                DecisionDim m = DimOf(*r);
                switch (in.Below(5)) {
                    case 0:
                        m.setting = in.U16();
                        break;
                    case 1:
                        m.classCount = in.U16();
                        break;
                    case 2:
                        m.low = static_cast<int32_t>(in.U32());
                        break;
                    case 3:
                        // Half the draws turn the dimension into a searched one while its other
                        // fields stay, so an offset meant for one kind of lookup is used for the
                        // other.
                        m.span = in.Bit() ? kSearchedDimension : NearEdge(in, d.classMap.count);
                        break;
                    default:
                        // The offset's edge is the longer of the class map and the breakpoints.
                        m.mapOffset = NearEdge(in, std::max(d.classMap.count, d.breakpoints.count));
                        break;
                }
                *r = MakeDimRecord(m);
            }
            break;
        case 5:
            // Around 255 the cast to a byte wraps: 254 and 255 are kept, while 256 and 257 become
            // 0 and 1.
            DamageEntry(in, d.classMap, 255);
            break;
        case 6:
            DamageEntry(in, d.breakpoints, 0);
            break;
        case 7:
            // The edge is the number of answers, so a cell can point at the last answer or just
            // behind it.
            DamageEntry(in, d.cells, d.answers.count);
            break;
        case 8:
            if (DbNode* n = d.answers.At(in)) {
                n->head = in.U32();
                // Half the draws keep the high half of arg and replace the low one, so part of the
                // answer still looks valid.
                n->arg = in.Bit() ? MakeArg(ArgHigh(*n), in.U16()) : in.U32();
            }
            break;
        default: {  // an array truncated or absent
            const bool absent = in.Bit();
            auto apply = [&](auto& array) {
                if (absent)
                    array.absent = true;
                else
                    array.Truncate(in.Below(array.count + 1));
            };
            // Records and answers each take two of the nine draws, the other arrays one.
            switch (in.Below(9)) {
                case 0:
                    apply(d.keySlots);
                    break;
                case 1:
                    apply(d.entryTables);
                    break;
                case 2:
                case 3:
                    apply(d.records);
                    break;
                case 4:
                    apply(d.classMap);
                    break;
                case 5:
                    apply(d.breakpoints);
                    break;
                case 6:
                    apply(d.cells);
                    break;
                default:
                    apply(d.answers);
                    break;
            }
            break;
        }
    }
}

// Applies one kind of damage, chosen by a byte. Node damage has three of the ten remainders, the
// other kinds one each, with the last shared between several nodes and the accelerators.
void Damage(Reader& in, DamagedImage& d) {
    const uint32_t nodeCount = d.nodes.count;
    switch (in.Byte() % 10) {
        case 0:
        case 1:
        case 2:
            DamageNode(in, d);
            break;
        case 3:
            DamageArrays(in, d);
            break;
        case 4:
            if (in.Bit())
                DamageEntry(in, d.rootNodes, nodeCount);
            else
                DamageEntry(in, d.rootKeys, 0x5008);
            break;
        case 5:  // pools: range bounds, int16 entries, bytes of values and labels
            switch (in.Byte() % 4) {
                case 0:
                    DamageEntry(in, d.int32Pool, 0);
                    break;
                case 1:
                    DamageEntry(in, d.int16Pool, 0);
                    break;
                case 2:
                    DamageEntry(in, d.bytePool, 0);
                    break;
                default:
                    DamageEntry(in, d.stringPool, 0);
                    break;
            }
            break;
        case 6:  // item lists
            switch (in.Byte() % 4) {
                case 0:
                    // A count near the number of items makes start plus count run past the item
                    // arrays even when the start is untouched.
                    DamageEntry(in, d.listCounts, d.itemIds.count);
                    break;
                case 1:
                    DamageEntry(in, d.listStarts, d.itemIds.count);
                    break;
                case 2:
                    DamageEntry(in, d.listIds, 106);
                    break;
                default:
                    DamageEntry(in, d.itemIds, 0);
                    break;
            }
            break;
        case 7:  // component sets
            switch (in.Byte() % 3) {
                case 0:
                    DamageEntry(in, d.componentCounts, d.componentNodes.count);
                    break;
                case 1:
                    DamageEntry(in, d.componentStarts, d.componentNodes.count);
                    break;
                default:
                    DamageEntry(in, d.componentNodes, nodeCount);
                    break;
            }
            break;
        case 8:  // print-mode rows: block indexes and match values
            if (PrintModeSelector* s = d.selectors.At(in)) {
                // The row is treated as an array of 16-bit fields of which the first ten can be
                // hit, so PrintModeSelector must stay at least 20 bytes long and made of such
                // fields.
                uint16_t* fields = reinterpret_cast<uint16_t*>(s);
                fields[in.Below(10)] = static_cast<uint16_t>(
                    in.Bit() ? NearEdge(in, std::max(d.blocksA.count, d.blocksD.count)) : in.U16());
            }
            break;
        default:  // several nodes at once, or the accelerators
            if (in.Bit()) {
                // The number drawn is 0 to 7, so this branch may leave the image alone; the
                // accelerator branch does at least one damage.
                for (uint32_t i = in.Below(8); i > 0; --i) DamageNode(in, d);
            } else {
                for (uint32_t i = 1 + in.Below(4); i > 0; --i) DamageAccelerators(in, d);
            }
            break;
    }
}

// Tries the data bases in order and returns the first whose range, both ends included, holds the
// key, or -1. TheWorld drops the keys that give -1, so the calls to Check get a real data base
// number.
int32_t DataBaseOf(uint32_t key) {
    for (int32_t db = DB_ID_ROOT; db <= DB_ID_SM; ++db) {
        KeyRange r{};
        if (KeyRangeOf(db, &r) && key >= r.first && key <= r.last) return db;
    }
    return -1;
}

// What stays the same for every input: facts about the undamaged image, the sorted keys to ask and
// one open printer handle.
struct World {
    ImageFacts facts;
    std::vector<uint32_t> keys;
    PrinterHandle printer = nullptr;
};

// Built by the first input and kept for the life of the process. The static pointer keeps it
// reachable, so it does not count as a leak.
const World& TheWorld() {
    static const World* world = [] {
        auto* w = new World;
        const DataImage& image = *BuiltinImage();
        w->facts = CollectFacts(image);
        w->keys.assign(image.rootKeys.get(), image.rootKeys + image.rootCount);
        // The Drv keys that the aggregate queries answer, some without a
        // RootIndex entry.
        for (const DrvQueryKey& q : kDrvQueryKeys) w->keys.push_back(q.key);
        // std::unique removes equal neighbours only, so the sort must come first. A query key that
        // also has a root entry would otherwise be asked twice for each input.
        std::sort(w->keys.begin(), w->keys.end());
        w->keys.erase(std::unique(w->keys.begin(), w->keys.end()), w->keys.end());
        // Internal keys are reached only through the aggregate queries.
        std::erase_if(w->keys, [](uint32_t k) { return DataBaseOf(k) < 0; });
        // Clock, locale and printer data are fixed so that an input gives the same answers on
        // every run and a failure can be reproduced.
        const KVZHostTime t{2025, 7, 1, 8, 30, 0};
        KVZHost_SetFixedTime(&t);
        KVZHost_SetLocaleCountry("49");
        const char16_t name[] = u"Damaged Image Printer";
        KVZHost_AddPrinter(reinterpret_cast<const KvzChar16*>(name));
        const uint8_t zero[4] = {0, 0, 0, 0};
        KVZHost_SetPrinterData(reinterpret_cast<const KvzChar16*>(name),
                               reinterpret_cast<const KvzChar16*>(u"VtqUI_CustomECPMode"), zero, 4);
        PlatformOpenPrinter(reinterpret_cast<const KvzChar16*>(name), &w->printer);
        return w;
    }();
    return *world;
}

// Follows a caller's two steps: a call with no buffer to learn the size, then a read into a buffer
// of that size. Any of the result codes will do, since a damaged image may rightly fail.
void Check(const DataImage& image, const AccessContext& context, int32_t db, uint32_t key) {
    uint32_t size = 0;
    int32_t r = AccessDataBase(&image, db, key, &context, 0, nullptr, &size);
    KVZ_FUZZ_CHECK(IsResultCode(r), "result is not a result code", key, r);
    // The damaged arrays and the fuzzer's vectors are alive at this point, so zero works only
    // because they are not in this count. It has to be taken after each call, so that a leak is
    // reported with the key that caused it.
    KVZ_FUZZ_CHECK(KVZHost_GetHeapStats().liveBlocks == 0, "heap block left live", key, r);
    // Without a size there is nothing to read, so any other result ends the test of this key.
    if (r != DB_MORE_DATA) return;
    // A damaged count can claim a huge answer. A claim of 0x20000 bytes is read into a buffer of
    // 65536, which keeps the allocation small and also tries a buffer that is too short.
    const uint32_t n = std::min(size, 1u << 16);
    GuardedBuffer buffer(n);
    r = AccessDataBase(&image, db, key, &context, n, buffer.data(), &size);
    KVZ_FUZZ_CHECK(IsResultCode(r), "result is not a result code", key, r);
    // The guard bytes are checked on every result, because a failing read must not write outside
    // the buffer either.
    KVZ_FUZZ_CHECK(buffer.GuardsIntact(), "write outside the buffer", key, n);
    KVZ_FUZZ_CHECK(KVZHost_GetHeapStats().liveBlocks == 0, "heap block left live", key, r);
}

}  // namespace
}  // namespace kvz::fuzz

// libFuzzer calls this once for each input. Setup, damage, image check and key queries follow in
// that order, and a broken rule is reported through KVZ_FUZZ_CHECK rather than the return value.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kvz::fuzz;
    const World& world = TheWorld();
    Reader in(data, size);
    // A new copy is made from the built-in image each time, so damage from one input does not
    // carry over to the next.
    DamagedImage damaged(*kvz::BuiltinImage());
    // The context first, so that damages can grow at the input's end.
    FuzzContext fc;
    fc.Fill(in, world.facts, 120);
    if (in.Bit()) fc.context.printer = world.printer;
    // One to 16 damages are applied, fewer when the input runs out first, so bytes added at the
    // end of an input can add damages without changing the earlier ones.
    for (uint32_t i = 1 + in.Below(16); i > 0 && !in.Empty(); --i) Damage(in, damaged);
    // Must follow the last damage, since truncation can shorten any of the parallel arrays, and
    // precede View, which copies the counts into the record.
    damaged.FixCounts();
    const kvz::DataImage image = damaged.View();
    const kvz::ImageCheck check = kvz::CheckDataImage(&image);
    // The two checks below work in both directions: no fault must go with DB_OK and an empty
    // description, and a fault with DB_ERROR and some text.
    const bool holds = check.fault == kvz::ImageFault::NONE;
    KVZ_FUZZ_CHECK(check.result == (holds ? DB_OK : DB_ERROR), "check result beside its fault", 0,
                   check.result);
    char text[160];
    const uint32_t length = kvz::DescribeImageFault(check, text, sizeof text);
    KVZ_FUZZ_CHECK(holds == (length == 0), "fault without a description", 0,
                   static_cast<int32_t>(check.fault));
    KVZ_FUZZ_CHECK(KVZHost_GetHeapStats().liveBlocks == 0, "image check left a heap block", 0,
                   check.result);
    // The keys are asked even when the image check has found a fault, so AccessDataBase has to
    // cope with the damage on its own.
    for (uint32_t key : world.keys) Check(image, fc.context, DataBaseOf(key), key);
    return 0;
}
