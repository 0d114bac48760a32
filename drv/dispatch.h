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
DrvQuery DrvQueryOf(uint32_t key);

// Answers a Drv key for the export, with its local copy of the caller's
// context.  Keys of the aggregate queries go to their queries; every other
// key takes the plain read with the caller's buffer and size word.  trace
// (may be null) records the path of every evaluation the key runs.
int32_t DispatchDrvKey(const DataImage* image, uint32_t key, const AccessContext* context,
                       uint32_t bufferSize, uint8_t* buffer, uint32_t* outSize,
                       EvaluationTrace* trace = nullptr);

}  // namespace kvz

#endif  // KVZ_DRV_DISPATCH_H
