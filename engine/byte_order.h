// SPDX-License-Identifier: MIT
// byte_order.h - the byte order of numbers in answers, in the image and in
// printer commands; every reader and writer of them, tools and tests too,
// goes through these.
#ifndef KVZ_ENGINE_BYTE_ORDER_H
#define KVZ_ENGINE_BYTE_ORDER_H

#include <cstdint>
#include <cstring>

namespace kvz {

inline void PutLittleEndian32(uint8_t* out, uint32_t value) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::memcpy(out, &value, sizeof value);  // one store on a little-endian target
#else
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
    out[2] = static_cast<uint8_t>(value >> 16);
    out[3] = static_cast<uint8_t>(value >> 24);
#endif
}

inline uint32_t GetLittleEndian32(const uint8_t* in) {
    return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
           static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[3]) << 24;
}

// 16-bit numbers: little-endian in answers and in the image (UTF-16 text,
// 16-bit pools), high byte first inside a printer command's parameters.
inline uint16_t GetLittleEndian16(const uint8_t* in) {
    return static_cast<uint16_t>(in[0] | in[1] << 8);
}
inline uint16_t GetBigEndian16(const uint8_t* in) {
    return static_cast<uint16_t>(in[0] << 8 | in[1]);
}

}  // namespace kvz

#endif  // KVZ_ENGINE_BYTE_ORDER_H
