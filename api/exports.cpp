// SPDX-License-Identifier: MIT
// exports.cpp - the library's six exported functions.
//
// Each answers its own data base from the built-in image; the steps they all
// run are in access.cpp.  On 32-bit Windows they use the standard calling
// convention and are exported under their plain names with ordinals 1 to 6
// (kvzmodel.def).
//
// An export first runs the inline part of the access path (FastAccess),
// which answers the plain reads of stored leaves without calling anything;
// every other call continues in the general path, a function of the export's
// own arguments, so that the export hands over to it with a jump.
#include "api/access.h"
#include "kvzmodel.h"

// The built-in image, generated from data/ at build time (see CMakeLists.txt).
#include KVZ_BUILTIN_IMAGE_SOURCE

namespace {

// Everything but the fast paths.
template <int32_t kDataBase>
__attribute__((noinline)) int32_t KVZ_CALL GeneralPath(uint32_t key, const AccessContext* context,
                                                       uint32_t bufferSize, uint8_t* buffer,
                                                       uint32_t* outSize) {
    return kvz::AccessDataBaseTraced(&kImage, kDataBase, key, context, bufferSize, buffer, outSize,
                                     nullptr);
}

// A computed value, a long stored leaf, or a selector without a table; the
// general path when no table answers.
template <int32_t kDataBase>
__attribute__((noinline)) int32_t EntryPath(uint32_t key, uint32_t position,
                                            const AccessContext* context, uint32_t bufferSize,
                                            uint8_t* buffer, uint32_t* outSize) {
    const int32_t read =
        kvz::ReadEntry(&kImage, key, position, context, bufferSize, buffer, outSize);
    if (read != kvz::kGeneralPath) {
        return read;
    }
    return GeneralPath<kDataBase>(key, context, bufferSize, buffer, outSize);
}

// A key with a decision table; the general path when the context is too
// short for it.  Every call here is the last step, a jump.
template <int32_t kDataBase>
__attribute__((noinline)) int32_t TablePath(uint32_t key, uint32_t header,
                                            const AccessContext* context, uint32_t bufferSize,
                                            uint8_t* buffer, uint32_t* outSize) {
    kvz::ValueRef leaf{};
    const int32_t decided =
        kvz::AnswerFromRecords(&kImage, header, kvz::KeyBits(key), context, &leaf);
    if (decided == kvz::kNoDecision) {
        return GeneralPath<kDataBase>(key, context, bufferSize, buffer, outSize);
    }
    if (decided != DB_OK) {
        return decided;
    }
    return kvz::ReadLeaf(&kImage, context, leaf, bufferSize, buffer, outSize);
}

// An entry's own short stored leaf inline, every other read apart.
template <int32_t kDataBase>
KVZ_HOT_INLINE int32_t Access(uint32_t key, const AccessContext* context, uint32_t bufferSize,
                              uint8_t* buffer, uint32_t* outSize) {
    uint32_t handOver = 0;
    const int32_t fast = kvz::FastAccess<false>(&kImage, kDataBase, key, context, bufferSize,
                                                buffer, outSize, &handOver);
    if (fast == kvz::kTablePath) {
        return TablePath<kDataBase>(key, handOver, context, bufferSize, buffer, outSize);
    }
    if (fast == kvz::kEntryPath) {
        return EntryPath<kDataBase>(key, handOver, context, bufferSize, buffer, outSize);
    }
    if (fast != kvz::kGeneralPath) {
        return fast;
    }
    return GeneralPath<kDataBase>(key, context, bufferSize, buffer, outSize);
}

}  // namespace

extern "C" {

int32_t KVZ_CALL KVZ_AccessRootDataBase(uint32_t key, const AccessContext* context,
                                        uint32_t bufferSize, uint8_t* buffer, uint32_t* outSize) {
    return Access<kvz::DB_ID_ROOT>(key, context, bufferSize, buffer, outSize);
}

int32_t KVZ_CALL KVZ_AccessDrvDataBase(uint32_t key, const AccessContext* context,
                                       uint32_t bufferSize, uint8_t* buffer, uint32_t* outSize) {
    return Access<kvz::DB_ID_DRV>(key, context, bufferSize, buffer, outSize);
}

int32_t KVZ_CALL KVZ_AccessLMDataBase(uint32_t key, const AccessContext* context,
                                      uint32_t bufferSize, uint8_t* buffer, uint32_t* outSize) {
    return Access<kvz::DB_ID_LM>(key, context, bufferSize, buffer, outSize);
}

int32_t KVZ_CALL KVZ_AccessMntDataBase(uint32_t key, const AccessContext* context,
                                       uint32_t bufferSize, uint8_t* buffer, uint32_t* outSize) {
    return Access<kvz::DB_ID_MNT>(key, context, bufferSize, buffer, outSize);
}

int32_t KVZ_CALL KVZ_AccessPADataBase(uint32_t key, const AccessContext* context,
                                      uint32_t bufferSize, uint8_t* buffer, uint32_t* outSize) {
    return Access<kvz::DB_ID_PA>(key, context, bufferSize, buffer, outSize);
}

int32_t KVZ_CALL KVZ_AccessSMDataBase(uint32_t key, const AccessContext* context,
                                      uint32_t bufferSize, uint8_t* buffer, uint32_t* outSize) {
    return Access<kvz::DB_ID_SM>(key, context, bufferSize, buffer, outSize);
}

}  // extern "C"
