// SPDX-License-Identifier: MIT
// damage.h - the points where the engine and the Drv queries find the image
// damaged: a reference outside its array, a node of a kind that cannot stand
// where it stands, a count that does not fit, a depth or visit bound reached.
//
// Every such point answers KVZ_DAMAGE(trace), which is DB_ERROR.  In builds
// that record damage (KVZ_RECORD_DAMAGE, which the build defines for every
// build type but Release) it also notes a TRACE_DAMAGE event in trace, when
// one is kept, with the point's source file and line, so that an explanation
// can say where the damage was seen.  In the other builds it is DB_ERROR and
// nothing else: trace is not even evaluated.  An allocation that fails or a
// bad argument of the caller is no damage and answers a plain DB_ERROR.
#ifndef KVZ_ENGINE_DAMAGE_H
#define KVZ_ENGINE_DAMAGE_H

#include <cstddef>
#include <cstdint>

#include "engine/hot_inline.h"
#include "engine/trace.h"
#include "kvzmodel.h"

namespace kvz {

// The source files that hold damage points; a TRACE_DAMAGE event names its
// file by position + 1 in this list.
inline constexpr const char* kDamageSourceFiles[] = {
    "engine/key_index.h",    "engine/decision_tables.h", "engine/plain_read.h",
    "engine/lookup.cpp",     "engine/evaluation.cpp",    "engine/selectors.cpp",
    "engine/read_value.cpp", "drv/component_sets.cpp",   "drv/item_lists.cpp",
    "drv/item_records.cpp",  "drv/print_mode.cpp",       "engine/held_answers.h",
    "engine/entry_table.h",
};
inline constexpr uint32_t kDamageSourceFileCount =
    sizeof kDamageSourceFiles / sizeof kDamageSourceFiles[0];

// The file of a TRACE_DAMAGE event's detail; null for a number that names none.
constexpr const char* DamageSourceFile(uint32_t id) {
    return id >= 1 && id <= kDamageSourceFileCount ? kDamageSourceFiles[id - 1] : nullptr;
}

namespace damage_detail {

consteval bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Whether path ends with the project path tail, a whole path component.
consteval bool EndsWithPath(const char* path, const char* tail) {
    size_t n = 0;
    size_t m = 0;
    while (path[n] != '\0') ++n;
    while (tail[m] != '\0') ++m;
    if (m > n) return false;
    for (size_t i = 0; i < m; ++i) {
        const char p = path[n - m + i];
        if (p != tail[i] && !(IsSeparator(p) && IsSeparator(tail[i]))) return false;
    }
    return n == m || IsSeparator(path[n - m - 1]);
}

// Not constexpr: reaching it while the build works out a damage point's file
// stops the build.
void DamagePointInAFileNotListedInDamageSourceFiles();

}  // namespace damage_detail

// The number of the listed file that path (a __FILE__) is, found while
// compiling.
consteval uint32_t DamageSourceId(const char* path) {
    for (uint32_t i = 0; i < kDamageSourceFileCount; ++i) {
        if (damage_detail::EndsWithPath(path, kDamageSourceFiles[i])) return i + 1;
    }
    damage_detail::DamagePointInAFileNotListedInDamageSourceFiles();
    return 0;
}

// Notes the damage point (file number, line) in trace (may be null);
// DB_ERROR.
KVZ_HOT_INLINE int32_t NoteDamage(EvaluationTrace* trace, uint32_t file, uint32_t line) {
    RecordEvent(trace, TraceEvent{TRACE_DAMAGE, kNoNodeIndex, 0, static_cast<int32_t>(line), file});
    return DB_ERROR;
}

}  // namespace kvz

#if defined(KVZ_RECORD_DAMAGE)
#define KVZ_DAMAGE(trace) (::kvz::NoteDamage((trace), ::kvz::DamageSourceId(__FILE__), __LINE__))
#else
#define KVZ_DAMAGE(trace) (static_cast<void>(sizeof((trace) == nullptr)), DB_ERROR)
#endif

#endif  // KVZ_ENGINE_DAMAGE_H
