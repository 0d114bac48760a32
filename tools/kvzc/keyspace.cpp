// keyspace.cpp - data bases, key ranges, computed-value names.
#include "keyspace.h"

namespace kvzc {

namespace {
struct DbInfo {
    DataBase db;
    const char* written;
    const char* display;
    KeyRange range;
    Shape shape;
};
constexpr DbInfo kDataBases[] = {
    {DataBase::Root, "root", "Root", {0x0001, 0x0FFF}, {1, 1}},
    {DataBase::Drv, "drv", "Drv", {0x1001, 0x1FFF}, {106, 0}},
    {DataBase::LM, "lm", "LM", {0x2001, 0x2FFF}, {14, 5}},
    {DataBase::Mnt, "mnt", "Mnt", {0x3001, 0x3FFF}, {1, 0}},
    {DataBase::PA, "pa", "PA", {0x4001, 0x4FFF}, {4, 0}},
    {DataBase::SM, "sm", "SM", {0x6001, 0x6FFF}, {17, 9}},
    {DataBase::Internal, "internal", "internal", {0x5000, 0x5FFF}, {106, 0}},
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
