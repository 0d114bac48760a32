// SPDX-License-Identifier: MIT
// entry_table.h - the plain read of a key through the image's entry table
// (data_image.h): the key's record gives the answer itself, the entry's
// stored leaf, or the RootIndex position from which the read goes on as
// without the table (plain_read.h).  A read of a key that is its own short
// stored leaf touches its record and nothing else of the image.  Written to
// be inlined into the access path.
#ifndef KVZ_ENGINE_ENTRY_TABLE_H
#define KVZ_ENGINE_ENTRY_TABLE_H

#include <cstdint>

#include "engine/answer_copy.h"
#include "engine/byte_order.h"
#include "engine/damage.h"
#include "engine/data_image.h"
#include "engine/decision_tables.h"
#include "engine/engine.h"
#include "engine/held_answers.h"
#include "engine/hot_inline.h"
#include "engine/node_format.h"
#include "engine/plain_read.h"
#include "engine/trace.h"

namespace kvz {

// The record of wanted (16 bits) in the entry table, or null when the
// table has none; *damaged when a field of the table is out of its bounds.
// As FindIndexed is, written so that no field of a damaged table leads
// outside the records or into an unbounded probe.
KVZ_HOT_INLINE const EntryRecord* FindEntryRecord(const EntryTable& t, uint32_t wanted,
                                                  bool* damaged) {
    if (t.slotCount == 0 || (t.slotCount & (t.slotCount - 1)) != 0) {
        *damaged = true;
        return nullptr;
    }
    const uint32_t mask = t.slotCount - 1;
    const uint32_t first = (wanted * t.multiplier) >> ((32 - t.slotBits) & 31);
    const uint32_t probes = t.probeLimit < t.slotCount ? t.probeLimit : t.slotCount;
    const EntryRecord* records = t.records;
    for (uint32_t probe = 0; probe < probes; ++probe) {
        const EntryRecord* r = records + ((first + probe) & mask);
        if (r->form == EF_EMPTY) {
            break;
        }
        if (r->key == wanted) {
            return r;
        }
    }
    return nullptr;
}

// The untraced plain read of key through the image's entry table, as far
// as PlainReadInline<kWithTables> reads without a walk: kGeneralPath for
// the rest, with *walkAt the key's RootIndex position when the record gave
// it (else left as it is).  The image must have an entry table
// (HasEntryTable); outSize must not be null.  trace only notes where damage
// was seen.
template <bool kWithTables>
KVZ_HOT_INLINE int32_t ReadByEntryTable(const DataImage* image, uint32_t key,
                                        const AccessContext* context, uint32_t bufferSize,
                                        uint8_t* buffer, uint32_t* outSize,
                                        EvaluationTrace* trace = nullptr,
                                        uint32_t* walkAt = nullptr) {
    const uint32_t wanted = KeyBits(key);
    bool damaged = false;
    const EntryRecord* r = FindEntryRecord(image->entries, wanted, &damaged);
    if (r == nullptr) {
        return damaged ? KVZ_DAMAGE(trace) : DB_UNDEFINED_KEY;
    }
    if (r->form == EF_ANSWER) {
        const uint32_t size = r->size;
        if (size > kEntryAnswerBytes) {
            return KVZ_DAMAGE(trace);
        }
        if (buffer == nullptr || bufferSize < size) {
            *outSize = size;
            return DB_MORE_DATA;
        }
        CopyShortBytes(r->bytes, size, buffer);
        *outSize = size;
        return DB_OK;
    }
    if (r->form == EF_LEAF) {
        const ValueRef leaf{GetLittleEndian32(r->bytes), GetLittleEndian32(r->bytes + 4)};
        if (!IsStoredLeafKind(NodeKindOf(leaf.head)) ||
            LeafKey(DbNode{leaf.head, leaf.arg}) != wanted) {
            return KVZ_DAMAGE(trace);
        }
        return ReadStoredLeaf(image, leaf, bufferSize, buffer, outSize, trace);
    }
    const uint32_t position = GetLittleEndian32(r->bytes);
    if (r->form != EF_ENTRY || image->rootKeys == nullptr || image->rootNodes == nullptr ||
        position >= image->rootCount || image->rootKeys[position] != wanted) {
        return KVZ_DAMAGE(trace);
    }
    // A key with held answers is read from its cell, a key with a decision
    // table from its table, neither with its entry node; the entry when
    // they leave the answer to the walk.
    const uint32_t held = GetLittleEndian32(r->bytes + 4);
    const uint32_t table = GetLittleEndian32(r->bytes + 8);
    if (kWithTables && held != 0) {
        if (!HasHeldAnswers(image->held)) {
            return KVZ_DAMAGE(trace);
        }
        const int32_t answered =
            ReadHeldAnswer(image, held, context, bufferSize, buffer, outSize, trace);
        if (answered != kNoDecision) {
            return answered;
        }
    }
    if (kWithTables && table != 0) {
        if (!HasDecisions(image->decisions)) {
            return KVZ_DAMAGE(trace);
        }
        ValueRef leaf{};
        const int32_t decided = AnswerFromRecords(image, table, wanted, context, &leaf, trace);
        if (decided == DB_OK) {
            return ReadLeaf(image, context, leaf, bufferSize, buffer, outSize);
        }
        if (decided != kNoDecision) {
            return decided;
        }
    }
    if (walkAt != nullptr) {
        *walkAt = position;
    }
    return PlainReadAt<kWithTables>(image, key, position, context, bufferSize, buffer, outSize);
}

}  // namespace kvz

#endif  // KVZ_ENGINE_ENTRY_TABLE_H
