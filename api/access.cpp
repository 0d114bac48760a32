// SPDX-License-Identifier: MIT
// access.cpp - the steps every export call runs, in this order.
#include "api/access.h"

#include "drv/dispatch.h"
#include "engine/engine.h"
#include "platform/platform.h"

// A function called by the calling convention as written: GCC's noipa
// keeps it from a copy specialised for constant arguments as well as from
// inlining.
#if defined(__GNUC__) && !defined(__clang__)
#define KVZ_CALLED_AS_WRITTEN __attribute__((noipa))
#else
#define KVZ_CALLED_AS_WRITTEN __attribute__((noinline))
#endif

namespace kvz {

namespace {

// The rest of a call after FastAccess gave kGeneralPath: it has tested the
// context and the key, and run the inline read that ReadKey would run
// first, so that an untraced read of a data base other than Drv, without a
// printer to open, goes to the walk at once.  Called as AccessDataBaseTraced
// is, every argument by the calling convention (no copy specialised for
// the null trace, which the inline part would reach with a jump that keeps
// the size word in a register all through it).
KVZ_CALLED_AS_WRITTEN int32_t AccessAfterInline(const DataImage* image, int32_t dataBase,
                                                uint32_t key, const AccessContext* context,
                                                uint32_t bufferSize, uint8_t* buffer,
                                                uint32_t* outSize, EvaluationTrace* trace) {
    if (trace == nullptr && dataBase != DB_ID_DRV &&
        (context->printer != nullptr || context->printerName == nullptr)) {
        return ReadKeyByWalk(image, key, context, bufferSize, buffer, outSize);
    }
    return AccessDataBaseTraced(image, dataBase, key, context, bufferSize, buffer, outSize, trace);
}

// The call of an image with an entry table: FastAccess's steps with the
// read through the table in place of its inline read, then the rest of the
// call as after the inline read.  Apart from AccessDataBase, so that the
// inline read of an image without the table keeps its registers.
__attribute__((noinline)) int32_t AccessByEntryTable(const DataImage* image, int32_t dataBase,
                                                     uint32_t key, const AccessContext* context,
                                                     uint32_t bufferSize, uint8_t* buffer,
                                                     uint32_t* outSize) {
    const int32_t checked = CheckAccess(dataBase, key, context, outSize);
    if (checked != DB_OK) {
        return checked;
    }
    if (!TakesGeneralPath(dataBase, key, context)) {
        uint32_t position = UINT32_MAX;
        const int32_t read = ReadByEntryTable<true>(image, key, context, bufferSize, buffer,
                                                    outSize, nullptr, &position);
        if (read != kGeneralPath) {
            return read;
        }
        // The walk from the position the record gave (the Drv export's
        // keys take the Drv router, as after the inline read).
        if (position != UINT32_MAX && dataBase != DB_ID_DRV) {
            return ReadKeyByWalkAt(image, key, position, context, bufferSize, buffer, outSize);
        }
    }
    return AccessAfterInline(image, dataBase, key, context, bufferSize, buffer, outSize, nullptr);
}

// The call of an image without an entry table: the inline read
// (FastAccess), then the rest.
__attribute__((noinline)) int32_t AccessByKeyIndex(const DataImage* image, int32_t dataBase,
                                                   uint32_t key, const AccessContext* context,
                                                   uint32_t bufferSize, uint8_t* buffer,
                                                   uint32_t* outSize) {
    const int32_t fast = FastAccess(image, dataBase, key, context, bufferSize, buffer, outSize);
    if (fast != kGeneralPath) {
        return fast;
    }
    return AccessAfterInline(image, dataBase, key, context, bufferSize, buffer, outSize, nullptr);
}

}  // namespace

// Two reads of their own, each handed over to with a jump, so that neither
// keeps a register for the other.
int32_t AccessDataBase(const DataImage* image, int32_t dataBase, uint32_t key,
                       const AccessContext* context, uint32_t bufferSize, uint8_t* buffer,
                       uint32_t* outSize) {
    if (image != nullptr && HasEntryTable(image->entries)) {
        return AccessByEntryTable(image, dataBase, key, context, bufferSize, buffer, outSize);
    }
    return AccessByKeyIndex(image, dataBase, key, context, bufferSize, buffer, outSize);
}

int32_t AccessDataBaseTraced(const DataImage* image, int32_t dataBase, uint32_t key,
                             const AccessContext* context, uint32_t bufferSize, uint8_t* buffer,
                             uint32_t* outSize, EvaluationTrace* trace) {
    const int32_t checked = CheckAccess(dataBase, key, context, outSize);
    if (checked != DB_OK) {
        return checked;
    }

    const bool openByName = context->printer == nullptr && context->printerName != nullptr;
    if (!openByName) {
        return dataBase == DB_ID_DRV
                   ? DispatchDrvKey(image, key, context, bufferSize, buffer, outSize, trace)
                   : ReadKeyTraced(image, key, context, bufferSize, buffer, outSize, trace);
    }

    // The caller's context is never written: the printer opened by name goes
    // into a copy, and is closed again before the call returns.
    AccessContext local = *context;
    if (PlatformOpenPrinter(context->printerName, &local.printer) == 0) {
        local.printer = nullptr;  // evaluation goes on without a printer
    }
    const int32_t result =
        dataBase == DB_ID_DRV
            ? DispatchDrvKey(image, key, &local, bufferSize, buffer, outSize, trace)
            : ReadKeyTraced(image, key, &local, bufferSize, buffer, outSize, trace);
    if (local.printer != nullptr) {
        PlatformClosePrinter(local.printer);
    }
    return result;
}

}  // namespace kvz
