// SPDX-License-Identifier: MIT
// host_state.h - what the host emulation's parts share among themselves: the
// resets of state that no public control reaches on its own (the clock and
// locale counters), gathered by KVZHost_ResetAll.
#ifndef KVZ_PLATFORM_HOST_HOST_STATE_H
#define KVZ_PLATFORM_HOST_HOST_STATE_H

namespace kvz::host {

// The clock follows the real one again and its reading counter is 0.
void ResetClock();
// The locale follows the environment again and its query counter is 0.
void ResetLocale();
// No allocation faults armed; request and failure counters 0 (live blocks
// are kept: they belong to whoever holds them).
void ResetHeap();

}  // namespace kvz::host

#endif  // KVZ_PLATFORM_HOST_HOST_STATE_H
