// SPDX-License-Identifier: MIT
// trace.h - an optional record of the path that one evaluation takes.
//
// Tools that explain an answer pass an EvaluationTrace to the traced
// entries of the engine; the walk itself notes every decision it makes, so
// the explanation cannot drift from what the engine does.  The exports never
// trace.  The caller owns the event array; events past its capacity are
// counted in `dropped`, not written.
#ifndef KVZ_ENGINE_TRACE_H
#define KVZ_ENGINE_TRACE_H

#include <cstdint>

namespace kvz {

// clang-format off
enum TraceStep : uint32_t {
    //  step                       node            value                 detail
    TRACE_ENTRY = 1,            // entry node      key                   -
    TRACE_LEAF_PASSED = 2,      // leaf            the leaf's key        -
    TRACE_LEAF_ANSWERED = 3,    // leaf            the key               -
    TRACE_GUARD_TAKEN = 4,      // guarded group   settings[index]       guard
    TRACE_GUARD_SKIPPED = 5,    // guarded group   settings[index]       guard
    TRACE_VALUE_READ = 6,       // switch          the value switched on setting or string index
    TRACE_CASE_CHOSEN = 7,      // case node       position in the run   the target node
    TRACE_NO_CASE = 8,          // switch          -                     case count
    TRACE_SETTING_MISSING = 9,  // selector        -                     setting index
    TRACE_STRING_MISSING = 10,  // switch          -                     string index
    TRACE_VALUE_NAME = 11,      // switch          result of key 8       value-name number
    TRACE_NO_PRINTER = 12,      // switch          -                     -
    TRACE_NO_NUMBER = 13,       // switch          -                     -
    TRACE_FAILED = 14,          // node            the result code       -
    TRACE_DAMAGE = 15,          // -               source line           source file (damage.h)
};
// clang-format on

// A node given by value rather than from the node table has no index.
constexpr uint32_t kNoNodeIndex = 0xFFFFFFFFu;

struct TraceEvent {
    uint32_t step;   // TraceStep
    uint32_t node;   // node index, or kNoNodeIndex
    uint32_t depth;  // nesting depth; the entry node is 1
    int32_t value;
    uint32_t detail;
};

struct EvaluationTrace {
    TraceEvent* events;
    uint32_t capacity;
    uint32_t count;    // events written
    uint32_t dropped;  // events that did not fit
};

// Writes event into trace (may be null), or counts it as dropped when the
// events are full.
inline void RecordEvent(EvaluationTrace* trace, const TraceEvent& event) {
    if (trace == nullptr) return;
    if (trace->events == nullptr || trace->count >= trace->capacity) {
        ++trace->dropped;
        return;
    }
    trace->events[trace->count++] = event;
}

}  // namespace kvz

#endif  // KVZ_ENGINE_TRACE_H
