// SPDX-License-Identifier: MIT
// reset.cpp - KVZHost_ResetAll: the host emulation back to its starting state.
#include "kvzmodel_host.h"
#include "platform/host/host_state.h"

extern "C" void KVZHost_ResetAll(void) {
    KVZHost_ResetSpooler();
    kvz::host::ResetClock();
    kvz::host::ResetLocale();
    kvz::host::ResetHeap();
}
