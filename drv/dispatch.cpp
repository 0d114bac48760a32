// SPDX-License-Identifier: MIT
// dispatch.cpp - routing Drv keys to their queries (DrvQueryOf in
// dispatch.h, from the tables of query_keys.h).
#include "drv/dispatch.h"

#include "drv/queries.h"
#include "engine/engine.h"

namespace kvz {

// The chosen reader's result is returned unchanged, and the size protocol is left to it. The trace
// is handed on so that damage found deeper down, such as a component position outside its table,
// can be reported through it.
int32_t DispatchDrvKey(const DataImage* image, uint32_t key, const AccessContext* context,
                       uint32_t bufferSize, uint8_t* buffer, uint32_t* outSize,
                       EvaluationTrace* trace) {
    switch (DrvQueryOf(key)) {
        case DRV_ITEM_LIST:
            return QueryItemList(image, key, context, bufferSize, buffer, outSize, trace);
        case DRV_PAIRED_LIST:
            return QueryPairedList(image, key, context, bufferSize, buffer, outSize, trace);
        case DRV_COMPONENT_SET:
            return QueryComponentSet(image, key, context, bufferSize, buffer, outSize, trace);
        case DRV_PRINT_MODE:
            return QueryPrintMode(image, key, context, bufferSize, buffer, outSize, trace);
        // Takes DRV_PLAIN_READ and any kind without a case above, so a new query kind needs its
        // own case or its keys are read as plain ones.
        default:
            return ReadKeyTraced(image, key, context, bufferSize, buffer, outSize, trace);
    }
}

}  // namespace kvz
