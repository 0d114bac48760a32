// SPDX-License-Identifier: MIT
// lookup.cpp - finding a key's entry node in the RootIndex, and the plain
// read of a key.
//
// The RootIndex is two parallel arrays, rootKeys (16-bit) and rootNodes
// (32-bit node indexes), of rootCount entries.  With a key index the key's
// slots are probed and a slot's entry is taken only when its key is the one
// asked for; without one the scan is linear from entry 0 and takes the first
// equal key, not relying on the keys' order (key_index.h).
//
// An untraced lookup answers a key whose entry node is its own leaf at once,
// and a key with a decision table from the table; every other lookup, and
// every traced one, walks the tree.
#include "engine/damage.h"
#include "engine/evaluation.h"
#include "engine/plain_read.h"

namespace kvz {

namespace {

// The walk from the entry node of the key at RootIndex position.  With
// fastPaths, an entry that is its own leaf and a key with a decision table
// are answered without a walk.
int32_t LookupAt(const DataImage* image, uint32_t key, uint32_t position,
                 const AccessContext* context, ValueRef* ref, EvaluationTrace* trace,
                 bool fastPaths) {
    const uint32_t index = image->rootNodes[position];
    DbNode entry{};
    if (!FetchNode(image, index, &entry)) {
        return KVZ_DAMAGE(trace);  // the entry node lies outside the node table
    }
    if (ref == nullptr) {
        return DB_ERROR;
    }
    if (fastPaths) {
        const int32_t found = LeafWithoutWalk(image, key, position, entry, context, ref);
        if (found != kNoDecision) {
            return found;
        }
    }
    uint32_t steps = 0;
    const Walk walk{image, key, context, ref, trace, &steps};
    Note(walk, TRACE_ENTRY, index, 1, static_cast<int32_t>(KeyBits(key)));
    return EvaluateAt(walk, index, entry, 1);
}

}  // namespace

int32_t FindRootNode(const DataImage* image, uint32_t key, DbNode* node, uint32_t* index,
                     EvaluationTrace* trace) {
    uint32_t position = 0;
    const int32_t found = FindPosition(image, key, &position, trace);
    if (found != DB_OK) {
        return found;
    }
    *index = image->rootNodes[position];
    return FetchNode(image, *index, node) ? DB_OK : KVZ_DAMAGE(trace);
}

LeafSource HowReadFindsLeaf(const DataImage* image, uint32_t key, const AccessContext* context) {
    uint32_t position = 0;
    DbNode entry{};
    if (FindPosition(image, key, &position) != DB_OK ||
        !FetchNode(image, image->rootNodes[position], &entry)) {
        return LeafSource::NOT_HELD;
    }
    if (IsLeafKind(NodeKindOf(entry))) return LeafSource::ENTRY_NODE;
    if (TableHeaderOf(image, position) == 0) return LeafSource::WALK;
    ValueRef leaf{};
    return LeafWithoutWalk(image, key, position, entry, context, &leaf) == kNoDecision
               ? LeafSource::WALK_CONTEXT_TOO_SHORT
               : LeafSource::DECISION_TABLE;
}

int32_t LookupKey(const DataImage* image, uint32_t key, const AccessContext* context,
                  ValueRef* ref) {
    return LookupKeyTraced(image, key, context, ref, nullptr);
}

// A traced lookup always walks, so that the trace shows every decision.
int32_t LookupKeyTraced(const DataImage* image, uint32_t key, const AccessContext* context,
                        ValueRef* ref, EvaluationTrace* trace) {
    uint32_t position = 0;
    const int32_t found = FindPosition(image, key, &position, trace);
    if (found != DB_OK) {
        return found;
    }
    return LookupAt(image, key, position, context, ref, trace, trace == nullptr);
}

namespace {

// The read by a walk, every decision noted when a trace is kept.  Inlined
// into both of ReadKeyTraced's branches, so that the untraced one, with its
// trace known to be null, reads out through the plain ReadValue.
KVZ_HOT_INLINE int32_t ReadKeyWalked(const DataImage* image, uint32_t key,
                                     const AccessContext* context, uint32_t bufferSize,
                                     uint8_t* buffer, uint32_t* outSize, EvaluationTrace* trace) {
    uint32_t position = 0;
    const int32_t found = FindPosition(image, key, &position, trace);
    if (found != DB_OK) {
        return found;
    }
    ValueRef ref{};
    const int32_t looked = LookupAt(image, key, position, context, &ref, trace, false);
    if (looked != DB_OK) {
        return looked;
    }
    return trace == nullptr
               ? ReadValue(image, context, bufferSize, buffer, outSize, &ref)
               : ReadValueTraced(image, context, bufferSize, buffer, outSize, &ref, trace);
}

}  // namespace

int32_t ReadKey(const DataImage* image, uint32_t key, const AccessContext* context,
                uint32_t bufferSize, uint8_t* buffer, uint32_t* outSize) {
    return ReadKeyTraced(image, key, context, bufferSize, buffer, outSize, nullptr);
}

int32_t ReadKeyByWalk(const DataImage* image, uint32_t key, const AccessContext* context,
                      uint32_t bufferSize, uint8_t* buffer, uint32_t* outSize) {
    return ReadKeyWalked(image, key, context, bufferSize, buffer, outSize, nullptr);
}

int32_t ReadKeyByWalkAt(const DataImage* image, uint32_t key, uint32_t position,
                        const AccessContext* context, uint32_t bufferSize, uint8_t* buffer,
                        uint32_t* outSize) {
    ValueRef ref{};
    const int32_t looked = LookupAt(image, key, position, context, &ref, nullptr, false);
    if (looked != DB_OK) {
        return looked;
    }
    return ReadValue(image, context, bufferSize, buffer, outSize, &ref);
}

int32_t ReadKeyTraced(const DataImage* image, uint32_t key, const AccessContext* context,
                      uint32_t bufferSize, uint8_t* buffer, uint32_t* outSize,
                      EvaluationTrace* trace) {
    if (trace == nullptr) {
        const int32_t inline_ =
            PlainReadInline<true>(image, key, context, bufferSize, buffer, outSize);
        if (inline_ != kGeneralPath) {
            return inline_;
        }
        // Neither the entry's own leaf nor a table answers: the walk.
        return ReadKeyWalked(image, key, context, bufferSize, buffer, outSize, nullptr);
    }
    return ReadKeyWalked(image, key, context, bufferSize, buffer, outSize, trace);
}

}  // namespace kvz
