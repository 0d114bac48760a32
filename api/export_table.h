// SPDX-License-Identifier: MIT
// export_table.h - the six exports in the order of the data bases' table
// (engine/data_bases.h), for tools and tests that call the export of a data
// base by its number.  The export-table test ties each entry to the name and
// ordinal its row gives, in the shared object and in the DLL's definitions.
#ifndef KVZ_API_EXPORT_TABLE_H
#define KVZ_API_EXPORT_TABLE_H

#include "engine/data_bases.h"
#include "kvzmodel.h"

namespace kvz {

inline constexpr KvzAccessFunction kExportFunctions[kDataBaseCount] = {
    KVZ_AccessRootDataBase, KVZ_AccessDrvDataBase, KVZ_AccessLMDataBase,
    KVZ_AccessMntDataBase,  KVZ_AccessPADataBase,  KVZ_AccessSMDataBase,
};

}  // namespace kvz

#endif  // KVZ_API_EXPORT_TABLE_H
