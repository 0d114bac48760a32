// SPDX-License-Identifier: MIT
// naming.cpp - what the model's declarations add to the documents: the
// names and meanings of keys, settings and values, numbers in their units,
// numbers read by a key's record layout, and the names of the items that an
// item list holds.  Every addition is a member of its own; the members that
// the answer's decoding writes stay as they are, so --raw and every reader
// of them see what they saw before.
#include <algorithm>

#include "drv/dispatch.h"
#include "drv/query_keys.h"
#include "engine/byte_order.h"
#include "kvzq.h"

namespace kvzq {

namespace {

// Keys 0x1016 and 0x1017 list the values of numeric setting 8 (the
// paired-value lists, drv/paired_lists.cpp).
constexpr uint32_t kPairedListSetting = 8;

// A number in field's unit, when it has one the table knows.
Json FieldValue(const FieldMeta& field, const Json& value, const Metadata& names) {
    Json f = {{"name", field.name}, {"value", value}};
    if (field.unit) {
        f["unit"] = *field.unit;
        if (const UnitMeta* u = names.Unit(*field.unit); u && value.is_number_integer())
            f["quantity"] = FormatQuantity(value.get<int64_t>(), *u);
    }
    if (field.type) f["type"] = *field.type;
    return f;
}

// values laid out by the layout: its leading fields once, then its `each`
// record over and over; a last record cut short keeps the fields it has,
// and values that no field takes are `rest`.
Json ByFields(const std::vector<Json>& values, const LayoutMeta& layout, const Metadata& names) {
    Json out = {{"fields", Json::array()}};
    size_t at = 0;
    for (const FieldMeta& f : layout.fields) {
        if (at == values.size()) break;
        out["fields"].push_back(FieldValue(f, values[at++], names));
    }
    if (!layout.each.empty()) {
        out["records"] = Json::array();
        for (uint32_t n = 1; at < values.size(); ++n) {
            Json record = {{"record", n}, {"fields", Json::array()}};
            for (const FieldMeta& f : layout.each) {
                if (at == values.size()) {
                    record["partial"] = true;
                    break;
                }
                record["fields"].push_back(FieldValue(f, values[at++], names));
            }
            out["records"].push_back(record);
        }
    }
    if (at < values.size()) {
        out["rest"] = Json::array();
        for (; at < values.size(); ++at) out["rest"].push_back(values[at]);
    }
    return out;
}

// A byte string read field by field by the fields' types; false when a
// field has no type (the layout is one of numbers) or the bytes end inside
// a field.
bool ReadTyped(const std::vector<uint8_t>& bytes, const LayoutMeta& layout,
               std::vector<Json>* values, size_t* used) {
    size_t at = 0;
    auto one = [&](const FieldMeta& f) {
        if (!f.type) return false;
        const std::string& t = *f.type;
        const size_t width = t.back() == '8' ? 1 : (t.back() == '6' ? 2 : 4);
        if (at + width > bytes.size()) return false;
        const uint8_t* p = bytes.data() + at;
        at += width;
        if (t == "u8") values->push_back(p[0]);
        if (t == "i8") values->push_back(static_cast<int8_t>(p[0]));
        if (t == "u16") values->push_back(kvz::GetLittleEndian16(p));
        if (t == "i16") values->push_back(static_cast<int16_t>(kvz::GetLittleEndian16(p)));
        if (t == "u32") values->push_back(kvz::GetLittleEndian32(p));
        if (t == "i32") values->push_back(static_cast<int32_t>(kvz::GetLittleEndian32(p)));
        if (t == "be16") values->push_back((uint32_t{p[0]} << 8) | p[1]);
        if (t == "be32")
            values->push_back((uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) |
                              (uint32_t{p[2]} << 8) | p[3]);
        return true;
    };
    for (const FieldMeta& f : layout.fields)
        if (!one(f)) return false;
    while (!layout.each.empty() && at < bytes.size()) {
        for (const FieldMeta& f : layout.each)
            if (!one(f)) return false;
    }
    *used = at;
    return true;
}

}  // namespace

std::optional<uint32_t> ItemSettingOf(uint32_t key) {
    const uint32_t k = key & 0xFFFF;
    for (const kvz::ItemFamily& f : kvz::kItemFamilies) {
        if (f.key != k) continue;
        for (int16_t list : {f.tableList, f.valueList, f.itemSetting})
            if (list != kvz::kNoStage) return static_cast<uint32_t>(list);
        return std::nullopt;
    }
    for (uint16_t paired : kvz::kPairedListKeys)
        if (paired == k) return kPairedListSetting;
    return std::nullopt;
}

std::string NameScopeOfKey(uint32_t key) {
    const DataBaseInfo* db = DataBaseOfKey(key);
    return db != nullptr ? db->keyword : "internal";
}

Json KeyDeclaration(const KeyMeta& k) {
    Json d = {{"name", k.name}, {"meaning", k.meaning}};
    if (k.unit) d["unit"] = *k.unit;
    if (!k.source.empty()) d["source"] = k.source;
    return d;
}

Json SettingName(const SettingMeta& s, std::optional<int32_t> value) {
    Json j = {{"name", s.name}, {"meaning", s.meaning}};
    if (!s.source.empty()) j["source"] = s.source;
    if (value) {
        if (const ValueMeta* v = ValueByNumber(s, *value)) {
            j["value"] = v->name;
            j["label"] = v->label;
            if (!v->source.empty()) j["valueSource"] = v->source;
        }
    }
    return j;
}

void NameAnswer(Json& answer, const Metadata& names, const std::string& db, uint32_t key,
                const std::vector<uint8_t>& bytes) {
    const std::string form = answer.value("form", "");
    if (form == "item records") {
        const std::optional<uint32_t> index = ItemSettingOf(key);
        const SettingMeta* s = index ? names.Setting(db, *index) : nullptr;
        if (s == nullptr) return;
        answer["itemSetting"] = {{"index", *index}, {"name", s->name}};
        for (Json& r : answer["records"]) {
            if (!r["item"].is_number_integer()) continue;
            const int64_t item = r["item"].get<int64_t>();
            if (item < INT32_MIN || item > INT32_MAX) continue;
            if (const ValueMeta* v = ValueByNumber(*s, static_cast<int32_t>(item))) {
                r["name"] = v->name;
                r["label"] = v->label;
            }
        }
        return;
    }
    const KeyMeta* k = names.Key(db, key);
    if (k == nullptr) return;
    std::vector<Json> values;
    if (answer.contains("numbers"))
        for (const Json& n : answer["numbers"]) values.push_back(n);
    if (form == "numbers" || form == "print area") {
        // One unit for all numbers: the key's, which no field overrides.
        const UnitMeta* unit = k->unit ? names.Unit(*k->unit) : nullptr;
        if (unit && k->layout) {
            for (const auto* list : {&k->layout->fields, &k->layout->each})
                for (const FieldMeta& f : *list)
                    if (f.unit != k->unit) unit = nullptr;
        }
        if (unit != nullptr) {
            answer["unit"] = unit->name;
            answer["symbol"] = unit->symbol;
            Json q = Json::array();
            for (const Json& n : values) q.push_back(FormatQuantity(n.get<int64_t>(), *unit));
            answer["quantities"] = q;
        }
        if (k->layout) answer["layout"] = ByFields(values, *k->layout, names);
        return;
    }
    if (k->layout && answer.contains("hex") && form != "component set") {
        std::vector<Json> typed;
        size_t used = 0;
        if (!ReadTyped(bytes, *k->layout, &typed, &used)) return;
        Json layout = ByFields(typed, *k->layout, names);
        if (used < bytes.size())
            layout["restBytes"] = HexBytes(bytes.data() + used, bytes.size() - used);
        answer["layout"] = layout;
    }
}

void NameRequest(Json& doc, const Request& request, const Metadata& names) {
    const std::string db = request.db->keyword;
    if (const KeyMeta* k = names.Key(db, request.key)) doc["declaration"] = KeyDeclaration(*k);
    Json settings = Json::object();
    for (const auto& [index, value] : request.settings)
        if (const SettingMeta* s = names.Setting(db, index))
            settings[std::to_string(index)] = SettingName(*s, value);
    Json strings = Json::object();
    for (const auto& [index, text] : request.strings) {
        const StringMeta* s = names.String(db, index);
        if (s == nullptr) continue;
        Json j = {{"name", s->name}, {"meaning", s->meaning}};
        if (!s->source.empty()) j["source"] = s->source;
        if (const StringValueMeta* v = StringValueByText(*s, text)) {
            j["value"] = v->name;
            j["label"] = v->label;
        }
        strings[std::to_string(index)] = j;
    }
    if (!settings.empty() || !strings.empty())
        doc["request"]["named"] = {{"settings", settings}, {"strings", strings}};
}

void NameSweep(Json& doc, const Request& request, const Metadata& names) {
    const std::string db = request.db->keyword;
    if (const KeyMeta* k = names.Key(db, request.key)) doc["declaration"] = KeyDeclaration(*k);
    if (const SettingMeta* s = names.Setting(db, doc["over"].get<uint32_t>()))
        doc["overSetting"] = SettingName(*s, std::nullopt);
}

void NameSweepRow(Json& row, const Request& request, uint32_t index, const Metadata& names) {
    const SettingMeta* s = names.Setting(request.db->keyword, index);
    if (s == nullptr) return;
    if (const ValueMeta* v = ValueByNumber(*s, row["value"].get<int32_t>())) {
        row["valueName"] = v->name;
        row["label"] = v->label;
    }
}

void NameKeys(Json& doc, const Metadata& names) {
    for (Json& row : doc["keys"]) {
        const uint32_t key = ParseKey(row["key"].get<std::string>());
        const std::string db = row["db"].get<std::string>();
        if (const KeyMeta* k = names.Key(db, key)) row["declaration"] = KeyDeclaration(*k);
        Json settingNames = Json::object();
        for (const Json& i : row["settings"])
            if (const SettingMeta* s = names.Setting(db, i.get<uint32_t>()))
                settingNames[std::to_string(i.get<uint32_t>())] = s->name;
        if (!settingNames.empty()) row["settingNames"] = settingNames;
        Json stringNames = Json::object();
        for (const Json& i : row["strings"])
            if (const StringMeta* s = names.String(db, i.get<uint32_t>()))
                stringNames[std::to_string(i.get<uint32_t>())] = s->name;
        if (!stringNames.empty()) row["stringNames"] = stringNames;
    }
}

}  // namespace kvzq
