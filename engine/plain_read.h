// SPDX-License-Identifier: MIT
// plain_read.h - the untraced plain read of a key, written to be inlined
// into the access path: find the key's RootIndex entry (key_index.h), take
// the entry's own leaf or the answer of the key's decision table
// (decision_tables.h), and copy the leaf's value into the caller's buffer
// (answer_copy.h).  Anything else (a walk, a computed value) is handed over
// (hand_over.h) to the out-of-line engine or the exports' later paths.  The
// traced and the untraced reads of the engine run these same steps
// (lookup.cpp, read_value.cpp).
#ifndef KVZ_ENGINE_PLAIN_READ_H
#define KVZ_ENGINE_PLAIN_READ_H

#include <cstdint>

#include "engine/answer_copy.h"
#include "engine/byte_order.h"
#include "engine/damage.h"
#include "engine/data_image.h"
#include "engine/decision_tables.h"
#include "engine/engine.h"
#include "engine/hand_over.h"
#include "engine/held_answers.h"
#include "engine/hot_inline.h"
#include "engine/key_index.h"
#include "engine/node_format.h"
#include "engine/trace.h"

namespace kvz {

// ReadValue for a leaf given by value, so that callers can hand over to it
// with a jump (read_value.cpp).
int32_t ReadLeafValue(const DataImage* image, const AccessContext* context, ValueRef leaf,
                      uint32_t bufferSize, uint8_t* buffer, uint32_t* outSize);

// The read-out of a stored leaf of kind kKind (NK_BYTES to NK_TEXT): the
// size protocol first, then the slice test and the copy.  kInlineOnly: a
// leaf of more than kInlineElements elements gives kEntryPath instead of a
// call, so that the read calls nothing.  kSound: a leaf whose slice the
// build has proven inside its pool (EntryLeavesSound), read without the
// test.
template <uint32_t kKind, bool kInlineOnly, bool kSound = false>
KVZ_HOT_INLINE int32_t ReadStoredKind(const DataImage* image, ValueRef leaf, uint32_t bufferSize,
                                      uint8_t* buffer, uint32_t* outSize, EvaluationTrace* trace) {
    const uint32_t c = ArgLow(leaf.arg);
    const uint32_t offset = NodeOperand(leaf.head);
    const uint32_t size = c << kElementShift[kKind];
    if (buffer == nullptr || bufferSize < size) {
        *outSize = size;
        return DB_MORE_DATA;
    }
    uint8_t* out = buffer;
    if constexpr (kKind == NK_INT32) {
        if (!kSound && !SliceInside(offset, c, image->int32Count, image->int32Pool)) {
            return KVZ_DAMAGE(trace);
        }
        const int32_t* in = image->int32Pool + offset;
        if (c > kInlineElements) {
            return kInlineOnly ? kEntryPath : CopyLongStored(kKind, in, c, out, outSize, size);
        }
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        CopyShortBlock(reinterpret_cast<const uint8_t*>(in), 4 * c, out);  // already little-endian
#else
        for (uint32_t i = 0; i < c; ++i) {
            PutLittleEndian32(out + 4 * i, static_cast<uint32_t>(in[i]));
        }
#endif
    } else if constexpr (kKind == NK_INT16 || kKind == NK_UINT16) {
        if (!kSound && !SliceInside(offset, c, image->int16Count, image->int16Pool)) {
            return KVZ_DAMAGE(trace);
        }
        const uint16_t* in = image->int16Pool + offset;
        if (c > kInlineElements) {
            return kInlineOnly ? kEntryPath : CopyLongStored(kKind, in, c, out, outSize, size);
        }
        WidenShort16<kKind == NK_INT16>(in, c, out);
    } else {
        if (!kSound && !SliceInside(offset, c, image->bytePoolSize, image->bytePool)) {
            return KVZ_DAMAGE(trace);
        }
        const uint8_t* in = image->bytePool + offset;
        if (c > (kKind == NK_TEXT ? kInlineTextChars : kInlineElements)) {
            return kInlineOnly ? kEntryPath : CopyLongStored(kKind, in, c, out, outSize, size);
        }
        if constexpr (kKind == NK_BYTES) {
            CopyShortBytes(in, c, out);
        } else if constexpr (kKind == NK_TEXT) {
            WidenShortText(in, c, out);
        } else {
            WidenShort8<kKind == NK_SBYTE>(in, c, out);
        }
    }
    *outSize = size;
    return DB_OK;
}

// The read-out of a stored leaf by its kind; kGeneralPath for a kind that is
// none.
template <bool kInlineOnly = false, bool kSound = false>
KVZ_HOT_INLINE int32_t ReadStoredLeaf(const DataImage* image, ValueRef leaf, uint32_t bufferSize,
                                      uint8_t* buffer, uint32_t* outSize,
                                      EvaluationTrace* trace = nullptr) {
    switch (NodeKindOf(leaf.head)) {
        case NK_BYTES:
            return ReadStoredKind<NK_BYTES, kInlineOnly, kSound>(image, leaf, bufferSize, buffer,
                                                                 outSize, trace);
        case NK_INT32:
            return ReadStoredKind<NK_INT32, kInlineOnly, kSound>(image, leaf, bufferSize, buffer,
                                                                 outSize, trace);
        case NK_SBYTE:
            return ReadStoredKind<NK_SBYTE, kInlineOnly, kSound>(image, leaf, bufferSize, buffer,
                                                                 outSize, trace);
        case NK_INT16:
            return ReadStoredKind<NK_INT16, kInlineOnly, kSound>(image, leaf, bufferSize, buffer,
                                                                 outSize, trace);
        case NK_UBYTE:
            return ReadStoredKind<NK_UBYTE, kInlineOnly, kSound>(image, leaf, bufferSize, buffer,
                                                                 outSize, trace);
        case NK_UINT16:
            return ReadStoredKind<NK_UINT16, kInlineOnly, kSound>(image, leaf, bufferSize, buffer,
                                                                  outSize, trace);
        case NK_TEXT:
            return ReadStoredKind<NK_TEXT, kInlineOnly, kSound>(image, leaf, bufferSize, buffer,
                                                                outSize, trace);
        default:
            return kGeneralPath;
    }
}

// The read-out of the leaf a table or an entry gives: a stored leaf's
// value, or the computed value.
KVZ_HOT_INLINE int32_t ReadLeaf(const DataImage* image, const AccessContext* context, ValueRef leaf,
                                uint32_t bufferSize, uint8_t* buffer, uint32_t* outSize) {
    if (!IsStoredLeafKind(NodeKindOf(leaf.head))) {
        return ReadLeafValue(image, context, leaf, bufferSize, buffer, outSize);  // computed
    }
    return ReadStoredLeaf(image, leaf, bufferSize, buffer, outSize);
}

// The leaf that answers the key at RootIndex position without a walk, from
// its entry node `entry`: the entry itself when it is a leaf (the walk would
// end at its first step), else the key's decision table.  DB_OK with *leaf,
// DB_NOT_FOUND, DB_ERROR, or kNoDecision when only the walk can answer.
KVZ_HOT_INLINE int32_t LeafWithoutWalk(const DataImage* image, uint32_t key, uint32_t position,
                                       DbNode entry, const AccessContext* context, ValueRef* leaf,
                                       EvaluationTrace* trace = nullptr) {
    if (IsLeafKind(NodeKindOf(entry))) {
        if (LeafKey(entry) != KeyBits(key)) {
            return DB_NOT_FOUND;
        }
        *leaf = ValueRef{entry.head, entry.arg};
        return DB_OK;
    }
    return AnswerFromTable(image, position, KeyBits(key), context, leaf, trace);
}

// The plain read of the key at RootIndex position (of an image whose node
// table and outSize the caller has tested) without a walk; kGeneralPath when
// only the walk can answer.
KVZ_HOT_INLINE int32_t ReadEntry(const DataImage* image, uint32_t key, uint32_t position,
                                 const AccessContext* context, uint32_t bufferSize, uint8_t* buffer,
                                 uint32_t* outSize) {
    const DbNode entry = image->nodes[image->rootNodes[position]];
    if (!IsLeafKind(NodeKindOf(entry))) {
        const uint32_t held = HeldHeaderOf(image, position);
        if (held != 0) {
            const int32_t answered =
                ReadHeldAnswer(image, held, context, bufferSize, buffer, outSize);
            if (answered != kNoDecision) {
                return answered;
            }
        }
    }
    ValueRef leaf{};
    const int32_t found = LeafWithoutWalk(image, key, position, entry, context, &leaf);
    if (found != DB_OK) {
        return found == kNoDecision ? static_cast<int32_t>(kGeneralPath) : found;
    }
    return ReadLeaf(image, context, leaf, bufferSize, buffer, outSize);
}

// True when each of rootCount RootIndex entries names one of nodeCount
// nodes and each entry that is a stored leaf has its slice inside its pool:
// the proof that PlainReadAt<..., kSound> rests on, made by the build of an
// image whose arrays it can read.
constexpr bool EntryLeavesSound(const uint32_t* rootNodes, uint32_t rootCount, const DbNode* nodes,
                                uint32_t nodeCount, uint32_t int32Count, uint32_t int16Count,
                                uint32_t bytePoolSize) {
    for (uint32_t i = 0; i < rootCount; ++i) {
        if (rootNodes[i] >= nodeCount) return false;
        const DbNode entry = nodes[rootNodes[i]];
        const uint32_t kind = NodeKindOf(entry);
        if (!IsStoredLeafKind(kind)) continue;
        const uint32_t count = kind == NK_INT32                        ? int32Count
                               : kind == NK_INT16 || kind == NK_UINT16 ? int16Count
                                                                       : bytePoolSize;
        const uint32_t offset = NodeOperand(entry.head);
        const uint32_t c = ArgLow(entry.arg);
        if (offset > count || c > count - offset) return false;
    }
    return true;
}

// PlainReadInline from the key's RootIndex position on, for a caller that
// has found it itself (the exports, with the built-in image's proven key
// index); without kHeldFirst, for a caller that has sent the keys with held
// answers on itself; kSound, for an image whose entries the build has
// proven to lie in its node table and their stored leaves in their pools
// (EntryLeavesSound).
template <bool kWithTables, bool kHeldFirst = true, bool kSound = false>
KVZ_HOT_INLINE int32_t PlainReadAt(const DataImage* image, uint32_t key, uint32_t position,
                                   const AccessContext* context, uint32_t bufferSize,
                                   uint8_t* buffer, uint32_t* outSize,
                                   uint32_t* handOver = nullptr) {
    if (!kWithTables && kHeldFirst && handOver != nullptr) {
        // A key with held answers needs neither its entry node nor a leaf:
        // one load more for every other key, a node and its tests fewer
        // for this one.
        const uint32_t held = HeldHeaderOf(image, position);
        if (held != 0) {
            *handOver = held;
            return kHeldPath;
        }
    }
    const uint32_t index = image->rootNodes[position];
    if (!kSound && (image->nodes == nullptr || index >= image->nodeCount || outSize == nullptr)) {
        return kGeneralPath;
    }
    if (kWithTables) {
        return ReadEntry(image, key, position, context, bufferSize, buffer, outSize);
    }
    const DbNode entry = image->nodes[index];
    if (IsStoredLeafKind(NodeKindOf(entry))) {
        if (LeafKey(entry) != KeyBits(key)) {
            return DB_NOT_FOUND;
        }
        const int32_t result = ReadStoredLeaf<true, kSound>(image, ValueRef{entry.head, entry.arg},
                                                            bufferSize, buffer, outSize);
        if (result != kEntryPath) {
            return result;
        }
    } else if (!IsLeafKind(NodeKindOf(entry))) {
        const uint32_t header = TableHeaderOf(image, position);
        if (header != 0 && handOver != nullptr) {
            *handOver = header;
            return kTablePath;
        }
    }
    if (handOver == nullptr) {
        return kGeneralPath;
    }
    *handOver = position;
    return kEntryPath;
}

// The untraced plain read as far as it runs without a walk: the answer of
// a key whose entry is its own leaf or (kWithTables) whose decision table
// answers; kGeneralPath for everything else (a walk, a damaged entry), which
// ReadKey answers.  Without tables it reads short stored leaves only and
// calls nothing, so that the compiler can keep it free of register saves;
// with handOver it then gives the caller kHeldPath with the header of a
// selector entry's held answers, else kTablePath with the header of its
// decision table, or kEntryPath with the RootIndex position
// of an entry it does not read itself (a computed value, a long stored leaf,
// a selector without a table).
template <bool kWithTables>
KVZ_HOT_INLINE int32_t PlainReadInline(const DataImage* image, uint32_t key,
                                       const AccessContext* context, uint32_t bufferSize,
                                       uint8_t* buffer, uint32_t* outSize,
                                       uint32_t* handOver = nullptr) {
    uint32_t position = 0;
    const int32_t found = FindPosition(image, key, &position);
    if (found != DB_OK) {
        return found;
    }
    return PlainReadAt<kWithTables>(image, key, position, context, bufferSize, buffer, outSize,
                                    handOver);
}

}  // namespace kvz

#endif  // KVZ_ENGINE_PLAIN_READ_H
