// plain_read.h - the untraced plain read of a key, written to be inlined
// into the access path: find the key's RootIndex entry, take the entry's own
// leaf or the answer of the key's decision table, and copy the leaf's value
// into the caller's buffer.  Anything else (a walk, a computed value) goes to
// the out-of-line engine.  The traced and the untraced reads of the engine
// run these same steps (lookup.cpp, read_value.cpp).
#ifndef KVZ_ENGINE_PLAIN_READ_H
#define KVZ_ENGINE_PLAIN_READ_H

#include <cstdint>
#include <cstring>

#include "engine/byte_order.h"
#include "engine/data_image.h"
#include "engine/engine.h"
#include "engine/node_format.h"

#if defined(__GNUC__)
#define KVZ_HOT_INLINE inline __attribute__((always_inline))
#else
#define KVZ_HOT_INLINE inline
#endif

namespace kvz {

// Marks "no table answers here; walk" among the results of AnswerFromTable.
constexpr int32_t kNoDecision = 0x7FFFFFFF;

// Marks "the inline read cannot answer this call; take the general path"
// among the results of PlainReadInline and FastAccess.  No result code has
// this value.
constexpr int32_t kGeneralPath = 0x7FFFFFFE;

// Marks "the entry is a selector: ask the key's decision table" among the
// results of PlainReadInline<false>; the RootIndex position is given out.
constexpr int32_t kTablePath = 0x7FFFFFFD;

// log2 of the answer bytes one stored element takes, by kind (NK_BYTES to
// NK_TEXT).
inline constexpr uint8_t kElementShift[NK_TEXT + 1] = {0, 0, 2, 2, 2, 2, 2, 1};

// UTF-16 code units (byte, 0) of c bytes.
KVZ_HOT_INLINE void WidenShortText(const uint8_t* in, uint32_t c, uint8_t* out) {
    for (uint32_t i = 0; i < c; ++i) {
        out[2 * i] = in[i];
        out[2 * i + 1] = 0;
    }
}
// The same for any length, sixteen characters at a time where the target
// has SSE2 (read_value.cpp).
void WidenText(const uint8_t* in, uint32_t c, uint8_t* out);

// Texts and byte strings up to this many elements are copied inline.
constexpr uint32_t kInlineTextLimit = 16;

// Copies c <= 16 bytes without a call.
KVZ_HOT_INLINE void CopyShortBytes(const uint8_t* in, uint32_t c, uint8_t* out) {
    if (c >= 8) {
        std::memcpy(out, in, 8);
        std::memcpy(out + c - 8, in + c - 8, 8);
    } else if (c >= 4) {
        std::memcpy(out, in, 4);
        std::memcpy(out + c - 4, in + c - 4, 4);
    } else if (c >= 2) {
        std::memcpy(out, in, 2);
        std::memcpy(out + c - 2, in + c - 2, 2);
    } else if (c == 1) {
        out[0] = in[0];
    }
}

// RootIndex position of wanted (16 bits) through the key index.  Written so
// that no field of a damaged index can lead outside the slots or into an
// unbounded probe: the slot number is masked, the shift kept below 32 and
// the probes bounded by the slot count too.
KVZ_HOT_INLINE int32_t FindIndexed(const DataImage* image, uint32_t wanted, uint32_t* position) {
    const KeyIndex& k = image->keyIndex;
    if (k.slotCount == 0 || (k.slotCount & (k.slotCount - 1)) != 0) {
        return DB_ERROR;
    }
    const uint32_t mask = k.slotCount - 1;
    const uint32_t first = (wanted * k.multiplier) >> ((32 - k.slotBits) & 31);
    const uint32_t probes = k.probeLimit < k.slotCount ? k.probeLimit : k.slotCount;
    for (uint32_t probe = 0; probe < probes; ++probe) {
        const uint32_t entry = k.slots[(first + probe) & mask];
        if (entry == 0) {
            break;
        }
        if (entry > image->rootCount) {
            return DB_ERROR;
        }
        if (image->rootKeys[entry - 1] == wanted) {
            *position = entry - 1;
            return DB_OK;
        }
    }
    return DB_UNDEFINED_KEY;
}

// RootIndex position of key: DB_OK with *position, DB_UNDEFINED_KEY, or
// DB_ERROR (absent or empty RootIndex, damaged key index).
KVZ_HOT_INLINE int32_t FindPosition(const DataImage* image, uint32_t key, uint32_t* position) {
    if (image == nullptr || image->rootKeys == nullptr || image->rootNodes == nullptr ||
        image->rootCount == 0) {
        return DB_ERROR;
    }
    const uint32_t wanted = KeyBits(key);
    if (HasKeyIndex(image->keyIndex)) {
        return FindIndexed(image, wanted, position);
    }
    for (uint32_t i = 0; i < image->rootCount; ++i) {
        if (image->rootKeys[i] == wanted) {
            *position = i;
            return DB_OK;
        }
    }
    return DB_UNDEFINED_KEY;
}

// The answer of the decision table of the key wanted at RootIndex position,
// or kNoDecision when the key has none or the context lacks a setting the
// walk may read.  Every reference into the tables is tested before it is
// followed.
KVZ_HOT_INLINE int32_t AnswerFromTable(const DataImage* image, uint32_t position, uint32_t wanted,
                                       const AccessContext* context, ValueRef* ref) {
    const DecisionTables& d = image->decisions;
    if (!HasDecisions(d)) {
        return kNoDecision;
    }
    const uint32_t entry = d.entryTables[position];
    if (entry == 0) {
        return kNoDecision;
    }
    if (entry > d.tableCount) {
        return DB_ERROR;
    }
    const DecisionTable& table = d.tables[entry - 1];
    if (context == nullptr || context->settings == nullptr ||
        context->settingCount < table.settingsNeeded) {
        return kNoDecision;
    }
    if (table.dimCount > d.dimCount || table.firstDim > d.dimCount - table.dimCount) {
        return DB_ERROR;
    }
    uint64_t cells = 1;
    uint32_t cell = 0;
    for (uint32_t i = 0; i < table.dimCount; ++i) {
        const DecisionDim& dim = d.dims[table.firstDim + i];
        if (dim.setting >= table.settingsNeeded) {
            return DB_ERROR;
        }
        const int32_t value = context->settings[dim.setting];
        uint32_t cls = 0;
        if (dim.span == kSearchedDimension) {
            uint32_t count = dim.classCount - 1u;
            if (!SliceInside(dim.mapOffset, count, d.breakpointCount, d.breakpoints)) {
                return DB_ERROR;
            }
            const int32_t* breaks = d.breakpoints + dim.mapOffset;
            while (count > 0) {  // the number of breakpoints <= value
                const uint32_t half = count / 2;
                if (breaks[cls + half] <= value) {
                    cls += half + 1;
                    count -= half + 1;
                } else {
                    count = half;
                }
            }
        } else if (value >= dim.low) {
            const uint32_t offset = static_cast<uint32_t>(value) - static_cast<uint32_t>(dim.low);
            if (offset >= dim.span) {
                cls = dim.classCount - 1u;
            } else {
                const uint32_t at = dim.mapOffset + offset;
                if (at < offset || at >= d.classMapSize) {
                    return DB_ERROR;
                }
                cls = d.classMap[at];
            }
        }
        cells *= dim.classCount;
        if (cls >= dim.classCount || cells > d.cellCount) {
            return DB_ERROR;
        }
        cell = cell * dim.classCount + cls;
    }
    if (table.firstCell > d.cellCount - cells) {
        return DB_ERROR;
    }
    const uint32_t answer = d.cells[table.firstCell + cell];
    if (answer == 0) {
        return DB_NOT_FOUND;
    }
    if (answer > d.answerCount) {
        return DB_ERROR;
    }
    const DbNode leaf = d.answers[answer - 1];
    if (!IsLeafKind(NodeKindOf(leaf)) || LeafKey(leaf) != wanted) {
        return DB_ERROR;
    }
    ref->head = leaf.head;
    ref->arg = leaf.arg;
    return DB_OK;
}

// The read-out of a stored leaf of kind kKind (NK_BYTES to NK_TEXT): the
// size protocol first, then the slice test and the copy.  kShort: the
// caller has made sure that a text or byte string holds at most
// kInlineTextLimit elements, so the copy calls nothing.
template <uint32_t kKind, bool kShort>
KVZ_HOT_INLINE int32_t ReadStoredKind(const DataImage* image, ValueRef leaf, uint32_t bufferSize,
                                      uint8_t* buffer, uint32_t* outSize) {
    const uint32_t c = ArgLow(leaf.arg);
    const uint32_t offset = NodeOperand(leaf.head);
    const uint32_t size = c << kElementShift[kKind];
    if (buffer == nullptr || bufferSize < size) {
        *outSize = size;
        return DB_MORE_DATA;
    }
    uint8_t* out = buffer;
    if constexpr (kKind == NK_INT32) {
        if (!SliceInside(offset, c, image->int32Count, image->int32Pool)) {
            return DB_ERROR;
        }
        const int32_t* in = image->int32Pool + offset;
        for (uint32_t i = 0; i < c; ++i) {
            PutLittleEndian32(out + 4 * i, static_cast<uint32_t>(in[i]));
        }
    } else if constexpr (kKind == NK_INT16 || kKind == NK_UINT16) {
        if (!SliceInside(offset, c, image->int16Count, image->int16Pool)) {
            return DB_ERROR;
        }
        const uint16_t* in = image->int16Pool + offset;
        for (uint32_t i = 0; i < c; ++i) {
            const uint32_t widened =
                kKind == NK_INT16
                    ? static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(in[i])))
                    : in[i];
            PutLittleEndian32(out + 4 * i, widened);
        }
    } else {
        if (!SliceInside(offset, c, image->bytePoolSize, image->bytePool)) {
            return DB_ERROR;
        }
        const uint8_t* in = image->bytePool + offset;
        if constexpr (kKind == NK_BYTES) {
            if (kShort) {
                CopyShortBytes(in, c, out);
            } else {
                std::memcpy(out, in, c);
            }
        } else if constexpr (kKind == NK_TEXT) {
            if (kShort) {
                WidenShortText(in, c, out);
            } else {
                WidenText(in, c, out);
            }
        } else {
            for (uint32_t i = 0; i < c; ++i) {
                const uint32_t widened =
                    kKind == NK_SBYTE
                        ? static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(in[i])))
                        : in[i];
                PutLittleEndian32(out + 4 * i, widened);
            }
        }
    }
    *outSize = size;
    return DB_OK;
}

