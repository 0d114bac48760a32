// access.cpp - the steps every export call runs, in this order.
#include "api/access.h"

#include "drv/dispatch.h"
#include "engine/engine.h"
#include "platform/platform.h"

namespace kvz {

namespace {

// clang-format off
constexpr KeyRange kRanges[] = {
    { 0x0001, 0x0FFF },  // Root
    { 0x1001, 0x1FFF },  // Drv
    { 0x2001, 0x2FFF },  // LM
    { 0x3001, 0x3FFF },  // Mnt
    { 0x4001, 0x4FFF },  // PA
    { 0x6001, 0x6FFF },  // SM
};
// clang-format on

}  // namespace

bool KeyRangeOf(int32_t dataBase, KeyRange* range) {
    if (dataBase < DB_ID_ROOT || dataBase > DB_ID_SM) {
        return false;
    }
    *range = kRanges[dataBase];
    return true;
}

int32_t AccessDataBase(const DataImage* image, int32_t dataBase, uint32_t key,
                       const AccessContext* context, uint32_t bufferSize, uint8_t* buffer,
                       uint32_t* outSize) {
    return AccessDataBaseTraced(image, dataBase, key, context, bufferSize, buffer, outSize,
                                nullptr);
}

int32_t AccessDataBaseTraced(const DataImage* image, int32_t dataBase, uint32_t key,
                             const AccessContext* context, uint32_t bufferSize, uint8_t* buffer,
                             uint32_t* outSize, EvaluationTrace* trace) {
    if (context == nullptr) {
        return DB_BAD_CONTEXT;
    }
    KeyRange range{};
    const uint32_t low = KeyBits(key);
    if (!KeyRangeOf(dataBase, &range) || low < range.first || low > range.last) {
        return DB_NOT_FOUND;
    }

    AccessContext local = *context;
    const bool openByName = context->printer == nullptr && context->printerName != nullptr;
    if (openByName && PlatformOpenPrinter(context->printerName, &local.printer) == 0) {
        local.printer = nullptr;  // evaluation goes on without a printer
    }

    const int32_t result =
        dataBase == DB_ID_DRV
            ? DispatchDrvKey(image, key, &local, bufferSize, buffer, outSize, trace)
            : ReadKeyTraced(image, key, &local, bufferSize, buffer, outSize, trace);

    if (openByName && local.printer != nullptr) {
        PlatformClosePrinter(local.printer);
    }
    return result;
}

}  // namespace kvz
