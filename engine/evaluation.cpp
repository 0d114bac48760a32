// evaluation.cpp - the depth-first walk of the node graph.
//
// EvaluateAt dispatches on the node's kind; leaves answer or pass, groups
// walk their children, selectors (selectors.cpp) choose branches.  The walk
// stops at the first leaf that carries the requested key, in depth-first,
// index order.
#include "engine/evaluation.h"

namespace kvz {

bool FetchNode(const DataImage* image, uint32_t index, DbNode* node) {
    if (image == nullptr || image->nodes == nullptr || index >= image->nodeCount) {
        return false;
    }
    *node = image->nodes[index];
    return true;
}

namespace {

// A leaf answers only its own key; its slice is not looked at here.
int32_t TestLeaf(const Walk& walk, DbNode leaf) {
    if (KeyBits(walk.key) != LeafKey(leaf)) {
        return DB_NOT_FOUND;
    }
    walk.ref->head = leaf.head;
    walk.ref->arg = leaf.arg;
    return DB_OK;
}

// Children operand .. operand + count - 1 in order; DB_NOT_FOUND goes on,
// anything else ends the walk.  A child out of range is met only when the
// walk reaches it.
int32_t WalkGroup(const Walk& walk, DbNode group, uint32_t depth) {
    if (walk.image->nodes == nullptr) {
        return DB_ERROR;
    }
    const uint32_t count = ChildCount(group);
    for (uint32_t i = 0; i < count; ++i) {
        DbNode child{};
        if (!FetchNode(walk.image, FirstNode(group) + i, &child)) {
            return DB_ERROR;
        }
        const int32_t result = EvaluateAt(walk, child, depth + 1);
        if (result != DB_NOT_FOUND) {
            return result;
        }
    }
    return DB_NOT_FOUND;
}

}  // namespace

int32_t EvaluateAt(const Walk& walk, DbNode node, uint32_t depth) {
    if (depth > kMaxEvaluationDepth) {
        return DB_ERROR;  // a cycle in a damaged image, or a chain beyond any model's
    }
    switch (NodeKindOf(node)) {
        case NK_BYTES:
        case NK_INT32:
        case NK_SBYTE:
        case NK_INT16:
        case NK_UBYTE:
        case NK_UINT16:
        case NK_TEXT:
        case NK_COMPUTED:
            return TestLeaf(walk, node);
        case NK_GROUP:
        case NK_GUARDED_GROUP:  // its guard is the enclosing filter's business
        case NK_CASE:           // case nodes met outside a switch walk as groups
        case NK_DEFAULT_CASE:
            return WalkGroup(walk, node, depth);
        case NK_SETTING_FILTER:
            return EvaluateFilter(walk, node, depth);
        case NK_SWITCH_SETTING:
        case NK_SWITCH_PRINTER_DATA:
        case NK_SWITCH_LOCALE:
        case NK_SWITCH_MASKED:
            return EvaluateSwitch(walk, node, depth);
        case NK_SWITCH_STRING:
            return EvaluateStringSwitch(walk, node, depth);
        default:  // NK_STRING_CASE, NK_MASK, NK_RANGE_CASE, 0 and 22..255
            return DB_ERROR;
    }
}

int32_t EvaluateNode(const DataImage* image, uint32_t key, const AccessContext* context,
                     DbNode node, ValueRef* ref) {
    if (ref == nullptr || image == nullptr) {
        return DB_ERROR;
    }
    const Walk walk{image, key, context, ref};
    return EvaluateAt(walk, node, 1);
}

}  // namespace kvz
