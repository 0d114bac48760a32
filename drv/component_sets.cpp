// SPDX-License-Identifier: MIT
// component_sets.cpp - keys 0x1018 to 0x101D: printer command sequences
// joined from components.  Each component is a node of the image evaluated
// for the internal key 0x5008; one that does not answer under the current
// settings is left out.  The nodes are walked once per query; their values
// are read twice, first for the size only, so a computed component is
// produced once, in the data pass.
#include "drv/queries.h"
#include "engine/damage.h"
#include "engine/engine.h"
#include "platform/platform.h"

namespace kvz {

namespace {

bool FindSet(const ComponentTable& table, uint32_t key, uint32_t* start, uint32_t* count) {
    for (uint32_t i = 0; i < table.setCount; ++i) {
        if (table.setKeys[i] == KeyBits(key)) {
            *start = table.componentStarts[i];
            *count = table.componentCounts[i];
            return true;
        }
    }
    return false;
}

// The joined answer of components whose refs are in refs (absent ones have a
// kind of 0).
int32_t JoinComponents(const DataImage* image, const AccessContext* context, const ValueRef* refs,
                       uint32_t count, uint32_t bufferSize, uint8_t* buffer, uint32_t* outSize,
                       EvaluationTrace* trace) {
    uint32_t total = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (NodeKindOf(refs[i].head) == 0) continue;
        uint32_t size = 0;
        const int32_t r = ReadValue(image, context, 0, nullptr, &size, &refs[i]);
        if (r != DB_MORE_DATA && r != DB_OK) return r;
        if (size > UINT32_MAX - total) return KVZ_DAMAGE(trace);
        total += size;
    }
    if (buffer == nullptr || bufferSize < total) {
        *outSize = total;
        return DB_MORE_DATA;
    }
    uint32_t written = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (NodeKindOf(refs[i].head) == 0) continue;
        uint32_t size = 0;
        const int32_t r =
            ReadValue(image, context, bufferSize - written, buffer + written, &size, &refs[i]);
        if (r != DB_OK) return r;
        written += size;
    }
    *outSize = written;
    return DB_OK;
}

}  // namespace

int32_t QueryComponentSet(const DataImage* image, uint32_t key, const AccessContext* context,
                          uint32_t bufferSize, uint8_t* buffer, uint32_t* outSize,
                          EvaluationTrace* trace) {
    const ComponentTable& table = image->components;
    if (!HasComponents(table) || image->nodes == nullptr) return DB_NOT_FOUND;
    uint32_t start = 0;
    uint32_t count = 0;
    if (!FindSet(table, key, &start, &count)) return DB_NOT_FOUND;

    auto* refs = static_cast<ValueRef*>(PlatformAlloc(count * sizeof(ValueRef)));
    if (refs == nullptr) return DB_ERROR;
    int32_t result = DB_OK;
    for (uint32_t i = 0; i < count && result == DB_OK; ++i) {
        const uint32_t position = start + i;
        if (position < start || position >= table.componentNodeCount ||
            table.componentNodes[position] >= image->nodeCount) {
            result = KVZ_DAMAGE(trace);
            break;
        }
        refs[i] = ValueRef{0, 0};  // absent until the node answers
        const int32_t r =
            EvaluateNodeTraced(image, kComponentKey, context,
                               image->nodes[table.componentNodes[position]], &refs[i], trace);
        if (r != DB_OK && r != DB_NOT_FOUND) result = r;
    }
    if (result == DB_OK) {
        result = JoinComponents(image, context, refs, count, bufferSize, buffer, outSize, trace);
    }
    PlatformFree(refs);
    return result;
}

}  // namespace kvz
