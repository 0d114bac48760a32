// SPDX-License-Identifier: MIT
// working_copy.cpp - making and releasing working copies of a context.
#include "engine/working_copy.h"

#include <cstddef>
#include <cstring>

#include "platform/platform.h"

namespace kvz {

namespace {

// Integer division drops the remainder after the bias of to - 1, so a multiple stays as it is and
// anything else moves up: RoundUp(44, 8) is 51 / 8 * 8 = 48. SettingsOffset, StringsOffset and
// BlockSize build on this, and the accessors below use the same offsets as the allocation, so a
// layout change belongs in these functions alone.
constexpr size_t RoundUp(size_t n, size_t to) { return (n + to - 1) / to * to; }

constexpr size_t SettingsOffset() { return sizeof(AccessContext); }
constexpr size_t StringsOffset(uint32_t settingCount) {
    return RoundUp(SettingsOffset() + settingCount * sizeof(int32_t), alignof(const char*));
}
constexpr size_t BlockSize(const ShapeCounts& c) {
    return StringsOffset(c.settingCount) + c.stringCount * sizeof(const char*);
}

static_assert(SettingsOffset() % alignof(int32_t) == 0, "settings follow the header aligned");
// The first operand lets the check pass wherever pointers are not 4 bytes wide. On the 32-bit
// target the block must come to 28 + 424 = 452 bytes, with no padding before the string pointers.
static_assert(sizeof(void*) != 4 || BlockSize({kDataBases[SHAPE_DRV].settingCount,
                                               kDataBases[SHAPE_DRV].stringCount}) == 28 + 106 * 4,
              "on the 32-bit target the pieces lie back to back");

int32_t* SettingsOf(AccessContext* copy) {
    return reinterpret_cast<int32_t*>(reinterpret_cast<unsigned char*>(copy) + SettingsOffset());
}

const char** StringsOf(AccessContext* copy, uint32_t settingCount) {
    return reinterpret_cast<const char**>(reinterpret_cast<unsigned char*>(copy) +
                                          StringsOffset(settingCount));
}

// The comparison is made in the wider type before anything is narrowed. With a = 5 and b =
// 0x100000001 on a 64-bit build the answer is 5, where narrowing b first would give 1.
uint32_t Smaller(uint32_t a, uintptr_t b) { return b < a ? static_cast<uint32_t>(b) : a; }

}  // namespace

// Each shape's counts, taken from the data bases' table while compiling,
// so that the library holds no copy of the table (whose names would need
// relocations).
struct ShapeTable {
    ShapeCounts of[kDataBaseCount];
};
constexpr ShapeTable kShapes = [] {
    ShapeTable t{};
    for (int32_t i = 0; i < kDataBaseCount; ++i) {
        t.of[i] = ShapeCounts{kDataBases[i].settingCount, kDataBases[i].stringCount};
    }
    return t;
}();

// On a refusal *counts is left as the caller had it.
bool ShapeCountsOf(int32_t shape, ShapeCounts* counts) {
    if (shape < 0 || shape >= kDataBaseCount) {
        return false;
    }
    *counts = kShapes.of[shape];
    return true;
}

// The shape's counts, not the source's, size the block and bound both arrays. String pointers are
// copied but not their text, so the source's strings must outlive the copy.
AccessContext* CloneContext(int32_t shape, const AccessContext* source) {
    ShapeCounts counts{};
    if (!ShapeCountsOf(shape, &counts)) {
        return nullptr;
    }
    void* block = PlatformAlloc(static_cast<uint32_t>(BlockSize(counts)));
    if (block == nullptr) {
        return nullptr;
    }
    auto* copy = static_cast<AccessContext*>(block);
    copy->printer = source ? source->printer : nullptr;
    copy->reserved = source ? source->reserved : 0;
    copy->printerName = nullptr;

    copy->stringCount = counts.stringCount;
    if (counts.stringCount == 0) {
        copy->strings = nullptr;
    } else {
        const char** strings = StringsOf(copy, counts.settingCount);
        uint32_t copied = 0;
        // A source array that is null counts as supplying nothing, whatever count stands beside
        // it.
        if (source != nullptr && source->strings != nullptr) {
            copied = Smaller(counts.stringCount, source->stringCount);
            for (uint32_t i = 0; i < copied; ++i) {
                strings[i] = source->strings[i];
            }
        }
        // The fill starts where the copying stopped, so no entry keeps what the new block happened
        // to hold. With 10 entries in the shape and 4 in the source, entries 4 to 9 become null.
        for (uint32_t i = copied; i < counts.stringCount; ++i) {
            strings[i] = nullptr;
        }
        copy->strings = strings;
    }

    copy->settingCount = counts.settingCount;
    if (counts.settingCount == 0) {
        copy->settings = nullptr;
    } else {
        int32_t* settings = SettingsOf(copy);
        uint32_t copied = 0;
        if (source != nullptr && source->settings != nullptr) {
            copied = Smaller(counts.settingCount, source->settingCount);
            std::memcpy(settings, source->settings, copied * sizeof(int32_t));
        }
        // When the source supplied every setting the length here is 0 and nothing is cleared.
        std::memset(settings + copied, 0, (counts.settingCount - copied) * sizeof(int32_t));
        copy->settings = settings;
    }
    return copy;
}

// Both arrays lie inside the block, so one call releases them with the header.
void FreeContext(AccessContext* copy) {
    if (copy != nullptr) {
        PlatformFree(copy);
    }
}

bool SetWorkingSetting(AccessContext* copy, uint32_t index, int32_t value) {
    if (copy == nullptr || copy->settings == nullptr || index >= copy->settingCount) {
        return false;
    }
    // The address is worked out from the header's position, not read from copy->settings. The
    // context must therefore come from CloneContext; for one whose settings live elsewhere this
    // would write behind its header.
    SettingsOf(copy)[index] = value;
    return true;
}

}  // namespace kvz
