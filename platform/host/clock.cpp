// SPDX-License-Identifier: MIT
// clock.cpp - the host emulation of the local clock: the real local time
// (localtime_r) unless a fixed time is set, and a count of readings.
#include <ctime>
#include <mutex>

#include "kvzmodel_host.h"
#include "platform/host/host_state.h"
#include "platform/platform.h"

namespace kvz {
namespace {

// The mutex guards every other field, and fixedTime counts only while fixed is true.
struct Clock {
    std::mutex mutex;
    bool fixed = false;
    LocalTime fixedTime{};
    uint32_t reads = 0;
};

// The static is built on the first call, and C++ makes that safe when several threads arrive at
// once.
Clock& TheClock() {
    static Clock clock;
    return clock;
}

LocalTime RealLocalTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 become 2024 and 3 (March).
    return LocalTime{
        static_cast<uint16_t>(local.tm_year + 1900), static_cast<uint16_t>(local.tm_mon + 1),
        static_cast<uint16_t>(local.tm_mday),        static_cast<uint16_t>(local.tm_hour),
        static_cast<uint16_t>(local.tm_min),         static_cast<uint16_t>(local.tm_sec)};
}

}  // namespace

void PlatformGetLocalTime(LocalTime* time) {
    Clock& clock = TheClock();
    {
        // Counting and choosing the source happen under one lock; the block ends it before the
        // real clock is read, which needs no shared state.
        std::lock_guard lock(clock.mutex);
        ++clock.reads;
        if (clock.fixed) {
            *time = clock.fixedTime;
            return;
        }
    }
    *time = RealLocalTime();
}

void host::ResetClock() {
    Clock& clock = TheClock();
    std::lock_guard lock(clock.mutex);
    // fixedTime keeps its old value, which no reading sees until KVZHost_SetFixedTime overwrites
    // it.
    clock.fixed = false;
    clock.reads = 0;
}

}  // namespace kvz

extern "C" {

void KVZHost_SetFixedTime(const KVZHostTime* time) {
    // A null time leaves the clock as it was, fixed or real.
    if (time == nullptr) return;
    kvz::Clock& clock = kvz::TheClock();
    std::lock_guard lock(clock.mutex);
    clock.fixed = true;
    clock.fixedTime =
        kvz::LocalTime{time->year, time->month, time->day, time->hour, time->minute, time->second};
}

void KVZHost_UseRealTime(void) {
    kvz::Clock& clock = kvz::TheClock();
    std::lock_guard lock(clock.mutex);
    // Unlike host::ResetClock, this keeps the count of readings.
    clock.fixed = false;
}

uint32_t KVZHost_GetClockReads(void) {
    kvz::Clock& clock = kvz::TheClock();
    std::lock_guard lock(clock.mutex);
    return clock.reads;
}

}  // extern "C"
