// SPDX-License-Identifier: MIT
// answer_copy.h - copying a stored leaf's elements into the caller's buffer
// as its answer: bytes as they are, numbers widened to 32 bits little-endian,
// text widened to UTF-16.  Short values are copied in overlapping blocks
// (SSE2 where the target has it) without a loop over single elements; the
// long ones by the out-of-line copies of read_value.cpp.  Nothing here tests
// a slice: the callers have.
#ifndef KVZ_ENGINE_ANSWER_COPY_H
#define KVZ_ENGINE_ANSWER_COPY_H

#include <cstdint>
#include <cstring>
#include <type_traits>

// SSE2 where the target has it (x86-64, and the 32-bit DLL, built with
// -msse2), unless the build asks for the scalar copies (KVZ_SCALAR_COPY: the
// host configuration host-scalar, which runs the vectors through the paths
// of targets without SSE2).
#if defined(__SSE2__) && !defined(KVZ_SCALAR_COPY)
#define KVZ_USE_SSE2 1
#else
#define KVZ_USE_SSE2 0
#endif

#if KVZ_USE_SSE2
#include <emmintrin.h>
#endif

#include "engine/byte_order.h"
#include "engine/hot_inline.h"
#include "engine/node_format.h"

namespace kvz {

// log2 of the answer bytes one stored element takes, by kind (NK_BYTES to
// NK_TEXT).
inline constexpr uint8_t kElementShift[NK_TEXT + 1] = {0, 0, 2, 2, 2, 2, 2, 1};

// Stored leaves of up to this many elements are copied inline; longer ones
// by CopyLongStored, which the inline read reaches with a jump.  Texts where
// the target has SSE2 go inline up to kInlineTextChars characters.
constexpr uint32_t kInlineElements = 16;
#if KVZ_USE_SSE2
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
#if KVZ_USE_SSE2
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
#if KVZ_USE_SSE2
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

// One to three pool entries as 32-bit numbers without a loop: the first,
// then the middle and the last (which coincide for two); nothing for 0.
template <bool kSigned, typename Entry>
KVZ_HOT_INLINE void WidenUpToThree(const Entry* in, uint32_t c, uint8_t* out) {
    if (c == 0) return;
    WidenEach<kSigned>(in, 1, out);
    if (c > 1) {
        WidenEach<kSigned>(in + c / 2, 1, out + 4 * (c / 2));
        WidenEach<kSigned>(in + c - 1, 1, out + 4 * (c - 1));
    }
}

// 16-bit entries as 32-bit numbers, c <= 16, sign- or zero-extended.
template <bool kSigned>
KVZ_HOT_INLINE void WidenShort16(const uint16_t* in, uint32_t c, uint8_t* out) {
#if KVZ_USE_SSE2
    auto widen = [](__m128i entries) {
        const __m128i high = kSigned ? _mm_srai_epi16(entries, 15) : _mm_setzero_si128();
        return _mm_unpacklo_epi16(entries, high);
    };
    if (c >= 8) {
        // Eight, and the last eight (the same ones for eight), each in two
        // halves, without a loop.
        auto eight = [&](const uint16_t* from, uint8_t* to) {
            const __m128i entries = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
            const __m128i high = kSigned ? _mm_srai_epi16(entries, 15) : _mm_setzero_si128();
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_unpacklo_epi16(entries, high));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16),
                             _mm_unpackhi_epi16(entries, high));
        };
        eight(in, out);
        eight(in + c - 8, out + 4 * (c - 8));
        return;
    }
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
    WidenUpToThree<kSigned>(in, c, out);
#else
    WidenEach<kSigned>(in, c, out);
#endif
}

// Bytes as 32-bit numbers, c <= 16, sign- or zero-extended.
template <bool kSigned>
KVZ_HOT_INLINE void WidenShort8(const uint8_t* in, uint32_t c, uint8_t* out) {
#if KVZ_USE_SSE2
    if (c >= 4) {
        const __m128i zero = _mm_setzero_si128();
        auto four = [&](const uint8_t* from, uint8_t* to) {
            const __m128i bytes = _mm_cvtsi32_si128(static_cast<int>(GetLittleEndian32(from)));
            const __m128i sign = kSigned ? _mm_cmpgt_epi8(zero, bytes) : zero;
            const __m128i halves = _mm_unpacklo_epi8(bytes, sign);
            const __m128i high = kSigned ? _mm_srai_epi16(halves, 15) : zero;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_unpacklo_epi16(halves, high));
        };
        if (c >= 8) {
            // Eight, and the last eight (the same ones for eight), without a
            // loop.
            auto eight = [&](const uint8_t* from, uint8_t* to) {
                const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from));
                const __m128i sign = kSigned ? _mm_cmpgt_epi8(zero, bytes) : zero;
                const __m128i halves = _mm_unpacklo_epi8(bytes, sign);
                const __m128i high = kSigned ? _mm_srai_epi16(halves, 15) : zero;
                _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_unpacklo_epi16(halves, high));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16),
                                 _mm_unpackhi_epi16(halves, high));
            };
            eight(in, out);
            eight(in + c - 8, out + 4 * (c - 8));
            return;
        }
        for (uint32_t i = 0; i + 4 < c; i += 4) four(in + i, out + 4 * i);
        four(in + c - 4, out + 4 * (c - 4));
        return;
    }
    WidenUpToThree<kSigned>(in, c, out);
#else
    WidenEach<kSigned>(in, c, out);
#endif
}

// UTF-16 code units of any number of bytes (read_value.cpp).
void WidenText(const uint8_t* in, uint32_t c, uint8_t* out);

// 32-bit Windows with SSE: the exports' table and entry paths call
// CopyLongStored on their caller's stack as it is, aligned to 4 bytes only,
// while the library's code is compiled for 16 (api/exports.cpp), so it
// aligns the stack on entry.
#if defined(_WIN32) && defined(__i386__) && defined(__SSE__)
#define KVZ_ALIGNS_STACK __attribute__((force_align_arg_pointer))
#else
#define KVZ_ALIGNS_STACK
#endif

// The copy of a long stored leaf of kind, from its pool slice `in`, then
// the size word; DB_OK (read_value.cpp).
KVZ_ALIGNS_STACK int32_t CopyLongStored(uint32_t kind, const void* in, uint32_t c, uint8_t* out,
                                        uint32_t* outSize, uint32_t size);

}  // namespace kvz

#endif  // KVZ_ENGINE_ANSWER_COPY_H
