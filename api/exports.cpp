// exports.cpp - the library's six exported functions.
//
// Each answers its own data base from the built-in image; the steps they all
// run are in access.cpp.  On 32-bit Windows they use the standard calling
// convention and are exported under their plain names with ordinals 1 to 6
// (kvzmodel.def).
#include "api/access.h"
#include "kvzmodel.h"

using kvz::AccessDataBase;
using kvz::BuiltinImage;

extern "C" {

int32_t KVZ_CALL KVZ_AccessRootDataBase(uint32_t key, const AccessContext* context,
                                        uint32_t bufferSize, uint8_t* buffer, uint32_t* outSize) {
    return AccessDataBase(BuiltinImage(), kvz::DB_ID_ROOT, key, context, bufferSize, buffer,
                          outSize);
}

int32_t KVZ_CALL KVZ_AccessDrvDataBase(uint32_t key, const AccessContext* context,
                                       uint32_t bufferSize, uint8_t* buffer, uint32_t* outSize) {
    return AccessDataBase(BuiltinImage(), kvz::DB_ID_DRV, key, context, bufferSize, buffer,
                          outSize);
}

int32_t KVZ_CALL KVZ_AccessLMDataBase(uint32_t key, const AccessContext* context,
                                      uint32_t bufferSize, uint8_t* buffer, uint32_t* outSize) {
    return AccessDataBase(BuiltinImage(), kvz::DB_ID_LM, key, context, bufferSize, buffer, outSize);
}

int32_t KVZ_CALL KVZ_AccessMntDataBase(uint32_t key, const AccessContext* context,
                                       uint32_t bufferSize, uint8_t* buffer, uint32_t* outSize) {
    return AccessDataBase(BuiltinImage(), kvz::DB_ID_MNT, key, context, bufferSize, buffer,
                          outSize);
}

int32_t KVZ_CALL KVZ_AccessPADataBase(uint32_t key, const AccessContext* context,
                                      uint32_t bufferSize, uint8_t* buffer, uint32_t* outSize) {
    return AccessDataBase(BuiltinImage(), kvz::DB_ID_PA, key, context, bufferSize, buffer, outSize);
}

int32_t KVZ_CALL KVZ_AccessSMDataBase(uint32_t key, const AccessContext* context,
                                      uint32_t bufferSize, uint8_t* buffer, uint32_t* outSize) {
    return AccessDataBase(BuiltinImage(), kvz::DB_ID_SM, key, context, bufferSize, buffer, outSize);
}

}  // extern "C"
