// SPDX-License-Identifier: MIT
// image.cpp - comparing images and reading a DataImage into vectors.
#include "image.h"

#include <cstring>

namespace kvzc {

namespace {
// Compares images and converts them between vectors and the pointer-and-count record that the
// engine reads. ImageView fills such a record with pointers into the Image it is given; the
// print-mode blocks it first copies from byte vectors into typed arrays of its own.
// ImageFromDataImage goes the other way and copies the arrays out into vectors. Both keep an
// absent side table apart from a present but empty one, and equality does so too.
bool SameSelector(const kvz::PrintModeSelector& a, const kvz::PrintModeSelector& b) {
    // The whole object is compared as bytes, so padding bytes, if the record had some, would count
    // like fields.
    return std::memcmp(&a, &b, sizeof a) == 0;
}
bool SameNode(const kvz::DbNode& a, const kvz::DbNode& b) {
    return a.head == b.head && a.arg == b.arg;
}

template <typename T>
std::vector<T> Copy(const T* p, uint32_t n) {
    return p ? std::vector<T>(p, p + n) : std::vector<T>();
}
template <typename Block>
std::vector<std::vector<uint8_t>> CopyBlocks(const Block* p, uint32_t n) {
    std::vector<std::vector<uint8_t>> out;
    for (uint32_t i = 0; p && i < n; ++i)
        out.emplace_back(p[i].bytes, p[i].bytes + sizeof p[i].bytes);
    return out;
}
template <typename T>
std::vector<T> Copy(const kvz::ImageArray<T>& p, uint32_t n) {
    return Copy(p.get(), n);
}
template <typename Block>
std::vector<std::vector<uint8_t>> CopyBlocks(const kvz::ImageArray<Block>& p, uint32_t n) {
    return CopyBlocks(p.get(), n);
}
}  // namespace

bool Image::PrintModes::operator==(const PrintModes& o) const {
    // The size test comes first because the loop indexes both vectors with the same i.
    if (selectors.size() != o.selectors.size()) return false;
    for (size_t i = 0; i < selectors.size(); ++i)
        if (!SameSelector(selectors[i], o.selectors[i])) return false;
    // Block order counts: the selectors refer to blocks by index, so the same blocks in another
    // order make a different table.
    for (int i = 0; i < 4; ++i)
        if (blocks[i] != o.blocks[i]) return false;
    return true;
}

bool Image::Decisions::operator==(const Decisions& o) const {
    // Compares vectors of plain records as bytes. The empty case is settled before memcmp, since
    // data() of an empty vector may be null and memcmp may not be given null even for zero bytes.
    auto same = [](const auto& a, const auto& b) {
        return a.size() == b.size() &&
               (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0);
    };
    return entryTables == o.entryTables && same(records, o.records) && classMap == o.classMap &&
           breakpoints == o.breakpoints && cells == o.cells && same(answers, o.answers);
}

bool Image::Held::operator==(const Held& o) const {
    auto same = [](const auto& a, const auto& b) {
        return a.size() == b.size() &&
               (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0);
    };
    return entryHeld == o.entryHeld && same(records, o.records) && steps == o.steps &&
           same(answers, o.answers);
}

bool Image::Entries::operator==(const Entries& o) const {
    // A record has no padding: its bytes are its fields.
    return records.size() == o.records.size() &&
           (records.empty() || std::memcmp(records.data(), o.records.data(),
                                           records.size() * sizeof records[0]) == 0) &&
           slotBits == o.slotBits && multiplier == o.multiplier && probeLimit == o.probeLimit;
}

bool Image::operator==(const Image& o) const {
    if (nodes.size() != o.nodes.size()) return false;
    for (size_t i = 0; i < nodes.size(); ++i)
        if (!SameNode(nodes[i], o.nodes[i])) return false;
    return rootKeys == o.rootKeys && rootNodes == o.rootNodes && int32Pool == o.int32Pool &&
           int16Pool == o.int16Pool && bytePool == o.bytePool && stringPool == o.stringPool &&
           itemLists == o.itemLists && components == o.components && printModes == o.printModes &&
           keyIndex == o.keyIndex && decisions == o.decisions && held == o.held &&
           entries == o.entries;
}

namespace {
// A present array even when empty: a vector's data() may be null then.
template <typename T>
const T* Present(const std::vector<T>& v) {
    // Static, so the returned pointer stays valid after the call. Each element type has one such
    // zero element, which its empty vectors share; the count of 0 beside it tells readers not to
    // use it.
    static const T kNone{};
    return v.empty() ? &kNone : v.data();
}
template <typename Block>
std::vector<Block> Blocks(const std::vector<std::vector<uint8_t>>& in) {
    std::vector<Block> out(in.size());
    // Reads a full block from every vector, so each must hold at least that many bytes. CheckImage
    // tests the sizes before it builds a view.
    for (size_t i = 0; i < in.size(); ++i)
        std::memcpy(out[i].bytes, in[i].data(), sizeof out[i].bytes);
    return out;
}
}  // namespace

ImageView::ImageView(const Image& im) {
    view_.nodes = Present(im.nodes);
    view_.nodeCount = static_cast<uint32_t>(im.nodes.size());
    view_.rootKeys = Present(im.rootKeys);
    view_.rootNodes = Present(im.rootNodes);
    view_.rootCount = static_cast<uint32_t>(im.rootKeys.size());
    view_.int32Pool = Present(im.int32Pool);
    view_.int32Count = static_cast<uint32_t>(im.int32Pool.size());
    view_.int16Pool = Present(im.int16Pool);
    view_.int16Count = static_cast<uint32_t>(im.int16Pool.size());
    view_.bytePool = Present(im.bytePool);
    view_.bytePoolSize = static_cast<uint32_t>(im.bytePool.size());
    view_.stringPool = Present(im.stringPool);
    view_.stringPoolSize = static_cast<uint32_t>(im.stringPool.size());
    if (im.itemLists) {
        const Image::ItemLists& t = *im.itemLists;
        view_.itemLists = {Present(t.listIds),
                           Present(t.listCounts),
                           Present(t.listStarts),
                           static_cast<uint32_t>(t.listIds.size()),
                           Present(t.itemIds),
                           Present(t.itemValues),
                           static_cast<uint32_t>(t.itemIds.size())};
    }
    if (im.components) {
        const Image::Components& t = *im.components;
        view_.components = {
            Present(t.setKeys),         Present(t.componentCounts),
            Present(t.componentStarts), static_cast<uint32_t>(t.setKeys.size()),
            Present(t.componentNodes),  static_cast<uint32_t>(t.componentNodes.size())};
    }
    if (im.printModes) {
        const Image::PrintModes& t = *im.printModes;
        a_ = Blocks<kvz::PrintModeBlockA>(t.blocks[0]);
        b_ = Blocks<kvz::PrintModeBlockB>(t.blocks[1]);
        c_ = Blocks<kvz::PrintModeBlockC>(t.blocks[2]);
        d_ = Blocks<kvz::PrintModeBlockD>(t.blocks[3]);
        view_.printModes = {Present(t.selectors), static_cast<uint32_t>(t.selectors.size()),
                            Present(a_),          static_cast<uint32_t>(a_.size()),
                            Present(b_),          static_cast<uint32_t>(b_.size()),
                            Present(c_),          static_cast<uint32_t>(c_.size()),
                            Present(d_),          static_cast<uint32_t>(d_.size())};
    }
    if (im.keyIndex) {
        const Image::KeyIndex& k = *im.keyIndex;
        view_.keyIndex = {Present(k.slots), static_cast<uint32_t>(k.slots.size()), k.slotBits,
                          k.multiplier, k.probeLimit};
    }
    if (im.decisions) {
        const Image::Decisions& t = *im.decisions;
        view_.decisions = {Present(t.entryTables),
                           Present(t.records),
                           static_cast<uint32_t>(t.records.size()),
                           Present(t.classMap),
                           static_cast<uint32_t>(t.classMap.size()),
                           Present(t.breakpoints),
                           static_cast<uint32_t>(t.breakpoints.size()),
                           Present(t.cells),
                           static_cast<uint32_t>(t.cells.size()),
                           Present(t.answers),
                           static_cast<uint32_t>(t.answers.size())};
    }
    if (im.entries) {
        const Image::Entries& t = *im.entries;
        view_.entries = {Present(t.records), static_cast<uint32_t>(t.records.size()), t.slotBits,
                         t.multiplier, t.probeLimit};
    }
    if (im.held) {
        const Image::Held& t = *im.held;
        view_.held = {Present(t.entryHeld),
                      Present(t.records),
                      static_cast<uint32_t>(t.records.size()),
                      Present(t.steps),
                      static_cast<uint32_t>(t.steps.size()),
                      Present(t.answers),
                      static_cast<uint32_t>(t.answers.size())};
    }
}

Image ImageFromDataImage(const kvz::DataImage& d) {
    Image im;
    im.nodes = Copy(d.nodes, d.nodeCount);
    im.rootKeys = Copy(d.rootKeys, d.rootCount);
    im.rootNodes = Copy(d.rootNodes, d.rootCount);
    im.int32Pool = Copy(d.int32Pool, d.int32Count);
    im.int16Pool = Copy(d.int16Pool, d.int16Count);
    im.bytePool = Copy(d.bytePool, d.bytePoolSize);
    im.stringPool = Copy(d.stringPool, d.stringPoolSize);
    if (kvz::HasItemLists(d.itemLists)) {
        const kvz::ItemListTable& t = d.itemLists;
        im.itemLists =
            Image::ItemLists{Copy(t.listIds, t.listCount), Copy(t.listCounts, t.listCount),
                             Copy(t.listStarts, t.listCount), Copy(t.itemIds, t.itemCount),
                             Copy(t.itemValues, t.itemCount)};
    }
    if (kvz::HasComponents(d.components)) {
        const kvz::ComponentTable& t = d.components;
        im.components = Image::Components{
            Copy(t.setKeys, t.setCount), Copy(t.componentCounts, t.setCount),
            Copy(t.componentStarts, t.setCount), Copy(t.componentNodes, t.componentNodeCount)};
    }
    if (kvz::HasPrintModes(d.printModes)) {
        const kvz::PrintModeTable& t = d.printModes;
        Image::PrintModes pm;
        pm.selectors = Copy(t.selectors, t.selectorCount);
        pm.blocks[0] = CopyBlocks(t.blocksA, t.blockCountA);
        pm.blocks[1] = CopyBlocks(t.blocksB, t.blockCountB);
        pm.blocks[2] = CopyBlocks(t.blocksC, t.blockCountC);
        pm.blocks[3] = CopyBlocks(t.blocksD, t.blockCountD);
        im.printModes = std::move(pm);
    }
    if (kvz::HasKeyIndex(d.keyIndex)) {
        const kvz::KeyIndex& k = d.keyIndex;
        im.keyIndex =
            Image::KeyIndex{Copy(k.slots, k.slotCount), k.slotBits, k.multiplier, k.probeLimit};
    }
    if (kvz::HasDecisions(d.decisions)) {
        const kvz::DecisionTables& t = d.decisions;
        im.decisions = Image::Decisions{
            Copy(t.entryTables, d.rootCount), Copy(t.records, t.recordCount),
            Copy(t.classMap, t.classMapSize), Copy(t.breakpoints, t.breakpointCount),
            Copy(t.cells, t.cellCount),       Copy(t.answers, t.answerCount)};
    }
    if (kvz::HasHeldAnswers(d.held)) {
        const kvz::HeldAnswers& t = d.held;
        im.held = Image::Held{Copy(t.entryHeld, d.rootCount), Copy(t.records, t.recordCount),
                              Copy(t.steps, t.stepCount), Copy(t.answers, t.answerCount)};
    }
    if (kvz::HasEntryTable(d.entries)) {
        const kvz::EntryTable& t = d.entries;
        im.entries =
            Image::Entries{Copy(t.records, t.slotCount), t.slotBits, t.multiplier, t.probeLimit};
    }
    return im;
}

}  // namespace kvzc
