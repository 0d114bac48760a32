// SPDX-License-Identifier: MIT
// fixture_image.h - small hand-built data images for engine tests.
//
// A test lays out nodes by index (children and cases as consecutive runs),
// fills the pools, and takes a DataImage view whose arrays point into the
// fixture.  Hand-built arrays let a test build exactly the damage it needs.
#ifndef KVZ_TESTS_FIXTURE_IMAGE_H
#define KVZ_TESTS_FIXTURE_IMAGE_H

#include <cstdint>
#include <string>
#include <vector>

#include "engine/byte_order.h"
#include "engine/data_image.h"
#include "engine/engine.h"

namespace kvz::test {

struct FixtureImage {
    std::vector<DbNode> nodes;
    std::vector<uint16_t> rootKeys;
    std::vector<uint32_t> rootNodes;
    std::vector<int32_t> int32Pool;
    std::vector<uint16_t> int16Pool;
    std::vector<uint8_t> bytePool;
    std::vector<uint8_t> stringPool;

    // Appends a node and returns its index.
    uint32_t Add(DbNode node) {
        nodes.push_back(node);
        return static_cast<uint32_t>(nodes.size() - 1);
    }
    // Reserves count consecutive nodes (filled later with Set) and returns
    // the first index.
    uint32_t Reserve(uint32_t count) {
        const uint32_t first = static_cast<uint32_t>(nodes.size());
        nodes.resize(nodes.size() + count, DbNode{0, 0});
        return first;
    }
    void Set(uint32_t index, DbNode node) { nodes.at(index) = node; }
    void Root(uint32_t key, uint32_t node) {
        rootKeys.push_back(static_cast<uint16_t>(key));
        rootNodes.push_back(node);
    }

    uint32_t Bytes(const std::string& bytes) {
        const uint32_t at = static_cast<uint32_t>(bytePool.size());
        bytePool.insert(bytePool.end(), bytes.begin(), bytes.end());
        return at;
    }
    uint32_t Int16(std::initializer_list<uint16_t> values) {
        const uint32_t at = static_cast<uint32_t>(int16Pool.size());
        int16Pool.insert(int16Pool.end(), values);
        return at;
    }
    uint32_t Int32(std::initializer_list<int32_t> values) {
        const uint32_t at = static_cast<uint32_t>(int32Pool.size());
        int32Pool.insert(int32Pool.end(), values);
        return at;
    }
    uint32_t Label(const std::string& text) {
        const uint32_t at = static_cast<uint32_t>(stringPool.size());
        stringPool.insert(stringPool.end(), text.begin(), text.end());
        return at;
    }

    // Leaves.
    uint32_t TextLeaf(uint32_t key, const std::string& text) {
        const uint32_t at = Bytes(text + std::string(1, '\0'));
        return Add(MakeNode(NK_TEXT, at, key, static_cast<uint32_t>(text.size() + 1)));
    }
    uint32_t SByteLeaf(uint32_t key, std::initializer_list<int8_t> values) {
        const uint32_t at = static_cast<uint32_t>(bytePool.size());
        for (int8_t v : values) bytePool.push_back(static_cast<uint8_t>(v));
        return Add(MakeNode(NK_SBYTE, at, key, static_cast<uint32_t>(values.size())));
    }
    // A string node (for a string case) over a new StringPool slice.
    uint32_t StringNode(const std::string& text) {
        return Add(MakeNode(NK_BYTES, Label(text), 0, static_cast<uint32_t>(text.size())));
    }

    // The view; every pool array is present (non-null) even when empty.
    DataImage View() const {
        static const uint8_t kEmpty[1] = {0};
        static const int32_t kEmpty32[1] = {0};
        static const uint16_t kEmpty16[1] = {0};
        DataImage image{};
        image.nodes = nodes.data();
        image.nodeCount = static_cast<uint32_t>(nodes.size());
        image.rootKeys = rootKeys.data();
        image.rootNodes = rootNodes.data();
        image.rootCount = static_cast<uint32_t>(rootKeys.size());
        image.int32Pool = int32Pool.empty() ? kEmpty32 : int32Pool.data();
        image.int32Count = static_cast<uint32_t>(int32Pool.size());
        image.int16Pool = int16Pool.empty() ? kEmpty16 : int16Pool.data();
        image.int16Count = static_cast<uint32_t>(int16Pool.size());
        image.bytePool = bytePool.empty() ? kEmpty : bytePool.data();
        image.bytePoolSize = static_cast<uint32_t>(bytePool.size());
        image.stringPool = stringPool.empty() ? kEmpty : stringPool.data();
        image.stringPoolSize = static_cast<uint32_t>(stringPool.size());
        return image;
    }
};

// A context over owned settings and strings.
struct TestContext {
    std::vector<int32_t> settings;
    std::vector<const char*> strings;
    AccessContext context{};

    TestContext() = default;
    TestContext(std::vector<int32_t> s, std::vector<const char*> t = {})
        : settings(std::move(s)), strings(std::move(t)) {}

    const AccessContext* Get() {
        context.settingCount = settings.size();
        context.settings = settings.empty() ? nullptr : settings.data();
        context.stringCount = strings.size();
        context.strings = strings.empty() ? nullptr : strings.data();
        return &context;
    }
};

// Reads an answer's bytes through the two-call protocol of ReadValue.
inline std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
    std::vector<uint8_t> out;
    for (int v : values) out.push_back(static_cast<uint8_t>(v));
    return out;
}

// 32-bit little-endian numbers of an answer.
inline std::vector<int32_t> Numbers(const std::vector<uint8_t>& bytes) {
    std::vector<int32_t> out;
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        out.push_back(static_cast<int32_t>(GetLittleEndian32(&bytes[i])));
    }
    return out;
}

// UTF-16 answer bytes as 8-bit text (high bytes dropped), the NUL included.
inline std::string Utf16Text(const std::vector<uint8_t>& bytes) {
    std::string out;
    for (size_t i = 0; i + 2 <= bytes.size(); i += 2) out.push_back(static_cast<char>(bytes[i]));
    return out;
}

}  // namespace kvz::test

#endif  // KVZ_TESTS_FIXTURE_IMAGE_H
