// SPDX-License-Identifier: MIT
// image.h - a compiled data image held in vectors: what the emitter writes
// out as constant tables, what the reports read, and what the decompiler
// turns back into a description.
#ifndef KVZC_IMAGE_H
#define KVZC_IMAGE_H

#include <cstdint>
#include <optional>
#include <vector>

#include "diagnostics.h"
#include "engine/data_image.h"

namespace kvzc {

struct Image {
    std::vector<kvz::DbNode> nodes;
    std::vector<uint16_t> rootKeys;
    std::vector<uint32_t> rootNodes;
    std::vector<int32_t> int32Pool;
    std::vector<uint16_t> int16Pool;
    std::vector<uint8_t> bytePool;
    std::vector<uint8_t> stringPool;

    struct ItemLists {
        std::vector<uint16_t> listIds;
        std::vector<uint16_t> listCounts;
        std::vector<uint32_t> listStarts;
        std::vector<uint16_t> itemIds;
        std::vector<uint32_t> itemValues;
        bool operator==(const ItemLists&) const = default;
    };
    std::optional<ItemLists> itemLists;

    struct Components {
        std::vector<uint16_t> setKeys;
        std::vector<uint16_t> componentCounts;
        std::vector<uint32_t> componentStarts;
        std::vector<uint32_t> componentNodes;
        bool operator==(const Components&) const = default;
    };
    std::optional<Components> components;

    struct PrintModes {
        std::vector<kvz::PrintModeSelector> selectors;
        std::vector<std::vector<uint8_t>> blocks[4];  // A, B, C, D: kBlockSize bytes each
        bool operator==(const PrintModes& o) const;
    };
    std::optional<PrintModes> printModes;

    // The accelerators (accelerate.h): derived from the rest, never written
    // in a description.
    struct KeyIndex {
        std::vector<uint16_t> slots;
        uint32_t slotBits = 0;
        uint32_t multiplier = 0;
        uint32_t probeLimit = 0;
        bool operator==(const KeyIndex&) const = default;
    };
    std::optional<KeyIndex> keyIndex;

    struct Decisions {
        std::vector<uint32_t> entryTables;
        std::vector<kvz::DecisionRecord> records;
        std::vector<uint8_t> classMap;
        std::vector<int32_t> breakpoints;
        std::vector<uint16_t> cells;
        std::vector<kvz::DbNode> answers;
        bool operator==(const Decisions& o) const;
    };
    std::optional<Decisions> decisions;

    // The answers of the decision tables held in their cells (made with
    // them, never without them).
    struct Held {
        std::vector<uint32_t> entryHeld;
        std::vector<kvz::DecisionRecord> records;
        std::vector<uint16_t> steps;
        std::vector<kvz::HeldAnswer> answers;
        bool operator==(const Held& o) const;
    };
    std::optional<Held> held;

    // Each RootIndex key's entry in one record, found by the key alone
    // (made only for an image that outgrows a core's caches).
    struct Entries {
        std::vector<kvz::EntryRecord> records;
        uint32_t slotBits = 0;
        uint32_t multiplier = 0;
        uint32_t probeLimit = 0;
        bool operator==(const Entries& o) const;
    };
    std::optional<Entries> entries;

    // Where each node was written (for the tools; not compared, not part of
    // the emitted image): one entry per node, file -1 where no line made it.
    std::vector<SrcLoc> nodeSources;

    bool operator==(const Image& o) const;
};

// Block sizes of blocks A to D, from the record's layout.
constexpr uint32_t kBlockSize[kvz::kPrintModeBlockCount] = {
    kvz::kPrintModeParts[kvz::PM_BLOCK_A].size, kvz::kPrintModeParts[kvz::PM_BLOCK_B].size,
    kvz::kPrintModeParts[kvz::PM_BLOCK_C].size, kvz::kPrintModeParts[kvz::PM_BLOCK_D].size};

// A DataImage record whose arrays point into an Image (which must outlive
// it), so that the engine can read a description compiled in memory: tests
// write their fixture images in the description language this way.  Empty
// vectors are present arrays of count 0; absent side tables are null.
class ImageView {
  public:
    explicit ImageView(const Image& image);
    ImageView(const ImageView&) = delete;
    ImageView& operator=(const ImageView&) = delete;
    const kvz::DataImage* get() const { return &view_; }

  private:
    std::vector<kvz::PrintModeBlockA> a_;
    std::vector<kvz::PrintModeBlockB> b_;
    std::vector<kvz::PrintModeBlockC> c_;
    std::vector<kvz::PrintModeBlockD> d_;
    kvz::DataImage view_{};
};

// Copies a DataImage (for example the library's built-in one) into vectors.
// Absent members become empty vectors or absent side tables.
Image ImageFromDataImage(const kvz::DataImage& image);

}  // namespace kvzc

#endif  // KVZC_IMAGE_H
