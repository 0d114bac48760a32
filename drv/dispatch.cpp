// dispatch.cpp - routing Drv keys.
//
// The item-list, paired-value, component-set and print-mode queries join the
// routing table as they are built; until then every Drv key, theirs
// included, takes the plain read.
#include "drv/dispatch.h"

#include "engine/engine.h"

namespace kvz {

int32_t DispatchDrvKey(const DataImage* image, uint32_t key, const AccessContext* context,
                       uint32_t bufferSize, uint8_t* buffer, uint32_t* outSize) {
    return ReadKey(image, key, context, bufferSize, buffer, outSize);
}

}  // namespace kvz
