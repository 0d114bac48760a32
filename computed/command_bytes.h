// SPDX-License-Identifier: MIT
// command_bytes.h - byte helpers for building printer commands.  Numbers in
// answers are little-endian; 16-bit numbers inside command parameters are
// written high byte first.
#ifndef KVZ_COMPUTED_COMMAND_BYTES_H
#define KVZ_COMPUTED_COMMAND_BYTES_H

#include <cstdint>

#include "engine/byte_order.h"

namespace kvz {

constexpr uint8_t HighByte(uint16_t v) { return static_cast<uint8_t>(v >> 8); }
constexpr uint8_t LowByte(uint16_t v) { return static_cast<uint8_t>(v & 0xFFu); }

inline void CopyBytes(uint8_t* out, const uint8_t* in, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) out[i] = in[i];
}

}  // namespace kvz

#endif  // KVZ_COMPUTED_COMMAND_BYTES_H
