// SPDX-License-Identifier: MIT
// keyspace.h - the data bases, their key ranges and the names of computed
// values: the vocabulary that the description language shares with the
// library.
#ifndef KVZC_KEYSPACE_H
#define KVZC_KEYSPACE_H

#include <cstdint>
#include <optional>
#include <string>

#include "engine/data_bases.h"

namespace kvzc {

enum class DataBase { None, Root, Drv, LM, Mnt, PA, SM, Internal };

struct KeyRange {
    uint32_t first;
    uint32_t last;
};

// The key range of each data base (Internal: the keys only the Drv aggregate
// queries evaluate).
KeyRange RangeOf(DataBase db);
// The data base a key belongs to by its range; None outside every range.
DataBase DataBaseOfKey(uint32_t key);
// "Root", "Drv", ... as reports print them; "root", "drv", ... as the
// description writes them.
const char* DisplayName(DataBase db);
const char* WrittenName(DataBase db);
std::optional<DataBase> DataBaseFromName(const std::string& name);
// Whether a leaf written in data base `db` may carry `key`: its own range,
// and for Drv also the internal keys that its shared trees hold.
bool KeyAllowedIn(DataBase db, uint32_t key);

// Key 0x5008: its root is node 0, the group over all top-level trees; key 8:
// the table of printer-data value names.
using kvz::kComponentKey;
using kvz::kValueNameKey;

// Computed-value ids by their CV_ names.
std::optional<uint32_t> ComputedIdFromName(const std::string& name);
const char* ComputedName(uint32_t id);  // nullptr for an id without a name

// The numeric settings that a computed value reads when it is produced.
struct SettingList {
    int count;
    uint32_t index[3];
};
SettingList ComputedSettings(uint32_t id);

// The setting and string counts of each data base's working-copy shape.
struct Shape {
    uint32_t settingCount;
    uint32_t stringCount;
};
Shape ShapeOf(DataBase db);  // Internal keys are evaluated with the Drv shape

}  // namespace kvzc

#endif  // KVZC_KEYSPACE_H
