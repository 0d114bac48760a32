// SPDX-License-Identifier: MIT
// engine.h - the data base engine: key lookup, evaluation and read-out.
//
// A request travels   LookupKey -> EvaluateNode (-> selectors) -> ValueRef
//                     ReadValue(ValueRef) -> the caller's bytes
//
// Every operation reads only the DataImage it is given and the caller's
// context; none keeps anything between calls.  Results are the DB_ codes of
// kvzmodel.h.  During evaluation DB_NOT_FOUND is the one result that lets a
// group or filter try its next child; every other result ends the walk and
// travels up unchanged.
#ifndef KVZ_ENGINE_ENGINE_H
#define KVZ_ENGINE_ENGINE_H

#include <cstdint>

#include "engine/data_bases.h"
#include "engine/data_image.h"
#include "engine/trace.h"
#include "kvzmodel.h"

namespace kvz {

// The two words of the leaf that answered a key.  Written only on DB_OK; a
// kind of 0 in a slot cleared beforehand tells that nothing was written.
struct ValueRef {
    uint32_t head;
    uint32_t arg;
};

// Only the low 16 bits of a key argument count, for range checks, lookup
// and leaf tests alike; likewise only the low 16 bits of a computed-value id
// and of a locale switch's source.
constexpr uint32_t KeyBits(uint32_t key) { return key & 0xFFFFu; }

// Nested node evaluations allowed on one path.  A well-formed image is
// acyclic and its deepest chain is a dozen nodes; the limit turns a damaged
// image with a cycle into DB_ERROR instead of a stack overflow.
constexpr uint32_t kMaxEvaluationDepth = 64;

// Finds the entry node of the low 16 bits of key in the RootIndex (through
// the key index, or in an image without one by a scan from entry 0 that
// takes the first match) and evaluates it.  Results: those of EvaluateNode;
// DB_UNDEFINED_KEY when the key is not in the RootIndex; DB_ERROR when the
// RootIndex or node table is absent or empty, the key index is damaged, or
// the entry node index is out of range.
int32_t LookupKey(const DataImage* image, uint32_t key, const AccessContext* context,
                  ValueRef* ref);

// The same, noting every step of the walk, and where damage is seen
// (damage.h), in trace (may be null).
int32_t LookupKeyTraced(const DataImage* image, uint32_t key, const AccessContext* context,
                        ValueRef* ref, EvaluationTrace* trace);

// Walks node depth-first and stops at the first leaf that carries key.
// Results: DB_OK (ref written), DB_NOT_FOUND, DB_ERROR (null ref, damaged
// image, selector failure), DB_NO_SETTING, DB_NO_STRING_SETTING,
// DB_BAD_CONTEXT, DB_UNDEFINED_KEY (printer-data switch without key 8).
int32_t EvaluateNode(const DataImage* image, uint32_t key, const AccessContext* context,
                     DbNode node, ValueRef* ref);

// The same, noting every step of the walk in trace (may be null).
int32_t EvaluateNodeTraced(const DataImage* image, uint32_t key, const AccessContext* context,
                           DbNode node, ValueRef* ref, EvaluationTrace* trace);

// Turns a ValueRef into the caller's bytes with the size protocol: a null
// buffer or one smaller than the answer gives DB_MORE_DATA with the needed
// size in *outSize.  Results: DB_OK, DB_MORE_DATA, DB_ERROR (not a leaf, or a
// slice outside its pool: *outSize untouched), or for a computed leaf any
// result of ComputeValue.
int32_t ReadValue(const DataImage* image, const AccessContext* context, uint32_t bufferSize,
                  uint8_t* buffer, uint32_t* outSize, const ValueRef* ref);
// The same, noting in trace (may be null) where damage is seen.
int32_t ReadValueTraced(const DataImage* image, const AccessContext* context, uint32_t bufferSize,
                        uint8_t* buffer, uint32_t* outSize, const ValueRef* ref,
                        EvaluationTrace* trace);

// The plain read: LookupKey, then on DB_OK ReadValue with the caller's
// buffer, size and size word.
int32_t ReadKey(const DataImage* image, uint32_t key, const AccessContext* context,
                uint32_t bufferSize, uint8_t* buffer, uint32_t* outSize);
int32_t ReadKeyTraced(const DataImage* image, uint32_t key, const AccessContext* context,
                      uint32_t bufferSize, uint8_t* buffer, uint32_t* outSize,
                      EvaluationTrace* trace);
// The untraced plain read by the walk alone, for a caller whose
// PlainReadInline<true> of the same key and context gave kGeneralPath (the
// read that ReadKey would make next), so that a walked key is not looked
// up and tested for held answers and a table a second time.
int32_t ReadKeyByWalk(const DataImage* image, uint32_t key, const AccessContext* context,
                      uint32_t bufferSize, uint8_t* buffer, uint32_t* outSize);
// The same for a caller that has found the key's RootIndex position itself
// (the read through the entry table); the position must be below rootCount.
int32_t ReadKeyByWalkAt(const DataImage* image, uint32_t key, uint32_t position,
                        const AccessContext* context, uint32_t bufferSize, uint8_t* buffer,
                        uint32_t* outSize);

// How the untraced plain read of a key finds its leaf, for tools that
// explain an answer (a traced read always walks).
enum class LeafSource : uint32_t {
    NOT_HELD,                // the key is not in the RootIndex, or the index is damaged
    ENTRY_NODE,              // the entry node is the key's own leaf
    DECISION_TABLE,          // the key's decision table answers
    WALK,                    // the walk: the key has no decision table
    WALK_CONTEXT_TOO_SHORT,  // the walk: the context lacks a setting the table needs
};
LeafSource HowReadFindsLeaf(const DataImage* image, uint32_t key, const AccessContext* context);

// Reads the 32-bit number stored in the printer's configuration data under
// the value name held by the NK_TEXT leaf valueRef.  Returns 0 with *number
// set, 1 when there is no number to read, DB_ERROR for a damaged name or no
// memory.  The slot is cleared to 0 before the read, so a value shorter than
// four bytes reads as a number with zero upper bytes.
int32_t ReadPrinterNumber(const DataImage* image, void* printer, const ValueRef* valueRef,
                          int32_t* number);
// The same, noting in trace (may be null) where a damaged name is seen.
int32_t ReadPrinterNumberTraced(const DataImage* image, void* printer, const ValueRef* valueRef,
                                int32_t* number, EvaluationTrace* trace);

// Reads the user's locale country code as a number.  Returns 0 with *number
// set, or DB_ERROR (a source other than 0x500F, no locale text, no memory).
int32_t ReadLocaleCountry(uint32_t sourceId, int32_t* number);

}  // namespace kvz

#endif  // KVZ_ENGINE_ENGINE_H
