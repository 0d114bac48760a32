// dispatch.cpp - routing Drv keys.
//
//   keys                                            query
//   0x100C 0x100E 0x1010 0x1011 0x1012 0x1014        item list, items from the image
//   0x104D 0x104E 0x1051 0x1054 0x105A
//   0x100D 0x100F 0x1013                             item list, items from the ItemListTable
//   0x1016 0x1017                                    paired-value list
//   0x1018 .. 0x101D                                 component set
//   0x101E                                           print-mode record
//   every other key                                  the plain read
#include "drv/dispatch.h"

#include "drv/queries.h"
#include "engine/engine.h"

namespace kvz {

DrvQuery DrvQueryOf(uint32_t key) {
    switch (KeyBits(key)) {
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
            return QueryPrintMode(image, key, context, bufferSize, buffer, outSize);
        default:
            return ReadKeyTraced(image, key, context, bufferSize, buffer, outSize, trace);
    }
}

}  // namespace kvz
