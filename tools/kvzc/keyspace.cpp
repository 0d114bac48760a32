// keyspace.cpp - data bases, key ranges, computed-value names.
#include "keyspace.h"

#include "engine/data_bases.h"

namespace kvzc {

namespace {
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

const DbInfo* Find(DataBase db) {
    for (const DbInfo& i : kDataBases)
        if (i.db == db) return &i;
    return nullptr;
}

struct CvInfo {
    uint32_t id;
    const char* name;
    SettingList settings;
};
constexpr CvInfo kComputed[] = {
    {1, "CV_PAGE_COMMAND", {3, {52, 96, 97}}},     {2, "CV_PRINT_AREA_CAPPED", {2, {29, 30, 0}}},
    {3, "CV_PRINT_AREA", {3, {25, 26, 52}}},       {4, "CV_PAGE_LENGTH", {2, {52, 97, 0}}},
    {5, "CV_SET_TIME_COMMAND", {0, {0, 0, 0}}},    {6, "CV_FLAGS_COMMAND", {2, {79, 80, 0}}},
    {7, "CV_SILENT_MODE_COMMAND", {0, {0, 0, 0}}},
};
}  // namespace

KeyRange RangeOf(DataBase db) {
    const DbInfo* i = Find(db);
    return i ? i->range : KeyRange{1, 0};
}

DataBase DataBaseOfKey(uint32_t key) {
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
    for (const DbInfo& i : kDataBases)
        if (name == i.written) return i.db;
    return std::nullopt;
}

bool KeyAllowedIn(DataBase db, uint32_t key) {
    DataBase owner = DataBaseOfKey(key);
    return owner != DataBase::None &&
           (owner == db || (db == DataBase::Drv && owner == DataBase::Internal));
}

std::optional<uint32_t> ComputedIdFromName(const std::string& name) {
    for (const CvInfo& c : kComputed)
        if (name == c.name) return c.id;
    return std::nullopt;
}

const char* ComputedName(uint32_t id) {
    for (const CvInfo& c : kComputed)
        if (id == c.id) return c.name;
    return nullptr;
}

SettingList ComputedSettings(uint32_t id) {
    for (const CvInfo& c : kComputed)
        if (id == c.id) return c.settings;
    return SettingList{0, {0, 0, 0}};
}

Shape ShapeOf(DataBase db) {
    const DbInfo* i = Find(db);
    return i ? i->shape : Shape{0, 0};
}

}  // namespace kvzc
