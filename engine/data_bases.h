// SPDX-License-Identifier: MIT
// data_bases.h - the six data bases: the one table that every other list of
// them (the exports' key ranges, the working-copy shapes, the image
// compiler's key space, the query tool's names, the conformance vectors'
// defaults, the export table in api/kvzmodel.def and api/kvzmodel.map) is
// derived from or tested against.
#ifndef KVZ_ENGINE_DATA_BASES_H
#define KVZ_ENGINE_DATA_BASES_H

#include <cstdint>

namespace kvz {

// The data bases, numbered in export order; a working copy's shape has the
// same number as the data base whose contexts it copies.
enum DataBaseId : int32_t {
    DB_ID_ROOT = 0,
    DB_ID_DRV = 1,
    DB_ID_LM = 2,
    DB_ID_MNT = 3,
    DB_ID_PA = 4,
    DB_ID_SM = 5,
};

struct KeyRange {
    uint32_t first;
    uint32_t last;
};

struct DataBaseInfo {
    DataBaseId id;
    const char* name;        // "Drv": as reports and messages print it
    const char* keyword;     // "drv": as descriptions, vectors and command lines write it
    const char* exportName;  // the export that answers it
    uint32_t ordinal;        // the export's ordinal in the DLL
    KeyRange keys;           // the keys that its export accepts
    uint32_t settingCount;   // its working copies' numeric settings ...
    uint32_t stringCount;    // ... and string settings
};

// clang-format off
inline constexpr DataBaseInfo kDataBases[] = {
    // id          name    keyword  export                     ord  keys                settings strings
    { DB_ID_ROOT, "Root", "root",  "KVZ_AccessRootDataBase",  1,  { 0x0001, 0x0FFF },    1,      1 },
    { DB_ID_DRV,  "Drv",  "drv",   "KVZ_AccessDrvDataBase",   2,  { 0x1001, 0x1FFF },  106,      0 },
    { DB_ID_LM,   "LM",   "lm",    "KVZ_AccessLMDataBase",    3,  { 0x2001, 0x2FFF },   14,      5 },
    { DB_ID_MNT,  "Mnt",  "mnt",   "KVZ_AccessMntDataBase",   4,  { 0x3001, 0x3FFF },    1,      0 },
    { DB_ID_PA,   "PA",   "pa",    "KVZ_AccessPADataBase",    5,  { 0x4001, 0x4FFF },    4,      0 },
    { DB_ID_SM,   "SM",   "sm",    "KVZ_AccessSMDataBase",    6,  { 0x6001, 0x6FFF },   17,      9 },
};
// clang-format on
inline constexpr int32_t kDataBaseCount = sizeof kDataBases / sizeof kDataBases[0];

// The internal keys: no export accepts them; only the Drv aggregate queries
// evaluate them, with working copies of the Drv shape.
inline constexpr KeyRange kInternalKeys = {0x5000, 0x5FFF};

// Keys whose meaning the library's code knows.
inline constexpr uint32_t kValueNameKey = 0x0008;  // Root: the printer-data value names
inline constexpr uint32_t kComponentKey = 0x5008;  // internal: the component sets' nodes,
                                                   // entered at node 0

// The row of a data base; null for a number that is none.
constexpr const DataBaseInfo* DataBaseInfoOf(int32_t id) {
    return id >= 0 && id < kDataBaseCount ? &kDataBases[id] : nullptr;
}

constexpr bool RowsInIdOrder() {
    for (int32_t i = 0; i < kDataBaseCount; ++i) {
        if (kDataBases[i].id != i || kDataBases[i].ordinal != static_cast<uint32_t>(i) + 1) {
            return false;
        }
    }
    return true;
}
static_assert(RowsInIdOrder(), "row i is data base i, exported with ordinal i + 1");

}  // namespace kvz

#endif  // KVZ_ENGINE_DATA_BASES_H
