// SPDX-License-Identifier: MIT
/*
 * kvzmodel_host.h - controls of the host platform emulation.
 *
 * On builds that do not target Windows the library runs over an emulation of
 * the spooler, the local clock, the user's locale and the process heap.  These
 * controls let tests, benchmarks and tools set that world up: create printers
 * and store their configuration values, fix the clock, set or break the
 * locale, and count or fail heap allocations.  They are not part of the six
 * exports and do not exist in the Windows DLL.
 *
 * Every control is thread-safe.  Names of printers and of configuration
 * values are NUL-terminated UTF-16 and compared without regard to the case of
 * ASCII letters, as the Windows spooler does.
 */
#ifndef KVZMODEL_HOST_H
#define KVZMODEL_HOST_H

#include "kvzmodel.h"

#if defined(_WIN32)
#error \
    "kvzmodel_host.h belongs to the host platform emulation; the Windows DLL has no such controls"
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- spooler ------------------------------------------------------------ */

/* Adds a printer with no configuration values.  0 on success, -1 if the name
   is null or empty or a printer of that name exists. */
KVZ_EXPORT int32_t KVZHost_AddPrinter(const KvzChar16* name);
/* Removes a printer and its values; handles open on it stop working.
   0 on success, -1 if there is no such printer. */
KVZ_EXPORT int32_t KVZHost_RemovePrinter(const KvzChar16* name);
/* Stores a configuration value of any byte length (0 included) under
   valueName, replacing an earlier one.  0 on success, -1 if there is no such
   printer or a name is null. */
KVZ_EXPORT int32_t KVZHost_SetPrinterData(const KvzChar16* printer, const KvzChar16* valueName,
                                          const void* data, uint32_t size);
/* Deletes one configuration value.  0 on success, -1 if it was not there. */
KVZ_EXPORT int32_t KVZHost_DeletePrinterData(const KvzChar16* printer, const KvzChar16* valueName);

typedef struct KVZHostSpoolerStats {
    uint32_t openHandles; /* handles opened and not yet closed */
    uint32_t opens;       /* successful opens so far */
    uint32_t failedOpens; /* opens that failed so far */
    uint32_t closes;      /* successful closes so far */
    uint32_t dataReads;   /* GetPrinterData calls so far, failed ones included */
} KVZHostSpoolerStats;
KVZ_EXPORT KVZHostSpoolerStats KVZHost_GetSpoolerStats(void);

/* Removes every printer, invalidates every open handle and zeroes the
   counters. */
KVZ_EXPORT void KVZHost_ResetSpooler(void);

/* ---- clock ---------------------------------------------------------------- */

typedef struct KVZHostTime {
    uint16_t year, month, day, hour, minute, second;
} KVZHostTime;

/* From now on the local clock reports exactly this time (fields are taken as
   given, even out of their usual ranges). */
KVZ_EXPORT void KVZHost_SetFixedTime(const KVZHostTime* time);
/* The local clock follows the real one again (the default). */
KVZ_EXPORT void KVZHost_UseRealTime(void);
/* Number of clock readings so far. */
KVZ_EXPORT uint32_t KVZHost_GetClockReads(void);

/* ---- locale --------------------------------------------------------------- */

/* The country code text reported for the user's locale, for example "1" or
   "81".  Any text, even a non-numeric one, is reported as given. */
KVZ_EXPORT void KVZHost_SetLocaleCountry(const char* text);
/* Every locale query fails (reports length 0) until another locale control. */
KVZ_EXPORT void KVZHost_FailLocale(void);
/* The country code follows the environment again (the default): the
   territory of LC_ALL, LC_CTYPE or LANG, as its international dialling code;
   "1" where none is set or known. */
KVZ_EXPORT void KVZHost_UseEnvironmentLocale(void);
/* Number of locale queries so far. */
KVZ_EXPORT uint32_t KVZHost_GetLocaleReads(void);

/* ---- heap ------------------------------------------------------------------ */

typedef struct KVZHostHeapStats {
    uint32_t liveBlocks;  /* blocks allocated and not yet released */
    uint32_t allocations; /* allocation requests so far, failed ones included */
    uint32_t failures;    /* requests that were made to fail so far */
} KVZHostHeapStats;
KVZ_EXPORT KVZHostHeapStats KVZHost_GetHeapStats(void);

#define KVZHOST_FAIL_ONCE 0    /* only the n-th request fails */
#define KVZHOST_FAIL_FROM_ON 1 /* the n-th request and every later one fail */
/* Counting from the next request as 1, makes the n-th fail (n >= 1). */
KVZ_EXPORT void KVZHost_FailAllocation(uint32_t n, int32_t mode);
/* Clears any fault injection. */
KVZ_EXPORT void KVZHost_ClearAllocationFaults(void);
/* Zeroes the request and failure counters (not liveBlocks). */
KVZ_EXPORT void KVZHost_ResetHeapCounters(void);

/* ---- everything --------------------------------------------------------- */

/* Spooler reset, real clock, environment locale, no heap faults, counters
   zeroed. */
KVZ_EXPORT void KVZHost_ResetAll(void);

#ifdef __cplusplus
}
#endif

#endif /* KVZMODEL_HOST_H */
