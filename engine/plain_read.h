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
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Mark "read the entry at the RootIndex position given out" (a computed
// value, a long stored leaf, a selector without a table) and "ask the
// decision table whose header record index + 1 is given out" among the
// results of PlainReadInline<false>: reads that make calls.
constexpr int32_t kEntryPath = 0x7FFFFFFD;
constexpr int32_t kTablePath = 0x7FFFFFFC;

// log2 of the answer bytes one stored element takes, by kind (NK_BYTES to
// NK_TEXT).
inline constexpr uint8_t kElementShift[NK_TEXT + 1] = {0, 0, 2, 2, 2, 2, 2, 1};

// Stored leaves of up to this many elements are copied inline; longer ones
// by CopyLongStored, which the inline read reaches with a jump.  Texts where
// the target has SSE2 go inline up to kInlineTextChars characters.
constexpr uint32_t kInlineElements = 16;
#if defined(__SSE2__)
constexpr uint32_t kInlineTextChars = 32;
#else
constexpr uint32_t kInlineTextChars = kInlineElements;
#endif

// Copies c <= 16 bytes without a call or a loop over single bytes.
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

// Copies n <= 64 bytes in blocks of sixteen (or eight), the last block
// overlapping the ones before.
KVZ_HOT_INLINE void CopyShortBlock(const uint8_t* in, uint32_t n, uint8_t* out) {
    if (n < 16) {
        CopyShortBytes(in, n, out);
        return;
    }
#if defined(__SSE2__)
    for (uint32_t i = 0; i + 16 < n; i += 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n - 16),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + n - 16)));
#else
    for (uint32_t i = 0; i + 8 < n; i += 8) std::memcpy(out + i, in + i, 8);
    std::memcpy(out + n - 8, in + n - 8, 8);
#endif
}

// Four bytes b3 b2 b1 b0 as the UTF-16 code units 0 b3 0 b2 0 b1 0 b0.
KVZ_HOT_INLINE void WidenFour(const uint8_t* in, uint8_t* out) {
    uint64_t units = GetLittleEndian32(in);
    units = (units | (units << 16)) & 0x0000FFFF0000FFFFull;
    units = (units | (units << 8)) & 0x00FF00FF00FF00FFull;
    PutLittleEndian32(out, static_cast<uint32_t>(units));
    PutLittleEndian32(out + 4, static_cast<uint32_t>(units >> 32));
}

// UTF-16 code units (byte, 0) of c <= kInlineTextChars bytes, in two
// overlapping halves.
KVZ_HOT_INLINE void WidenShortText(const uint8_t* in, uint32_t c, uint8_t* out) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    if (c >= 16) {
        const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + c - 16));
        uint8_t* const back = out + 2 * (c - 16);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(head, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi8(head, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(back), _mm_unpacklo_epi8(tail, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(back + 16), _mm_unpackhi_epi8(tail, zero));
        return;
    }
    if (c >= 8) {
        const __m128i head = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in));
        const __m128i tail = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + c - 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(head, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * (c - 8)),
                         _mm_unpacklo_epi8(tail, zero));
        return;
    }
    if (c >= 4) {
        const __m128i head = _mm_cvtsi32_si128(static_cast<int>(GetLittleEndian32(in)));
        const __m128i tail = _mm_cvtsi32_si128(static_cast<int>(GetLittleEndian32(in + c - 4)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(head, zero));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 2 * (c - 4)),
                         _mm_unpacklo_epi8(tail, zero));
        return;
    }
#else
    if (c >= 4) {
        for (uint32_t i = 0; i + 4 < c; i += 4) WidenFour(in + i, out + 2 * i);
        WidenFour(in + c - 4, out + 2 * (c - 4));
        return;
    }
#endif
    for (uint32_t i = 0; i < c; ++i) {
        out[2 * i] = in[i];
        out[2 * i + 1] = 0;
    }
}

// Pool entries (bytes or 16-bit) as 32-bit numbers, one at a time, sign- or
// zero-extended.
template <bool kSigned, typename Entry>
KVZ_HOT_INLINE void WidenEach(const Entry* in, uint32_t c, uint8_t* out) {
    using Signed = std::make_signed_t<Entry>;
    for (uint32_t i = 0; i < c; ++i) {
        const uint32_t widened =
            kSigned ? static_cast<uint32_t>(static_cast<int32_t>(static_cast<Signed>(in[i])))
                    : in[i];
        PutLittleEndian32(out + 4 * i, widened);
    }
}

// 16-bit entries as 32-bit numbers, c <= 16, sign- or zero-extended.
template <bool kSigned>
KVZ_HOT_INLINE void WidenShort16(const uint16_t* in, uint32_t c, uint8_t* out) {
#if defined(__SSE2__)
    auto widen = [](__m128i entries) {
        const __m128i high = kSigned ? _mm_srai_epi16(entries, 15) : _mm_setzero_si128();
        return _mm_unpacklo_epi16(entries, high);
    };
    if (c >= 4) {
        // Four at a time, the last four overlapping the ones before.
        for (uint32_t i = 0; i + 4 < c; i += 4) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i),
                             widen(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + i))));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * (c - 4)),
                         widen(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + c - 4))));
        return;
    }
    if (c >= 2) {
        // Two, and the last two.
        uint32_t pair;
        std::memcpy(&pair, in, 4);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out),
                         widen(_mm_cvtsi32_si128(static_cast<int>(pair))));
        std::memcpy(&pair, in + c - 2, 4);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 4 * (c - 2)),
                         widen(_mm_cvtsi32_si128(static_cast<int>(pair))));
        return;
    }
