// evaluation.h - the engine's internal walk, shared by the node evaluation
// and the selector procedures.  Not for use outside engine/.
#ifndef KVZ_ENGINE_EVALUATION_H
#define KVZ_ENGINE_EVALUATION_H

#include <cstdint>

#include "engine/engine.h"

namespace kvz {

// One evaluation's fixed arguments; passed by pointer down the walk.
struct Walk {
    const DataImage* image;
    uint32_t key;
    const AccessContext* context;
    ValueRef* ref;
};

// Evaluates node at nesting depth depth (the entry node is depth 1).
int32_t EvaluateAt(const Walk& walk, DbNode node, uint32_t depth);

// Fetches node index into *node; false when the table is absent or the index
// is not below nodeCount.
bool FetchNode(const DataImage* image, uint32_t index, DbNode* node);

// Entry node of key in the RootIndex: DB_OK with *node, DB_UNDEFINED_KEY, or
// DB_ERROR (absent or empty RootIndex or node table, entry out of range).
int32_t FindRootNode(const DataImage* image, uint32_t key, DbNode* node);

// Selector procedures, called by EvaluateAt with the node's depth.
int32_t EvaluateFilter(const Walk& walk, DbNode filter, uint32_t depth);
int32_t EvaluateSwitch(const Walk& walk, DbNode sw, uint32_t depth);
int32_t EvaluateStringSwitch(const Walk& walk, DbNode sw, uint32_t depth);

}  // namespace kvz

#endif  // KVZ_ENGINE_EVALUATION_H
