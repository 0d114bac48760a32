// SPDX-License-Identifier: MIT
// model_access.h - asking the built-in image's Drv data base in the content
// checks: contexts of numeric settings, answers as bytes, numbers and
// records, and the model's vocabulary as the model gives it (the values its
// declarations name, the media of its fixed media list).
#ifndef KVZ_TESTS_MODEL_MODEL_ACCESS_H
#define KVZ_TESTS_MODEL_MODEL_ACCESS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "api/access.h"
#include "engine/byte_order.h"
#include "engine/data_image.h"
#include "engine/engine.h"
#include "kvzmodel_host.h"

namespace kvz {
// The model's declarations as a JSON document (format 1), written by the
// image compiler beside the built-in image (linked from kvzq_lib).
const char* BuiltinImageMetadata();
}  // namespace kvz

namespace kvz::model_test {

// A Drv context: 106 numeric settings, 0 unless named.
class Settings {
  public:
    Settings(std::initializer_list<std::pair<int, int32_t>> set = {}) : values_(106, 0) {
        for (auto [index, value] : set) values_.at(static_cast<size_t>(index)) = value;
    }
    Settings& Set(int index, int32_t value) {
        values_.at(static_cast<size_t>(index)) = value;
        return *this;
    }
    const AccessContext* Get() {
        context_ = AccessContext{};
        context_.settingCount = static_cast<uint32_t>(values_.size());
        context_.settings = values_.data();
        return &context_;
    }

  private:
    std::vector<int32_t> values_;
    AccessContext context_{};
};

struct Answer {
    int32_t result = DB_ERROR;
    std::vector<uint8_t> bytes;
    bool ok() const { return result == DB_OK; }
};

// A Drv key the way a caller asks: once for the size, then with a buffer of
// exactly that size.
inline Answer Ask(uint32_t key, Settings& settings) {
    const DataImage* image = BuiltinImage();
    uint32_t size = 0;
    int32_t r = AccessDataBase(image, DB_ID_DRV, key, settings.Get(), 0, nullptr, &size);
    if (r != DB_MORE_DATA) return {r, {}};
    std::vector<uint8_t> buffer(size);
    uint32_t got = 0;
    r = AccessDataBase(image, DB_ID_DRV, key, settings.Get(), size, buffer.data(), &got);
    return {r, buffer};
}

// An internal key (no export takes them): the plain read of the engine.
inline Answer AskInternal(uint32_t key, Settings& settings) {
    const DataImage* image = BuiltinImage();
    uint32_t size = 0;
    int32_t r = ReadKey(image, key, settings.Get(), 0, nullptr, &size);
    if (r != DB_MORE_DATA) return {r, {}};
    std::vector<uint8_t> buffer(size);
    r = ReadKey(image, key, settings.Get(), size, buffer.data(), &size);
    return {r, buffer};
}

inline uint32_t Word(const std::vector<uint8_t>& bytes, size_t offset) {
    return GetLittleEndian32(bytes.data() + offset);
}
inline uint16_t Half(const std::vector<uint8_t>& bytes, size_t offset) {
    return GetLittleEndian16(bytes.data() + offset);
}

// An answer of 32-bit numbers.
inline std::vector<int32_t> Numbers(const Answer& a) {
    std::vector<int32_t> out;
    for (size_t i = 0; i + 4 <= a.bytes.size(); i += 4)
        out.push_back(static_cast<int32_t>(Word(a.bytes, i)));
    return out;
}

// The values that setting `index` of data base `db` ("drv", ...) declares,
// in the declaration's order; none for a setting without named values.
inline std::vector<int32_t> DeclaredValues(const std::string& db, int index) {
    static const nlohmann::json declarations = nlohmann::json::parse(BuiltinImageMetadata());
    std::vector<int32_t> values;
    for (const auto& base : declarations.at("dataBases")) {
        if (base.at("name") != db) continue;
        for (const auto& setting : base.at("settings")) {
            if (setting.at("index") != index) continue;
            for (const auto& value : setting.at("values")) values.push_back(value.at("value"));
        }
    }
    return values;
}

// Word w of every 20-byte item record.
inline std::vector<int32_t> RecordWords(const Answer& a, int w) {
    std::vector<int32_t> out;
    for (size_t r = 0; r + 20 <= a.bytes.size(); r += 20)
        out.push_back(static_cast<int32_t>(Word(a.bytes, r + 4 * static_cast<size_t>(w))));
    return out;
}

// The media of the fixed media list (key 0x100F), in its order; the ink
// sets and colour modes the model declares.  The combinations a print mode
// is chosen by are made of them.
inline const std::vector<int32_t>& Media() {
    static const std::vector<int32_t> media = [] {
        Settings none;
        return RecordWords(Ask(0x100F, none), 0);
    }();
    return media;
}
inline const std::vector<int32_t>& InkSets() {
    static const std::vector<int32_t> inkSets = DeclaredValues("drv", 4);
    return inkSets;
}
inline const std::vector<int32_t>& Colours() {
    static const std::vector<int32_t> colours = DeclaredValues("drv", 9);
    return colours;
}

// The print-mode combination of settings 4, 9, 5, 8, 6 (setting 81 = 0).
struct Mode {
    int32_t s4, s9, s5, s8, s6;
};
inline Settings ModeSettings(const Mode& m) {
    return Settings{{4, m.s4}, {9, m.s9}, {5, m.s5}, {8, m.s8}, {6, m.s6}, {81, 0}};
}
inline std::string Describe(const Mode& m) {
    return "settings 4=" + std::to_string(m.s4) + " 9=" + std::to_string(m.s9) +
           " 5=" + std::to_string(m.s5) + " 8=" + std::to_string(m.s8) +
           " 6=" + std::to_string(m.s6);
}

}  // namespace kvz::model_test

#endif  // KVZ_TESTS_MODEL_MODEL_ACCESS_H
