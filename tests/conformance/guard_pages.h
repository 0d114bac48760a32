// SPDX-License-Identifier: MIT
// guard_pages.h - blocks that end exactly where an inaccessible page begins
// (POSIX hosts).  A read or write one byte past such a block faults at
// once, where guard bytes would only show a write after the call.
#ifndef KVZ_TESTS_CONFORMANCE_GUARD_PAGES_H
#define KVZ_TESTS_CONFORMANCE_GUARD_PAGES_H

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace kvz::conformance {

// size bytes whose last one is followed by a page mapped without access;
// null when the mapping fails.  Blocks of 4-byte and pointer-sized words
// stay aligned when size is a multiple of the word.
inline uint8_t* TakeBeforeGuardPage(size_t size) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t body = (size + page - 1) / page * page;
    void* map =
        mmap(nullptr, body + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) return nullptr;
    auto* base = static_cast<uint8_t*>(map);
    if (mprotect(base + body, page, PROT_NONE) != 0) {
        munmap(map, body + page);
        return nullptr;
    }
    return base + (body - size);
}

inline void GiveBeforeGuardPage(uint8_t* block, size_t size) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t body = (size + page - 1) / page * page;
    munmap(block - (body - size), body + page);
}

}  // namespace kvz::conformance

#endif  // KVZ_TESTS_CONFORMANCE_GUARD_PAGES_H
