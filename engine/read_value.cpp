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

#include "computed/compute_value.h"
#include "engine/byte_order.h"
#include "engine/engine.h"

namespace kvz {

namespace {

// Copies c elements of a stored leaf; false when the slice is not inside
// its pool (nothing is written then).
bool CopyStored(const DataImage* image, uint32_t kind, uint32_t offset, uint32_t c, uint8_t* out) {
    switch (kind) {
        case NK_BYTES:
        case NK_SBYTE:
        case NK_UBYTE:
        case NK_TEXT: {
            if (!SliceInside(offset, c, image->bytePoolSize, image->bytePool)) {
                return false;
            }
            const uint8_t* in = image->bytePool + offset;
            for (uint32_t i = 0; i < c; ++i) {
                if (kind == NK_BYTES) {
                    out[i] = in[i];
                } else if (kind == NK_TEXT) {
                    out[2 * i] = in[i];
                    out[2 * i + 1] = 0;
                } else if (kind == NK_SBYTE) {
                    PutLittleEndian32(
                        out + 4 * i,
                        static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(in[i]))));
                } else {
                    PutLittleEndian32(out + 4 * i, in[i]);
                }
            }
            return true;
        }
        case NK_INT32: {
            if (!SliceInside(offset, c, image->int32Count, image->int32Pool)) {
                return false;
            }
            for (uint32_t i = 0; i < c; ++i) {
                PutLittleEndian32(out + 4 * i, static_cast<uint32_t>(image->int32Pool[offset + i]));
            }
            return true;
        }
        case NK_INT16:
        case NK_UINT16: {
            if (!SliceInside(offset, c, image->int16Count, image->int16Pool)) {
                return false;
            }
            for (uint32_t i = 0; i < c; ++i) {
                const uint16_t entry = image->int16Pool[offset + i];
                const uint32_t widened =
                    kind == NK_INT16
                        ? static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(entry)))
                        : entry;
                PutLittleEndian32(out + 4 * i, widened);
            }
            return true;
        }
        default:
            return false;
    }
}

// Size in bytes of a stored leaf of c elements; 0 for a kind that is none.
uint32_t StoredSize(uint32_t kind, uint32_t c) {
    switch (kind) {
        case NK_BYTES:
            return c;
        case NK_TEXT:
            return 2 * c;
        case NK_INT32:
        case NK_SBYTE:
        case NK_INT16:
        case NK_UBYTE:
        case NK_UINT16:
            return 4 * c;
        default:
            return 0;
    }
}

}  // namespace

int32_t ReadValue(const DataImage* image, const AccessContext* context, uint32_t bufferSize,
                  uint8_t* buffer, uint32_t* outSize, const ValueRef* ref) {
    if (image == nullptr || outSize == nullptr || ref == nullptr) {
        return DB_ERROR;
    }
    const ValueRef leaf = *ref;  // read once, at the start
    const uint32_t kind = NodeKindOf(leaf.head);
    const uint32_t offset = NodeOperand(leaf.head);
    const uint32_t c = ArgLow(leaf.arg);

    uint32_t size = 0;
    if (kind == NK_COMPUTED) {
        const int32_t sized = ComputeValue(image, c, context, 0, nullptr, &size);
        if (sized == DB_NOT_FOUND) {
            size = 0;
        } else if (sized != DB_OK && sized != DB_MORE_DATA) {
            return sized;
        }
    } else if (kind >= NK_BYTES && kind <= NK_TEXT) {
        size = StoredSize(kind, c);
    } else {
        return DB_ERROR;
    }

    if (buffer == nullptr || bufferSize < size) {
        *outSize = size;
        return DB_MORE_DATA;
    }

    if (kind == NK_COMPUTED) {
        const int32_t computed = ComputeValue(image, c, context, bufferSize, buffer, &size);
        if (computed != DB_OK) {
            return computed;
        }
    } else if (!CopyStored(image, kind, offset, c, buffer)) {
        return DB_ERROR;
    }
    *outSize = size;
    return DB_OK;
}

}  // namespace kvz
