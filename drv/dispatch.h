// dispatch.h - the router of the Drv data base.
#ifndef KVZ_DRV_DISPATCH_H
#define KVZ_DRV_DISPATCH_H

#include <cstdint>

#include "engine/data_image.h"
#include "engine/trace.h"
#include "kvzmodel.h"

namespace kvz {

// Answers a Drv key for the export, with its local copy of the caller's
// context.  Keys of the aggregate queries go to their queries; every other
// key takes the plain read with the caller's buffer and size word.  trace
// (may be null) records the path of every evaluation the key runs.
int32_t DispatchDrvKey(const DataImage* image, uint32_t key, const AccessContext* context,
                       uint32_t bufferSize, uint8_t* buffer, uint32_t* outSize,
                       EvaluationTrace* trace = nullptr);

}  // namespace kvz

#endif  // KVZ_DRV_DISPATCH_H
