// SPDX-License-Identifier: MIT
// heap.cpp - the host emulation of the process heap's fixed blocks, with
// counters and fault injection.
//
// Every request is counted, failed ones included.  A fault armed by
// KVZHost_FailAllocation counts requests from the next one as 1: in
// KVZHOST_FAIL_ONCE mode only the n-th fails and the fault is then spent; in
// KVZHOST_FAIL_FROM_ON mode the n-th and every later one fail until the
// faults are cleared.
#include <cstdlib>
#include <mutex>

#include "kvzmodel_host.h"
#include "platform/host/host_state.h"
#include "platform/platform.h"

namespace kvz {
namespace {

enum class Fault { kNone, kOnce, kFromOn };

struct Heap {
    std::mutex mutex;
    KVZHostHeapStats stats{};
    Fault fault = Fault::kNone;
    uint32_t failAt = 0;      // the request number, counted since arming, that fails first
    uint32_t sinceArmed = 0;  // requests since the fault was armed
};

Heap& TheHeap() {
    static Heap heap;
    return heap;
}

// Counts one request and says whether an armed fault makes it fail.  The
// caller holds the mutex.
bool CountRequestAndFault(Heap& heap) {
    ++heap.stats.allocations;
    if (heap.fault == Fault::kNone) return false;
    ++heap.sinceArmed;
    if (heap.sinceArmed < heap.failAt) return false;
    if (heap.fault == Fault::kOnce) heap.fault = Fault::kNone;
    return true;
}

}  // namespace

void* PlatformAlloc(uint32_t size) {
    Heap& heap = TheHeap();
    std::lock_guard lock(heap.mutex);
    // A block of 0 bytes is still a distinct, valid block.
    void* block = CountRequestAndFault(heap) ? nullptr : std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) {
        ++heap.stats.failures;
        return nullptr;
    }
    ++heap.stats.liveBlocks;
    return block;
}

void PlatformFree(void* block) {
    if (block == nullptr) return;
    Heap& heap = TheHeap();
    std::lock_guard lock(heap.mutex);
    --heap.stats.liveBlocks;
    std::free(block);
}

void host::ResetHeap() {
    Heap& heap = TheHeap();
    std::lock_guard lock(heap.mutex);
    heap.fault = Fault::kNone;
    heap.stats.allocations = 0;
    heap.stats.failures = 0;
}

}  // namespace kvz

extern "C" {

KVZHostHeapStats KVZHost_GetHeapStats(void) {
    kvz::Heap& heap = kvz::TheHeap();
    std::lock_guard lock(heap.mutex);
    return heap.stats;
}

void KVZHost_FailAllocation(uint32_t n, int32_t mode) {
    kvz::Heap& heap = kvz::TheHeap();
    std::lock_guard lock(heap.mutex);
    // n of 0 or an unknown mode arms nothing (and clears an earlier fault).
    heap.fault = kvz::Fault::kNone;
    if (n == 0) return;
    if (mode == KVZHOST_FAIL_ONCE) heap.fault = kvz::Fault::kOnce;
    if (mode == KVZHOST_FAIL_FROM_ON) heap.fault = kvz::Fault::kFromOn;
    heap.failAt = n;
    heap.sinceArmed = 0;
}

void KVZHost_ClearAllocationFaults(void) {
    kvz::Heap& heap = kvz::TheHeap();
    std::lock_guard lock(heap.mutex);
    heap.fault = kvz::Fault::kNone;
}

void KVZHost_ResetHeapCounters(void) {
    kvz::Heap& heap = kvz::TheHeap();
    std::lock_guard lock(heap.mutex);
    heap.stats.allocations = 0;
    heap.stats.failures = 0;
}

}  // extern "C"
