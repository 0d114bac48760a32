// SPDX-License-Identifier: MIT
/*
 * kvzmodel.h - the printer model library's public interface.
 *
 * The library answers the questions of the printer driver package's
 * components one 16-bit key at a time.  Each component reaches its own data
 * base through its own export:
 *
 *   ordinal  export                   data base  keys accepted
 *   1        KVZ_AccessRootDataBase   Root       0x0001 .. 0x0FFF
 *   2        KVZ_AccessDrvDataBase    Drv        0x1001 .. 0x1FFF
 *   3        KVZ_AccessLMDataBase     LM         0x2001 .. 0x2FFF
 *   4        KVZ_AccessMntDataBase    Mnt        0x3001 .. 0x3FFF
 *   5        KVZ_AccessPADataBase     PA         0x4001 .. 0x4FFF
 *   6        KVZ_AccessSMDataBase     SM         0x6001 .. 0x6FFF
 *
 * Only the low 16 bits of a key count.  A call with a null buffer (or one
 * that is too small) answers DB_MORE_DATA and writes the needed size, so a
 * caller asks twice: once for the size, once for the answer.
 *
 * Usable from C and C++.  On 32-bit Windows the exports use the standard
 * calling convention (the callee pops its 20 bytes of arguments).
 */
#ifndef KVZMODEL_H
#define KVZMODEL_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define KVZ_CALL __stdcall
#define KVZ_EXPORT
#else
#define KVZ_CALL
#define KVZ_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
/* A UTF-16 code unit; ABI-identical to C11's char16_t and to Windows' WCHAR. */
typedef char16_t KvzChar16;
#else
typedef uint_least16_t KvzChar16;
#endif

/* Result codes, shared by every operation. */
#define DB_OK 0                   /* the answer and its size are written */
#define DB_NOT_FOUND 1            /* key out of range, or nothing answers it here */
#define DB_MORE_DATA 2            /* buffer absent or too small; needed size written */
#define DB_UNDEFINED_KEY 3        /* the key is not in the data base */
#define DB_ERROR (-1)             /* bad argument, damaged image, no memory */
#define DB_NO_STRING_SETTING (-2) /* a string setting the answer needs is missing */
#define DB_NO_SETTING (-3)        /* a numeric setting the answer needs is missing */
#define DB_BAD_CONTEXT (-4)       /* no context, or no printer handle for printer data */

/*
 * The caller's request context: seven machine words.  The caller owns it and
 * everything it points to; the library never writes to it.
 */
typedef struct AccessContext {
    void* printer;                /* open spooler handle, or 0 for none */
    uintptr_t reserved;           /* carried into copies; nothing reads it */
    uintptr_t stringCount;        /* entries in strings */
    const char* const* strings;   /* NUL-terminated 8-bit strings; may be null;
                                     a null entry reads as "" */
    uintptr_t settingCount;       /* entries in settings */
    const int32_t* settings;      /* numeric settings; may be null */
    const KvzChar16* printerName; /* UTF-16 name, used only when printer is 0 */
} AccessContext;

#ifdef __cplusplus
static_assert(sizeof(AccessContext) == 7 * sizeof(void*), "AccessContext is seven machine words");
#else
_Static_assert(sizeof(AccessContext) == 7 * sizeof(void*), "AccessContext is seven machine words");
#endif

/*
 * All six have one form: key, context, size of buffer in bytes, buffer (may
 * be null), and the size word that receives the answer's size in bytes.
 */
typedef int32_t(KVZ_CALL* KvzAccessFunction)(uint32_t key, const AccessContext* context,
                                             uint32_t bufferSize, uint8_t* buffer,
                                             uint32_t* outSize);

KVZ_EXPORT int32_t KVZ_CALL KVZ_AccessRootDataBase(uint32_t key, const AccessContext* context,
                                                   uint32_t bufferSize, uint8_t* buffer,
                                                   uint32_t* outSize);
KVZ_EXPORT int32_t KVZ_CALL KVZ_AccessDrvDataBase(uint32_t key, const AccessContext* context,
                                                  uint32_t bufferSize, uint8_t* buffer,
                                                  uint32_t* outSize);
KVZ_EXPORT int32_t KVZ_CALL KVZ_AccessLMDataBase(uint32_t key, const AccessContext* context,
                                                 uint32_t bufferSize, uint8_t* buffer,
                                                 uint32_t* outSize);
KVZ_EXPORT int32_t KVZ_CALL KVZ_AccessMntDataBase(uint32_t key, const AccessContext* context,
                                                  uint32_t bufferSize, uint8_t* buffer,
                                                  uint32_t* outSize);
KVZ_EXPORT int32_t KVZ_CALL KVZ_AccessPADataBase(uint32_t key, const AccessContext* context,
                                                 uint32_t bufferSize, uint8_t* buffer,
                                                 uint32_t* outSize);
KVZ_EXPORT int32_t KVZ_CALL KVZ_AccessSMDataBase(uint32_t key, const AccessContext* context,
                                                 uint32_t bufferSize, uint8_t* buffer,
                                                 uint32_t* outSize);

#ifdef __cplusplus
}
#endif

#endif /* KVZMODEL_H */
