// lookup.cpp - finding a key's entry node in the RootIndex, and the plain
// read of a key.
//
// The RootIndex is two parallel arrays, rootKeys (16-bit) and rootNodes
// (32-bit node indexes), of rootCount entries.  Without a key index the scan
// is linear from entry 0 and takes the first equal key; it does not rely on
// the keys' order.  With one, the key's slots are probed and a slot's entry
// is taken only when its key is the one asked for.
//
// An untraced lookup answers a key whose entry node is its own leaf at once,
// and a key with a decision table from the table; every other lookup, and
// every traced one, walks the tree.
#include "engine/evaluation.h"

namespace kvz {

namespace {

// Marks "no table answers here; walk" among the results of AnswerFromTable.
constexpr int32_t kNoDecision = 0x7FFFFFFF;

bool KeyIndexWellFormed(const KeyIndex& k) {
    return k.slotBits >= 1 && k.slotBits <= kMaxKeyIndexBits && k.slotCount == (1u << k.slotBits) &&
           k.probeLimit >= 1 && k.probeLimit <= k.slotCount && (k.multiplier & 1u) != 0;
}

int32_t FindIndexed(const DataImage* image, uint32_t wanted, uint32_t* position) {
    const KeyIndex& k = image->keyIndex;
    if (!KeyIndexWellFormed(k)) {
        return DB_ERROR;
    }
    const uint32_t mask = k.slotCount - 1;
    const uint32_t first = (wanted * k.multiplier) >> (32 - k.slotBits);
    for (uint32_t probe = 0; probe < k.probeLimit; ++probe) {
        const uint32_t entry = k.slots[(first + probe) & mask];
        if (entry == 0) {
            break;
        }
        if (entry > image->rootCount) {
            return DB_ERROR;
        }
        if (image->rootKeys[entry - 1] == wanted) {
            *position = entry - 1;
            return DB_OK;
        }
    }
    return DB_UNDEFINED_KEY;
}

// The answer of the decision table of the key at RootIndex position, or
// kNoDecision when the key has none or the context lacks a setting the walk
// may read.  Every reference into the tables is tested before it is followed.
int32_t AnswerFromTable(const DataImage* image, uint32_t position, uint32_t wanted,
                        const AccessContext* context, ValueRef* ref) {
    const DecisionTables& d = image->decisions;
    if (!HasDecisions(d)) {
        return kNoDecision;
    }
    const uint32_t entry = d.entryTables[position];
    if (entry == 0) {
        return kNoDecision;
    }
    if (entry > d.tableCount) {
        return DB_ERROR;
    }
    const DecisionTable& table = d.tables[entry - 1];
    if (context == nullptr || context->settings == nullptr ||
        context->settingCount < table.settingsNeeded) {
        return kNoDecision;
    }
    if (table.dimCount > d.dimCount || table.firstDim > d.dimCount - table.dimCount) {
        return DB_ERROR;
    }
    uint64_t cells = 1;
    uint32_t cell = 0;
    for (uint32_t i = 0; i < table.dimCount; ++i) {
        const DecisionDim& dim = d.dims[table.firstDim + i];
        if (dim.setting >= table.settingsNeeded || dim.classCount < 2 ||
            !SliceInside(dim.classMapOffset, dim.span, d.classMapSize, d.classMap)) {
            return DB_ERROR;
        }
        const int32_t value = context->settings[dim.setting];
        uint32_t cls = 0;
        if (value >= dim.low) {
            const uint32_t offset = static_cast<uint32_t>(value) - static_cast<uint32_t>(dim.low);
            cls = offset < dim.span ? d.classMap[dim.classMapOffset + offset] : dim.classCount - 1u;
        }
        cells *= dim.classCount;
        if (cls >= dim.classCount || cells > d.cellCount) {
            return DB_ERROR;
        }
        cell = cell * dim.classCount + cls;
    }
    if (table.firstCell > d.cellCount - cells) {
        return DB_ERROR;
    }
    const uint32_t answer = d.cells[table.firstCell + cell];
    if (answer == 0) {
        return DB_NOT_FOUND;
    }
    if (answer > d.answerCount) {
        return DB_ERROR;
    }
    const DbNode leaf = d.answers[answer - 1];
    if (!IsLeafKind(NodeKindOf(leaf)) || LeafKey(leaf) != wanted) {
        return DB_ERROR;
    }
    ref->head = leaf.head;
    ref->arg = leaf.arg;
    return DB_OK;
}

}  // namespace

int32_t FindRootPosition(const DataImage* image, uint32_t key, uint32_t* position) {
    if (image == nullptr || image->rootKeys == nullptr || image->rootNodes == nullptr ||
        image->rootCount == 0) {
        return DB_ERROR;
    }
    const uint32_t wanted = KeyBits(key);
    if (HasKeyIndex(image->keyIndex)) {
        return FindIndexed(image, wanted, position);
    }
    for (uint32_t i = 0; i < image->rootCount; ++i) {
        if (image->rootKeys[i] == wanted) {
            *position = i;
            return DB_OK;
        }
    }
    return DB_UNDEFINED_KEY;
}

int32_t FindRootNode(const DataImage* image, uint32_t key, DbNode* node, uint32_t* index) {
    uint32_t position = 0;
    const int32_t found = FindRootPosition(image, key, &position);
    if (found != DB_OK) {
        return found;
    }
    *index = image->rootNodes[position];
    return FetchNode(image, *index, node) ? DB_OK : DB_ERROR;
}

int32_t LookupKey(const DataImage* image, uint32_t key, const AccessContext* context,
                  ValueRef* ref) {
    return LookupKeyTraced(image, key, context, ref, nullptr);
}

int32_t LookupKeyTraced(const DataImage* image, uint32_t key, const AccessContext* context,
                        ValueRef* ref, EvaluationTrace* trace) {
    uint32_t position = 0;
    const int32_t found = FindRootPosition(image, key, &position);
    if (found != DB_OK) {
        return found;
    }
    const uint32_t index = image->rootNodes[position];
    DbNode entry{};
    if (!FetchNode(image, index, &entry)) {
        return DB_ERROR;
    }
    if (ref == nullptr) {
        return DB_ERROR;
    }
    if (trace == nullptr) {
        // What the walk would conclude at its first step, or from the
        // answers the compiler recorded for this key's walks.
        if (IsLeafKind(NodeKindOf(entry))) {
            if (LeafKey(entry) != KeyBits(key)) {
                return DB_NOT_FOUND;
            }
            ref->head = entry.head;
            ref->arg = entry.arg;
            return DB_OK;
        }
        const int32_t decided = AnswerFromTable(image, position, KeyBits(key), context, ref);
        if (decided != kNoDecision) {
            return decided;
        }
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