// The read-out of a stored leaf by its kind; kGeneralPath for a kind that is
// none (and, with kShort, for a long text or byte string).
template <bool kShort>
KVZ_HOT_INLINE int32_t ReadStoredLeaf(const DataImage* image, ValueRef leaf, uint32_t bufferSize,
                                      uint8_t* buffer, uint32_t* outSize) {
    const bool isLong = ArgLow(leaf.arg) > kInlineTextLimit;
    switch (NodeKindOf(leaf.head)) {
        case NK_BYTES:
            if (kShort && isLong) return kGeneralPath;
            return ReadStoredKind<NK_BYTES, kShort>(image, leaf, bufferSize, buffer, outSize);
        case NK_INT32:
            return ReadStoredKind<NK_INT32, kShort>(image, leaf, bufferSize, buffer, outSize);
        case NK_SBYTE:
            return ReadStoredKind<NK_SBYTE, kShort>(image, leaf, bufferSize, buffer, outSize);
        case NK_INT16:
            return ReadStoredKind<NK_INT16, kShort>(image, leaf, bufferSize, buffer, outSize);
        case NK_UBYTE:
            return ReadStoredKind<NK_UBYTE, kShort>(image, leaf, bufferSize, buffer, outSize);
        case NK_UINT16:
            return ReadStoredKind<NK_UINT16, kShort>(image, leaf, bufferSize, buffer, outSize);
        case NK_TEXT:
            if (kShort && isLong) return kGeneralPath;
            return ReadStoredKind<NK_TEXT, kShort>(image, leaf, bufferSize, buffer, outSize);
        default:
            return kGeneralPath;
    }
}

