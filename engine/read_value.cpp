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

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "computed/compute_value.h"
#include "engine/byte_order.h"
#include "engine/engine.h"
#include "engine/plain_read.h"

namespace kvz {

void WidenText(const uint8_t* in, uint32_t c, uint8_t* out) {
    uint32_t i = 0;
#if defined(__SSE2__)
    // Sixteen characters at a time.
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= c; i += 16) {
        const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), _mm_unpacklo_epi8(chars, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i + 16),
                         _mm_unpackhi_epi8(chars, zero));
    }
#endif
    for (; i + 4 <= c; i += 4) {
        // b3 b2 b1 b0 -> 0 b3 0 b2 0 b1 0 b0
        uint64_t units = GetLittleEndian32(in + i);
        units = (units | (units << 16)) & 0x0000FFFF0000FFFFull;
        units = (units | (units << 8)) & 0x00FF00FF00FF00FFull;
        PutLittleEndian32(out + 2 * i, static_cast<uint32_t>(units));
        PutLittleEndian32(out + 2 * i + 4, static_cast<uint32_t>(units >> 32));
    }
    for (; i < c; ++i) {
        out[2 * i] = in[i];
        out[2 * i + 1] = 0;
    }
}

int32_t ReadValue(const DataImage* image, const AccessContext* context, uint32_t bufferSize,
                  uint8_t* buffer, uint32_t* outSize, const ValueRef* ref) {
    if (image == nullptr || outSize == nullptr || ref == nullptr) {
        return DB_ERROR;
    }
    const ValueRef leaf = *ref;  // read once, at the start
    const uint32_t kind = NodeKindOf(leaf.head);
    const uint32_t c = ArgLow(leaf.arg);

    if (IsStoredKind(kind)) {
        return ReadStored(image, leaf, bufferSize, buffer, outSize);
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
        return DB_ERROR;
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

}  // namespace kvz
