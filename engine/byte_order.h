// byte_order.h - numbers in answers are little-endian on every target.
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

}  // namespace kvz

#endif  // KVZ_ENGINE_BYTE_ORDER_H