// The read-out of a stored leaf (kind NK_BYTES to NK_TEXT).
KVZ_HOT_INLINE int32_t ReadStored(const DataImage* image, ValueRef leaf, uint32_t bufferSize,
                                  uint8_t* buffer, uint32_t* outSize) {
    return ReadStoredLeaf<false>(image, leaf, bufferSize, buffer, outSize);
}

constexpr bool IsStoredKind(uint32_t kind) { return kind >= NK_BYTES && kind <= NK_TEXT; }

// The plain read of the key at RootIndex position (of an image whose
// outSize the caller has tested) from its decision table: a stored leaf's
// answer, DB_NOT_FOUND, DB_ERROR, or kGeneralPath when the key has no table
// for this context or the table gives a computed value.
KVZ_HOT_INLINE int32_t TableRead(const DataImage* image, uint32_t key, uint32_t position,
                                 const AccessContext* context, uint32_t bufferSize, uint8_t* buffer,
                                 uint32_t* outSize) {
    ValueRef leaf{};
    const int32_t decided = AnswerFromTable(image, position, KeyBits(key), context, &leaf);
    if (decided == kNoDecision) {
        return kGeneralPath;
    }
    if (decided != DB_OK) {
        return decided;
    }
    return ReadStoredLeaf<false>(image, leaf, bufferSize, buffer, outSize);
}

