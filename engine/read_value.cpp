// SPDX-License-Identifier: MIT
// read_value.cpp - turning the answering leaf into the caller's bytes.
//
//   kind        pool        each element becomes                 size
//   NK_BYTES    BytePool    the byte itself                      c
//   NK_INT32    Int32Pool   the 32-bit number                    4c
//   NK_SBYTE    BytePool    32-bit number, sign-extended         4c
//   NK_INT16    Int16Pool   32-bit number, sign-extended         4c
//   NK_UBYTE    BytePool    32-bit number, zero-extended         4c
//   NK_UINT16   Int16Pool   32-bit number, zero-extended         4c
//   NK_TEXT     BytePool    UTF-16 code unit (byte, 0)           2c
//   NK_COMPUTED none        what ComputeValue writes for id c    as it reports
//
// c is the low half of the leaf's arg.  Numbers and code units are written
// little-endian from the start of the buffer; bytes beyond the answer are
// left as they were.  The size protocol comes before the pool test, so a
// size query on a damaged leaf learns a size and only the read fails.

#include <cstring>

#include "engine/answer_copy.h"
#include "engine/byte_order.h"
#include "engine/computed_values.h"
#include "engine/damage.h"
#include "engine/engine.h"
#include "engine/plain_read.h"

namespace kvz {

void WidenText(const uint8_t* in, uint32_t c, uint8_t* out) {
    uint32_t i = 0;
#if KVZ_USE_SSE2
    // Sixteen characters at a time.
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= c; i += 16) {
        const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), _mm_unpacklo_epi8(chars, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i + 16),
                         _mm_unpackhi_epi8(chars, zero));
    }
#endif
    for (; i + 4 <= c; i += 4) WidenFour(in + i, out + 2 * i);
    for (; i < c; ++i) {
        out[2 * i] = in[i];
        out[2 * i + 1] = 0;
    }
}

namespace {

// 16-bit entries as 32-bit numbers, sign- or zero-extended.
template <bool kSigned>
void Widen16(const uint16_t* in, uint32_t c, uint8_t* out) {
    uint32_t i = 0;
#if KVZ_USE_SSE2
    // Eight at a time; the high halves are the entries' sign, or zero.
    for (; i + 8 <= c; i += 8) {
        const __m128i entries = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128i high = kSigned ? _mm_srai_epi16(entries, 15) : _mm_setzero_si128();
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i),
                         _mm_unpacklo_epi16(entries, high));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i + 16),
                         _mm_unpackhi_epi16(entries, high));
    }
#endif
    WidenEach<kSigned>(in + i, c - i, out + 4 * i);
}

// ReadValue and ReadValueTraced; inlined into both, so that the untraced
// one keeps no trace at all.
KVZ_HOT_INLINE int32_t ReadValueAt(const DataImage* image, const AccessContext* context,
                                   uint32_t bufferSize, uint8_t* buffer, uint32_t* outSize,
                                   const ValueRef* ref, EvaluationTrace* trace) {
    if (image == nullptr || outSize == nullptr || ref == nullptr) {
        return DB_ERROR;
    }
    const ValueRef leaf = *ref;  // read once, at the start
    const uint32_t kind = NodeKindOf(leaf.head);
    const uint32_t c = ArgLow(leaf.arg);

    if (IsStoredLeafKind(kind)) {
        return ReadStoredLeaf(image, leaf, bufferSize, buffer, outSize, trace);
    }
    uint32_t size = 0;
    if (kind == NK_COMPUTED) {
        const int32_t sized = ComputeValue(image, c, context, 0, nullptr, &size);
        if (sized == DB_NOT_FOUND) {
            size = 0;
        } else if (sized != DB_OK && sized != DB_MORE_DATA) {
            return sized;
        }
    } else {
        return KVZ_DAMAGE(trace);  // the reference is no leaf
    }

    if (buffer == nullptr || bufferSize < size) {
        *outSize = size;
        return DB_MORE_DATA;
    }

    const int32_t computed = ComputeValue(image, c, context, bufferSize, buffer, &size);
    if (computed != DB_OK) {
        return computed;
    }
    *outSize = size;
    return DB_OK;
}

}  // namespace

int32_t CopyLongStored(uint32_t kind, const void* in, uint32_t c, uint8_t* out, uint32_t* outSize,
                       uint32_t size) {
    switch (kind) {
        case NK_BYTES:
            std::memcpy(out, in, c);
            break;
        case NK_TEXT:
            WidenText(static_cast<const uint8_t*>(in), c, out);
            break;
        case NK_SBYTE:
            WidenEach<true>(static_cast<const uint8_t*>(in), c, out);
            break;
        case NK_UBYTE:
            WidenEach<false>(static_cast<const uint8_t*>(in), c, out);
            break;
        case NK_INT16:
            Widen16<true>(static_cast<const uint16_t*>(in), c, out);
            break;
        case NK_UINT16:
            Widen16<false>(static_cast<const uint16_t*>(in), c, out);
            break;
        default: {  // NK_INT32
            const int32_t* numbers = static_cast<const int32_t*>(in);
            for (uint32_t i = 0; i < c; ++i) {
                PutLittleEndian32(out + 4 * i, static_cast<uint32_t>(numbers[i]));
            }
            break;
        }
    }
    *outSize = size;
    return DB_OK;
}

int32_t ReadValue(const DataImage* image, const AccessContext* context, uint32_t bufferSize,
                  uint8_t* buffer, uint32_t* outSize, const ValueRef* ref) {
    return ReadValueAt(image, context, bufferSize, buffer, outSize, ref, nullptr);
}

int32_t ReadValueTraced(const DataImage* image, const AccessContext* context, uint32_t bufferSize,
                        uint8_t* buffer, uint32_t* outSize, const ValueRef* ref,
                        EvaluationTrace* trace) {
#if defined(KVZ_RECORD_DAMAGE)
    return ReadValueAt(image, context, bufferSize, buffer, outSize, ref, trace);
#else
    // Without damage records (the Release build) a trace takes nothing from
    // the read-out, so the traced read is the untraced one: one copy of it.
    static_cast<void>(trace);
    return ReadValue(image, context, bufferSize, buffer, outSize, ref);
#endif
}

int32_t ReadLeafValue(const DataImage* image, const AccessContext* context, ValueRef leaf,
                      uint32_t bufferSize, uint8_t* buffer, uint32_t* outSize) {
    return ReadValue(image, context, bufferSize, buffer, outSize, &leaf);
}

}  // namespace kvz
