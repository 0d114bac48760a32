// SPDX-License-Identifier: MIT
// working_copy.h - working copies of a request context.
//
// Some answers are assembled by evaluating further keys under settings that
// differ from the caller's.  They never alter the caller's context; they take
// a working copy of a fixed shape in one heap block, overwrite its entries
// freely, and free it before they return.
//
// Block layout: the AccessContext header, then settingCount signed 32-bit
// settings, then stringCount string pointers.  The settings array is padded
// to pointer alignment where pointers are wider than 4 bytes (64-bit builds:
// the host and the 64-bit DLL); on the 32-bit target the three pieces lie
// back to back.
#ifndef KVZ_ENGINE_WORKING_COPY_H
#define KVZ_ENGINE_WORKING_COPY_H

#include <cstdint>

#include "engine/data_bases.h"
#include "kvzmodel.h"

namespace kvz {

// The fixed shapes, numbered like the data bases whose contexts they copy;
// their counts are the data bases' rows in engine/data_bases.h.
enum ContextShape : int32_t {
    SHAPE_ROOT = DB_ID_ROOT,  // the printer-data value-name lookup
    SHAPE_DRV = DB_ID_DRV,    // the Drv item-list and paired-value queries
    SHAPE_LM = DB_ID_LM,
    SHAPE_MNT = DB_ID_MNT,
    SHAPE_PA = DB_ID_PA,
    SHAPE_SM = DB_ID_SM,
};

struct ShapeCounts {
    uint32_t settingCount;
    uint32_t stringCount;
};

// The counts of a shape; false for a value outside 0 to 5.
bool ShapeCountsOf(int32_t shape, ShapeCounts* counts);

// Makes a working copy of shape from source (may be null).  printer and
// reserved come from the source (0 without one); the first min(shape count,
// source count) settings and string pointers are copied; every entry the
// source does not supply is 0 (settings) or null (strings, read as "").
// printerName is null.  Returns null for an unknown shape (nothing is
// allocated) or when the allocation fails.
AccessContext* CloneContext(int32_t shape, const AccessContext* source);

// Releases a working copy; null does nothing.
void FreeContext(AccessContext* copy);

// Overwrites numeric setting index of a working copy; false when the copy has
// no such setting.
bool SetWorkingSetting(AccessContext* copy, uint32_t index, int32_t value);

}  // namespace kvz

#endif  // KVZ_ENGINE_WORKING_COPY_H
