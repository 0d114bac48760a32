// SPDX-License-Identifier: MIT
// evaluation.h - the engine's internal walk, shared by the node evaluation
// and the selector procedures.  Not for use outside engine/.
#ifndef KVZ_ENGINE_EVALUATION_H
#define KVZ_ENGINE_EVALUATION_H

#include <cstdint>

#include "engine/engine.h"
#include "engine/trace.h"

namespace kvz {

// One evaluation's fixed arguments; passed by pointer down the walk.
struct Walk {
    const DataImage* image;
    uint32_t key;
    const AccessContext* context;
    ValueRef* ref;
    EvaluationTrace* trace;  // null: no trace is kept
    uint32_t* steps;         // nodes visited so far by this evaluation; null: not counted
};

// Nodes one evaluation may visit, nested evaluations included.  The depth
// limit alone does not bound the work: in a damaged image a cycle through
// groups of several children makes the walk exponential below the depth
// limit.  A well-formed image's walks visit a small part of this.
constexpr uint32_t kMaxEvaluationSteps = 1u << 16;

// Notes one step of the walk when a trace is kept.
void Note(const Walk& walk, uint32_t step, uint32_t node, uint32_t depth, int32_t value = 0,
          uint32_t detail = 0);

// Evaluates node (node table index index, or kNoNodeIndex) at nesting depth
// depth (the entry node is depth 1).
int32_t EvaluateAt(const Walk& walk, uint32_t index, DbNode node, uint32_t depth);

// Fetches node index into *node; false when the table is absent or the index
// is not below nodeCount.
inline bool FetchNode(const DataImage* image, uint32_t index, DbNode* node) {
    if (image == nullptr || image->nodes == nullptr || index >= image->nodeCount) {
        return false;
    }
    *node = image->nodes[index];
    return true;
}

// Entry node of key in the RootIndex: DB_OK with *node and *index,
// DB_UNDEFINED_KEY, or DB_ERROR (absent or empty RootIndex or node table,
// entry out of range), noting in trace (may be null) where damage is seen.
int32_t FindRootNode(const DataImage* image, uint32_t key, DbNode* node, uint32_t* index,
                     EvaluationTrace* trace);

// Selector procedures, called by EvaluateAt with the node's index and depth.
int32_t EvaluateFilter(const Walk& walk, uint32_t index, DbNode filter, uint32_t depth);
int32_t EvaluateSwitch(const Walk& walk, uint32_t index, DbNode sw, uint32_t depth);
int32_t EvaluateStringSwitch(const Walk& walk, uint32_t index, DbNode sw, uint32_t depth);

}  // namespace kvz

#endif  // KVZ_ENGINE_EVALUATION_H