// The untraced plain read as far as it runs inline: the answer of a key
// whose entry is its own stored leaf, or (kWithTables) whose decision table
// gives a stored leaf; kGeneralPath for everything else (a walk, a computed
// value, a damaged entry), which ReadKey answers.  Calls nothing but a long
// text's widening, so that without tables the compiler can keep it free of
// register saves.
template <bool kWithTables>
KVZ_HOT_INLINE int32_t PlainReadInline(const DataImage* image, uint32_t key,
                                       const AccessContext* context, uint32_t bufferSize,
                                       uint8_t* buffer, uint32_t* outSize,
                                       uint32_t* tablePosition = nullptr) {
    uint32_t position = 0;
    const int32_t found = FindPosition(image, key, &position);
    if (found != DB_OK) {
        return found;
    }
    const uint32_t index = image->rootNodes[position];
    if (image->nodes == nullptr || index >= image->nodeCount || outSize == nullptr) {
        return kGeneralPath;
    }
    const DbNode entry = image->nodes[index];
    if (IsStoredKind(NodeKindOf(entry))) {
        // The entry is its own leaf: the walk would end at its first step.
        if (LeafKey(entry) != KeyBits(key)) {
            return DB_NOT_FOUND;
        }
        return ReadStoredLeaf<!kWithTables>(image, ValueRef{entry.head, entry.arg}, bufferSize,
                                            buffer, outSize);
    }
    if (NodeKindOf(entry) == NK_COMPUTED) {
        return kGeneralPath;
    }
    if (!kWithTables) {
        if (tablePosition == nullptr) {
            return kGeneralPath;
        }
        *tablePosition = position;
        return kTablePath;
    }
    return TableRead(image, key, position, context, bufferSize, buffer, outSize);
}

}  // namespace kvz

#endif  // KVZ_ENGINE_PLAIN_READ_H
