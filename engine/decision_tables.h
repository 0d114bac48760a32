// SPDX-License-Identifier: MIT
// decision_tables.h - answering a key from its decision table: each
// setting that the key's walk may read is mapped to its class (by a class
// map, or by a binary search over breakpoints), the classes index a cell,
// and the cell names the answering leaf.  The image compiler made every cell
// with this engine's own walk, so the table gives what the walk gives.
// Written to be inlined into the exports' read.
#ifndef KVZ_ENGINE_DECISION_TABLES_H
#define KVZ_ENGINE_DECISION_TABLES_H

#include <cstdint>

#include "engine/damage.h"
#include "engine/data_image.h"
#include "engine/engine.h"
#include "engine/hand_over.h"
#include "engine/hot_inline.h"
#include "engine/node_format.h"
#include "engine/trace.h"

namespace kvz {

// The answer of the decision table whose header is record `header` (the
// entry + 1 that entryTables gives) for the key wanted, or kNoDecision when
// the context lacks a setting the walk may read.  Every reference into the
// tables is tested before it is followed; one outside its array is damage.
KVZ_HOT_INLINE int32_t AnswerFromRecords(const DataImage* image, uint32_t header, uint32_t wanted,
                                         const AccessContext* context, ValueRef* ref,
                                         EvaluationTrace* trace = nullptr) {
    const DecisionTables& d = image->decisions;
    if (header == 0 || header > d.recordCount) {
        return KVZ_DAMAGE(trace);
    }
    const DecisionTable table = TableOf(d.records[header - 1]);
    if (context == nullptr || context->settings == nullptr ||
        context->settingCount < table.settingsNeeded) {
        return kNoDecision;
    }
    if (table.dimCount > d.recordCount - header ||
        !SliceInside(table.firstCell, table.cellCount, d.cellCount, d.cells)) {
        return KVZ_DAMAGE(trace);
    }
    const DecisionRecord* dims = d.records + header;
    uint32_t cell = 0;
    for (uint32_t i = 0; i < table.dimCount; ++i) {
        const DecisionDim dim = DimOf(dims[i]);
        if (dim.setting >= table.settingsNeeded) {
            return KVZ_DAMAGE(trace);
        }
        const int32_t value = context->settings[dim.setting];
        uint32_t cls = 0;
        if (dim.span == kSearchedDimension) {
            uint32_t count = dim.classCount - 1u;
            if (!SliceInside(dim.mapOffset, count, d.breakpointCount, d.breakpoints)) {
                return KVZ_DAMAGE(trace);
            }
            const int32_t* breaks = d.breakpoints + dim.mapOffset;
            while (count > 0) {  // the number of breakpoints <= value
                const uint32_t half = count / 2;
                if (breaks[cls + half] <= value) {
                    cls += half + 1;
                    count -= half + 1;
                } else {
                    count = half;
                }
            }
        } else if (value >= dim.low) {
            const uint32_t offset = static_cast<uint32_t>(value) - static_cast<uint32_t>(dim.low);
            if (offset >= dim.span) {
                cls = dim.classCount - 1u;
            } else {
                const uint32_t at = dim.mapOffset + offset;
                if (at < offset || at >= d.classMapSize) {
                    return KVZ_DAMAGE(trace);
                }
                cls = d.classMap[at];
            }
        }
        if (cls >= dim.classCount) {
            return KVZ_DAMAGE(trace);
        }
        cell = cell * dim.classCount + cls;  // wraps only in a damaged table: tested below
    }
    if (cell >= table.cellCount) {
        return KVZ_DAMAGE(trace);
    }
    const uint32_t answer = d.cells[table.firstCell + cell];
    if (answer == 0) {
        return DB_NOT_FOUND;
    }
    if (answer > d.answerCount) {
        return KVZ_DAMAGE(trace);
    }
    const DbNode leaf = d.answers[answer - 1];
    if (!IsLeafKind(NodeKindOf(leaf)) || LeafKey(leaf) != wanted) {
        return KVZ_DAMAGE(trace);
    }
    ref->head = leaf.head;
    ref->arg = leaf.arg;
    return DB_OK;
}

// The record index + 1 of the table of the key at RootIndex position, or 0.
KVZ_HOT_INLINE uint32_t TableHeaderOf(const DataImage* image, uint32_t position) {
    return HasDecisions(image->decisions) ? image->decisions.entryTables[position] : 0;
}

// The answer of the decision table of the key wanted at RootIndex position,
// or kNoDecision when the key has none or the context lacks a setting the
// walk may read.
KVZ_HOT_INLINE int32_t AnswerFromTable(const DataImage* image, uint32_t position, uint32_t wanted,
                                       const AccessContext* context, ValueRef* ref,
                                       EvaluationTrace* trace = nullptr) {
    const uint32_t header = TableHeaderOf(image, position);
    if (header == 0) {
        return kNoDecision;
    }
    return AnswerFromRecords(image, header, wanted, context, ref, trace);
}

}  // namespace kvz

#endif  // KVZ_ENGINE_DECISION_TABLES_H
