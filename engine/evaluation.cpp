// SPDX-License-Identifier: MIT
// evaluation.cpp - the depth-first walk of the node graph.
//
// EvaluateAt dispatches on the node's kind; leaves answer or pass, groups
// walk their children, selectors (selectors.cpp) choose branches.  The walk
// stops at the first leaf that carries the requested key, in depth-first,
// index order.
#include "engine/evaluation.h"

#include "engine/damage.h"

namespace kvz {

void Note(const Walk& walk, uint32_t step, uint32_t node, uint32_t depth, int32_t value,
          uint32_t detail) {
    RecordEvent(walk.trace, TraceEvent{step, node, depth, value, detail});
}

namespace {

// A leaf answers only its own key; its slice is not looked at here.
int32_t TestLeaf(const Walk& walk, uint32_t index, DbNode leaf, uint32_t depth) {
    if (KeyBits(walk.key) != LeafKey(leaf)) {
        Note(walk, TRACE_LEAF_PASSED, index, depth, static_cast<int32_t>(LeafKey(leaf)));
        return DB_NOT_FOUND;
    }
    Note(walk, TRACE_LEAF_ANSWERED, index, depth, static_cast<int32_t>(LeafKey(leaf)));
    walk.ref->head = leaf.head;
    walk.ref->arg = leaf.arg;
    return DB_OK;
}

// Children operand .. operand + count - 1 in order; DB_NOT_FOUND goes on,
// anything else ends the walk.  A child out of range is met only when the
// walk reaches it.
int32_t WalkGroup(const Walk& walk, DbNode group, uint32_t depth) {
    if (walk.image->nodes == nullptr) {
        return KVZ_DAMAGE(walk.trace);
    }
    const uint32_t count = ChildCount(group);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = FirstNode(group) + i;
        DbNode child{};
        if (!FetchNode(walk.image, at, &child)) {
            return KVZ_DAMAGE(walk.trace);  // a child outside the node table
        }
        const int32_t result = EvaluateAt(walk, at, child, depth + 1);
        if (result != DB_NOT_FOUND) {
            return result;
        }
    }
    return DB_NOT_FOUND;
}

int32_t Dispatch(const Walk& walk, uint32_t index, DbNode node, uint32_t depth) {
    switch (NodeKindOf(node)) {
        case NK_BYTES:
        case NK_INT32:
        case NK_SBYTE:
        case NK_INT16:
        case NK_UBYTE:
        case NK_UINT16:
        case NK_TEXT:
        case NK_COMPUTED:
            return TestLeaf(walk, index, node, depth);
        case NK_GROUP:
        case NK_GUARDED_GROUP:  // its guard is the enclosing filter's business
        case NK_CASE:           // case nodes met outside a switch walk as groups
        case NK_DEFAULT_CASE:
            return WalkGroup(walk, node, depth);
        case NK_SETTING_FILTER:
            return EvaluateFilter(walk, index, node, depth);
        case NK_SWITCH_SETTING:
        case NK_SWITCH_PRINTER_DATA:
        case NK_SWITCH_LOCALE:
        case NK_SWITCH_MASKED:
            return EvaluateSwitch(walk, index, node, depth);
        case NK_SWITCH_STRING:
            return EvaluateStringSwitch(walk, index, node, depth);
        default:                            // NK_STRING_CASE, NK_MASK, NK_RANGE_CASE, 0 and 22..255
            return KVZ_DAMAGE(walk.trace);  // no node of this kind is walked
    }
}

}  // namespace

int32_t EvaluateAt(const Walk& walk, uint32_t index, DbNode node, uint32_t depth) {
    // A cycle in a damaged image, or a chain beyond any model's.
    const bool overrun = depth > kMaxEvaluationDepth ||
                         (walk.steps != nullptr && ++*walk.steps > kMaxEvaluationSteps);
    const int32_t result = overrun ? KVZ_DAMAGE(walk.trace) : Dispatch(walk, index, node, depth);
    if (result != DB_OK && result != DB_NOT_FOUND) {
        Note(walk, TRACE_FAILED, index, depth, result);
    }
    return result;
}

int32_t EvaluateNode(const DataImage* image, uint32_t key, const AccessContext* context,
                     DbNode node, ValueRef* ref) {
    return EvaluateNodeTraced(image, key, context, node, ref, nullptr);
}

int32_t EvaluateNodeTraced(const DataImage* image, uint32_t key, const AccessContext* context,
                           DbNode node, ValueRef* ref, EvaluationTrace* trace) {
    if (ref == nullptr || image == nullptr) {
        return DB_ERROR;
    }
    uint32_t steps = 0;
    const Walk walk{image, key, context, ref, trace, &steps};
    return EvaluateAt(walk, kNoNodeIndex, node, 1);
}

}  // namespace kvz