#endif
    WidenEach<kSigned>(in, c, out);
}

// Bytes as 32-bit numbers, c <= 16, sign- or zero-extended.
template <bool kSigned>
KVZ_HOT_INLINE void WidenShort8(const uint8_t* in, uint32_t c, uint8_t* out) {
#if defined(__SSE2__)
    if (c >= 4) {
        const __m128i zero = _mm_setzero_si128();
        auto four = [&](const uint8_t* from, uint8_t* to) {
            const __m128i bytes = _mm_cvtsi32_si128(static_cast<int>(GetLittleEndian32(from)));
            const __m128i sign = kSigned ? _mm_cmpgt_epi8(zero, bytes) : zero;
            const __m128i halves = _mm_unpacklo_epi8(bytes, sign);
            const __m128i high = kSigned ? _mm_srai_epi16(halves, 15) : zero;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_unpacklo_epi16(halves, high));
        };
        for (uint32_t i = 0; i + 4 < c; i += 4) four(in + i, out + 4 * i);
        four(in + c - 4, out + 4 * (c - 4));
        return;
    }
#endif
    WidenEach<kSigned>(in, c, out);
}

// UTF-16 code units of any number of bytes (read_value.cpp).
void WidenText(const uint8_t* in, uint32_t c, uint8_t* out);

// ReadValue for a leaf given by value, so that callers can hand over to it
// with a jump (read_value.cpp).
int32_t ReadLeafValue(const DataImage* image, const AccessContext* context, ValueRef leaf,
                      uint32_t bufferSize, uint8_t* buffer, uint32_t* outSize);

// The copy of a long stored leaf of kind, from its pool slice `in`, then
// the size word; DB_OK (read_value.cpp).
int32_t CopyLongStored(uint32_t kind, const void* in, uint32_t c, uint8_t* out, uint32_t* outSize,
                       uint32_t size);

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

