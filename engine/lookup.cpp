// lookup.cpp - finding a key's entry node in the RootIndex.
//
// The RootIndex is two parallel arrays, rootKeys (16-bit) and rootNodes
// (32-bit node indexes), of rootCount entries.  The scan is linear from entry
// 0 and takes the first equal key; it does not rely on the keys' order.
#include "engine/evaluation.h"

namespace kvz {

int32_t FindRootNode(const DataImage* image, uint32_t key, DbNode* node) {
    if (image == nullptr || image->rootKeys == nullptr || image->rootNodes == nullptr ||
        image->rootCount == 0) {
        return DB_ERROR;
    }
    const uint32_t wanted = KeyBits(key);
    for (uint32_t i = 0; i < image->rootCount; ++i) {
        if (image->rootKeys[i] == wanted) {
            return FetchNode(image, image->rootNodes[i], node) ? DB_OK : DB_ERROR;
        }
    }
    return DB_UNDEFINED_KEY;
}

int32_t LookupKey(const DataImage* image, uint32_t key, const AccessContext* context,
                  ValueRef* ref) {
    DbNode entry{};
    const int32_t found = FindRootNode(image, key, &entry);
    if (found != DB_OK) {
        return found;
    }
    return EvaluateNode(image, key, context, entry, ref);
}

int32_t ReadKey(const DataImage* image, uint32_t key, const AccessContext* context,
                uint32_t bufferSize, uint8_t* buffer, uint32_t* outSize) {
    ValueRef ref{};
    const int32_t found = LookupKey(image, key, context, &ref);
    if (found != DB_OK) {
        return found;
    }
    return ReadValue(image, context, bufferSize, buffer, outSize, &ref);
}

}  // namespace kvz
