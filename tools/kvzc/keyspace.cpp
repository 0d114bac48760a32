// SPDX-License-Identifier: MIT
// keyspace.cpp - data bases, key ranges, computed-value names.
#include "keyspace.h"

#include "engine/computed_values.h"
#include "engine/data_bases.h"

namespace kvzc {

namespace {
// Answers the compiler's questions about data bases and computed values from the library's own
// tables. A static table holds one row for each library data base plus one for the internal keys,
// with names, key range and shape. Lookups by data base go through Find; lookups by key or written
// name scan the same rows. A data base without a row yields a fallback value and no error.
struct DbInfo {
    DataBase db;
    const char* written;
    const char* display;
    KeyRange range;
    Shape shape;
};

// The library's six data bases in its order, then the internal keys.
constexpr DataBase kOrder[] = {DataBase::Root, DataBase::Drv, DataBase::LM,
                               DataBase::Mnt,  DataBase::PA,  DataBase::SM};
// Checks the number of entries, not their order: Row indexes kOrder and the library's table with
// the same id, so the two orders must agree.
static_assert(sizeof kOrder / sizeof kOrder[0] == kvz::kDataBaseCount, "one row each");

constexpr DbInfo Row(int32_t id) {
    const kvz::DataBaseInfo& d = kvz::kDataBases[id];
    return DbInfo{kOrder[id],
                  d.keyword,
                  d.name,
                  {d.keys.first, d.keys.last},
                  {d.settingCount, d.stringCount}};
}
const kvz::DataBaseInfo& kDrvRow = kvz::kDataBases[kvz::DB_ID_DRV];
const DbInfo kDataBases[] = {
    Row(kvz::DB_ID_ROOT),
    Row(kvz::DB_ID_DRV),
    Row(kvz::DB_ID_LM),
    Row(kvz::DB_ID_MNT),
    Row(kvz::DB_ID_PA),
    Row(kvz::DB_ID_SM),
    {DataBase::Internal,
     "internal",
     "internal",
     {kvz::kInternalKeys.first, kvz::kInternalKeys.last},
     {kDrvRow.settingCount, kDrvRow.stringCount}},
};

// Null for DataBase::None, which has no row; the callers turn that into their fallback values.
const DbInfo* Find(DataBase db) {
    for (const DbInfo& i : kDataBases)
        if (i.db == db) return &i;
    return nullptr;
}

}  // namespace

KeyRange RangeOf(DataBase db) {
    const DbInfo* i = Find(db);
    // First above last makes the range empty: no key can be at least 1 and at most 0.
    return i ? i->range : KeyRange{1, 0};
}

DataBase DataBaseOfKey(uint32_t key) {
    // Both bounds are inclusive, and the first row that holds the key wins.
    for (const DbInfo& i : kDataBases)
        if (key >= i.range.first && key <= i.range.last) return i.db;
    return DataBase::None;
}

const char* DisplayName(DataBase db) {
    const DbInfo* i = Find(db);
    return i ? i->display : "none";
}

const char* WrittenName(DataBase db) {
    const DbInfo* i = Find(db);
    return i ? i->written : "none";
}

std::optional<DataBase> DataBaseFromName(const std::string& name) {
    // The match is exact and uses the written form, so "internal" is accepted while "none" finds
    // nothing.
    for (const DbInfo& i : kDataBases)
        if (name == i.written) return i.db;
    return std::nullopt;
}

bool KeyAllowedIn(DataBase db, uint32_t key) {
    DataBase owner = DataBaseOfKey(key);
    // The None test is needed: for db None and a key outside every range, owner == db alone would
    // be true.
    return owner != DataBase::None &&
           (owner == db || (db == DataBase::Drv && owner == DataBase::Internal));
}

std::optional<uint32_t> ComputedIdFromName(const std::string& name) {
    for (const kvz::ComputedValueInfo& c : kvz::kComputedValues)
        if (name == c.name) return c.id;
    return std::nullopt;
}

const char* ComputedName(uint32_t id) {
    const kvz::ComputedValueInfo* c = kvz::ComputedValueOf(id);
    // The row found counts only if it carries the very id asked for.
    return c && c->id == id ? c->name : nullptr;
}

SettingList ComputedSettings(uint32_t id) {
    SettingList list{0, {0, 0, 0}};
    const kvz::ComputedValueInfo* c = kvz::ComputedValueOf(id);
    if (c == nullptr || c->id != id) return list;
    list.count = static_cast<int>(c->settingCount);
    // The list has room for three indices, so settingCount may be at most 3. Unused places stay 0,
    // and count tells how many are real.
    for (uint32_t i = 0; i < c->settingCount; ++i) list.index[i] = c->settings[i];
    return list;
}

Shape ShapeOf(DataBase db) {
    const DbInfo* i = Find(db);
    return i ? i->shape : Shape{0, 0};
}

}  // namespace kvzc