// The answer of the decision table whose header is record `header` (the
// entry + 1 that entryTables gives) for the key wanted, or kNoDecision when
// the context lacks a setting the walk may read.  Every reference into the
// tables is tested before it is followed.
KVZ_HOT_INLINE int32_t AnswerFromRecords(const DataImage* image, uint32_t header, uint32_t wanted,
                                         const AccessContext* context, ValueRef* ref) {
    const DecisionTables& d = image->decisions;
    if (header == 0 || header > d.recordCount) {
        return DB_ERROR;
    }
    const DecisionTable table = TableOf(d.records[header - 1]);
    if (context == nullptr || context->settings == nullptr ||
        context->settingCount < table.settingsNeeded) {
        return kNoDecision;
    }
    if (table.dimCount > d.recordCount - header ||
        !SliceInside(table.firstCell, table.cellCount, d.cellCount, d.cells)) {
        return DB_ERROR;
    }
    const DecisionRecord* dims = d.records + header;
    uint32_t cell = 0;
    for (uint32_t i = 0; i < table.dimCount; ++i) {
        const DecisionDim dim = DimOf(dims[i]);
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
        if (cls >= dim.classCount) {
            return DB_ERROR;
        }
        cell = cell * dim.classCount + cls;  // wraps only in a damaged table: tested below
    }
    if (cell >= table.cellCount) {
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

// The record index + 1 of the table of the key at RootIndex position, or 0.
KVZ_HOT_INLINE uint32_t TableHeaderOf(const DataImage* image, uint32_t position) {
    return HasDecisions(image->decisions) ? image->decisions.entryTables[position] : 0;
}

// The answer of the decision table of the key wanted at RootIndex position,
// or kNoDecision when the key has none or the context lacks a setting the
// walk may read.
KVZ_HOT_INLINE int32_t AnswerFromTable(const DataImage* image, uint32_t position, uint32_t wanted,
                                       const AccessContext* context, ValueRef* ref) {
    const uint32_t header = TableHeaderOf(image, position);
    if (header == 0) {
        return kNoDecision;
    }
    return AnswerFromRecords(image, header, wanted, context, ref);
}

// The read-out of a stored leaf of kind kKind (NK_BYTES to NK_TEXT): the
// size protocol first, then the slice test and the copy.  kInlineOnly: a
// leaf of more than kInlineElements elements gives kEntryPath instead of a
// call, so that the read calls nothing.
template <uint32_t kKind, bool kInlineOnly>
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
        if (!SliceInside(offset, c, image->int16Count, image->int16Pool)) {
            return DB_ERROR;
        }
        const uint16_t* in = image->int16Pool + offset;
        if (c > kInlineElements) {
            return kInlineOnly ? kEntryPath : CopyLongStored(kKind, in, c, out, outSize, size);
        }
        WidenShort16<kKind == NK_INT16>(in, c, out);
    } else {
        if (!SliceInside(offset, c, image->bytePoolSize, image->bytePool)) {
            return DB_ERROR;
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
template <bool kInlineOnly = false>
KVZ_HOT_INLINE int32_t ReadStoredLeaf(const DataImage* image, ValueRef leaf, uint32_t bufferSize,
                                      uint8_t* buffer, uint32_t* outSize) {
    switch (NodeKindOf(leaf.head)) {
        case NK_BYTES:
            return ReadStoredKind<NK_BYTES, kInlineOnly>(image, leaf, bufferSize, buffer, outSize);
        case NK_INT32:
            return ReadStoredKind<NK_INT32, kInlineOnly>(image, leaf, bufferSize, buffer, outSize);
        case NK_SBYTE:
            return ReadStoredKind<NK_SBYTE, kInlineOnly>(image, leaf, bufferSize, buffer, outSize);
        case NK_INT16:
            return ReadStoredKind<NK_INT16, kInlineOnly>(image, leaf, bufferSize, buffer, outSize);
        case NK_UBYTE:
            return ReadStoredKind<NK_UBYTE, kInlineOnly>(image, leaf, bufferSize, buffer, outSize);
        case NK_UINT16:
            return ReadStoredKind<NK_UINT16, kInlineOnly>(image, leaf, bufferSize, buffer, outSize);
        case NK_TEXT:
            return ReadStoredKind<NK_TEXT, kInlineOnly>(image, leaf, bufferSize, buffer, outSize);
        default:
            return kGeneralPath;
    }
}

constexpr bool IsStoredKind(uint32_t kind) { return kind >= NK_BYTES && kind <= NK_TEXT; }

// The read-out of the leaf a table or an entry gives: a stored leaf's
// value, or the computed value.
KVZ_HOT_INLINE int32_t ReadLeaf(const DataImage* image, const AccessContext* context, ValueRef leaf,
                                uint32_t bufferSize, uint8_t* buffer, uint32_t* outSize) {
    if (!IsStoredKind(NodeKindOf(leaf.head))) {
        return ReadLeafValue(image, context, leaf, bufferSize, buffer, outSize);  // computed
    }
    return ReadStoredLeaf(image, leaf, bufferSize, buffer, outSize);
}

// The leaf that answers the key at RootIndex position without a walk, from
// its entry node `entry`: the entry itself when it is a leaf (the walk would
// end at its first step), else the key's decision table.  DB_OK with *leaf,
// DB_NOT_FOUND, DB_ERROR, or kNoDecision when only the walk can answer.
KVZ_HOT_INLINE int32_t LeafWithoutWalk(const DataImage* image, uint32_t key, uint32_t position,
                                       DbNode entry, const AccessContext* context, ValueRef* leaf) {
    if (IsLeafKind(NodeKindOf(entry))) {
        if (LeafKey(entry) != KeyBits(key)) {
            return DB_NOT_FOUND;
        }
        *leaf = ValueRef{entry.head, entry.arg};
        return DB_OK;
    }
    return AnswerFromTable(image, position, KeyBits(key), context, leaf);
}

// The plain read of the key at RootIndex position (of an image whose node
// table and outSize the caller has tested) without a walk; kGeneralPath when
// only the walk can answer.
KVZ_HOT_INLINE int32_t ReadEntry(const DataImage* image, uint32_t key, uint32_t position,
                                 const AccessContext* context, uint32_t bufferSize, uint8_t* buffer,
                                 uint32_t* outSize) {
    ValueRef leaf{};
    const int32_t found = LeafWithoutWalk(image, key, position,
                                          image->nodes[image->rootNodes[position]], context, &leaf);
    if (found != DB_OK) {
        return found == kNoDecision ? kGeneralPath : found;
    }
    return ReadLeaf(image, context, leaf, bufferSize, buffer, outSize);
}

// The untraced plain read as far as it runs without a walk: the answer of
// a key whose entry is its own leaf or (kWithTables) whose decision table
// answers; kGeneralPath for everything else (a walk, a damaged entry), which
// ReadKey answers.  Without tables it reads stored leaves only and calls
// nothing, so that the compiler can keep it free of register saves;
// kTablePath then hands a selector entry's position to the caller.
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
    const uint32_t index = image->rootNodes[position];
    if (image->nodes == nullptr || index >= image->nodeCount || outSize == nullptr) {
        return kGeneralPath;
    }
    if (kWithTables) {
        return ReadEntry(image, key, position, context, bufferSize, buffer, outSize);
    }
    const DbNode entry = image->nodes[index];
    if (IsStoredKind(NodeKindOf(entry))) {
        if (LeafKey(entry) != KeyBits(key)) {
            return DB_NOT_FOUND;
        }
        const int32_t result = ReadStoredLeaf<true>(image, ValueRef{entry.head, entry.arg},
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

}  // namespace kvz

#endif  // KVZ_ENGINE_PLAIN_READ_H
