// dispatch.h - the router of the Drv data base.
#ifndef KVZ_DRV_DISPATCH_H
#define KVZ_DRV_DISPATCH_H

#include <cstdint>

#include "engine/data_image.h"
#include "engine/trace.h"
#include "kvzmodel.h"

namespace kvz {

// The query that answers a Drv key.
enum DrvQuery : int32_t {
    DRV_PLAIN_READ = 0,     // LookupKey, then ReadValue
    DRV_ITEM_LIST = 1,      // item records, items from the image or the ItemListTable
    DRV_PAIRED_LIST = 2,    // item records of setting 8 with value pairs
    DRV_COMPONENT_SET = 3,  // command bytes joined from component nodes
    DRV_PRINT_MODE = 4,     // the 192-byte print-mode record
};

// Which query answers key (its low 16 bits); tools use it to decode answers.
// The query that answers a Drv key (its low 16 bits).
//
//   keys                                            query
//   0x100C 0x100E 0x1010 0x1011 0x1012 0x1014        item list, items from the image
//   0x104D 0x104E 0x1051 0x1054 0x105A
//   0x100D 0x100F 0x1013                             item list, items from the ItemListTable
//   0x1016 0x1017                                    paired-value list
//   0x1018 .. 0x101D                                 component set
//   0x101E                                           print-mode record
//   every other key                                  the plain read
constexpr DrvQuery DrvQueryOf(uint32_t key) {
    switch (key & 0xFFFFu) {
        case 0x100C:
        case 0x100D:
        case 0x100E:
        case 0x100F:
        case 0x1010:
        case 0x1011:
        case 0x1012:
        case 0x1013:
        case 0x1014:
        case 0x104D:
        case 0x104E:
        case 0x1051:
        case 0x1054:
        case 0x105A:
            return DRV_ITEM_LIST;
        case 0x1016:
        case 0x1017:
            return DRV_PAIRED_LIST;
        case 0x1018:
        case 0x1019:
        case 0x101A:
        case 0x101B:
        case 0x101C:
        case 0x101D:
            return DRV_COMPONENT_SET;
        case 0x101E:
            return DRV_PRINT_MODE;
        default:
            return DRV_PLAIN_READ;
    }
}

// Answers a Drv key for the export, with its local copy of the caller's
// context.  Keys of the aggregate queries go to their queries; every other
// key takes the plain read with the caller's buffer and size word.  trace
// (may be null) records the path of every evaluation the key runs.
// The same decision as DrvQueryOf(key) != DRV_PLAIN_READ, in two bit
// tests: the query keys are 0x100C to 0x101E but 0x1015, and 0x104D,
// 0x104E, 0x1051, 0x1054 and 0x105A.
constexpr bool MayBeDrvQuery(uint32_t key) {
    const uint32_t low = key & 0xFFFFu;
    constexpr uint32_t kFirstRun = 0x7FFFFu & ~(1u << (0x1015 - 0x100C));
    constexpr uint32_t kSecondRun = 1u << 0 | 1u << 1 | 1u << (0x1051 - 0x104D) |
                                    1u << (0x1054 - 0x104D) | 1u << (0x105A - 0x104D);
    const uint32_t first = low - 0x100Cu, second = low - 0x104Du;
    return (first < 19 && ((kFirstRun >> first) & 1u) != 0) ||
           (second < 14 && ((kSecondRun >> second) & 1u) != 0);
}

// Over the Drv data base's key range, the only keys it is asked for.
constexpr bool QuickTestCoversEveryQuery() {
    for (uint32_t key = 0x1000; key <= 0x1FFFu; ++key) {
        if ((DrvQueryOf(key) != DRV_PLAIN_READ) != MayBeDrvQuery(key)) return false;
    }
    return true;
}
static_assert(QuickTestCoversEveryQuery(), "MayBeDrvQuery must agree with DrvQueryOf");

int32_t DispatchDrvKey(const DataImage* image, uint32_t key, const AccessContext* context,
                       uint32_t bufferSize, uint8_t* buffer, uint32_t* outSize,
                       EvaluationTrace* trace = nullptr);

}  // namespace kvz

#endif  // KVZ_DRV_DISPATCH_H
