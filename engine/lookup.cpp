// lookup.cpp - finding a key's entry node in the RootIndex.
//
// The RootIndex is two parallel arrays, rootKeys (16-bit) and rootNodes
// (32-bit node indexes), of rootCount entries.  The scan is linear from entry
// 0 and takes the first equal key; it does not rely on the keys' order.
#include "engine/evaluation.h"

namespace kvz {

int32_t FindRootNode(const DataImage* image, uint32_t key, DbNode* node, uint32_t* index) {
    if (image == nullptr || image->rootKeys == nullptr || image->rootNodes == nullptr ||
        image->rootCount == 0) {
        return DB_ERROR;
    }
    const uint32_t wanted = KeyBits(key);
    for (uint32_t i = 0; i < image->rootCount; ++i) {
        if (image->rootKeys[i] == wanted) {
            *index = image->rootNodes[i];
            return FetchNode(image, *index, node) ? DB_OK : DB_ERROR;
        }
    }
    return DB_UNDEFINED_KEY;
}

int32_t LookupKey(const DataImage* image, uint32_t key, const AccessContext* context,
                  ValueRef* ref) {
    return LookupKeyTraced(image, key, context, ref, nullptr);
}

int32_t LookupKeyTraced(const DataImage* image, uint32_t key, const AccessContext* context,
                        ValueRef* ref, EvaluationTrace* trace) {
    DbNode entry{};
    uint32_t index = 0;
    const int32_t found = FindRootNode(image, key, &entry, &index);
    if (found != DB_OK) {
        return found;
    }
    if (ref == nullptr) {
        return DB_ERROR;
    }
    uint32_t steps = 0;
    const Walk walk{image, key, context, ref, trace, &steps};
    Note(walk, TRACE_ENTRY, index, 1, static_cast<int32_t>(KeyBits(key)));
    return EvaluateAt(walk, index, entry, 1);
}

int32_t ReadKey(const DataImage* image, uint32_t key, const AccessContext* context,
                uint32_t bufferSize, uint8_t* buffer, uint32_t* outSize) {
    return ReadKeyTraced(image, key, context, bufferSize, buffer, outSize, nullptr);
}

int32_t ReadKeyTraced(const DataImage* image, uint32_t key, const AccessContext* context,
                      uint32_t bufferSize, uint8_t* buffer, uint32_t* outSize,
                      EvaluationTrace* trace) {
    ValueRef ref{};
    const int32_t found = LookupKeyTraced(image, key, context, &ref, trace);
    if (found != DB_OK) {
        return found;
    }
    return ReadValue(image, context, bufferSize, buffer, outSize, &ref);
}

}  // namespace kvz
