// call_timer.cpp: call timing (see call_timer.h).
#include "framework/event_routing/call_timer.h"

#include <windows.h>

namespace zel::event_routing::impl {

namespace {

// Leaves the caller's value untouched on failure, so the result must be checked before the count
// is used.
bool thread_cycles(uint64_t& cycles) noexcept {
    ULONG64 value = 0;
    if (!QueryThreadCycleTime(GetCurrentThread(), &value)) {
        return false;
    }
    cycles = value;
    return true;
}

int64_t counter_now() noexcept {
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

} // namespace

call_timer::call_timer() noexcept : start_ticks_(counter_now()) {
    cycles_known_ = thread_cycles(start_cycles_);
}

// CPU time needs both cycle readings, the one at construction and the one here, on the same
// thread; if either failed, the computed figure is replaced by NaN while the wall time stays
// valid.
tasklib::cpu_seconds call_timer::elapsed() const {
    uint64_t cycles = 0;
    const bool cycles_known = cycles_known_ && thread_cycles(cycles);
    tasklib::cpu_seconds spent = tasklib::cpu_time_to_seconds(counter_now() - start_ticks_, cycles - start_cycles_);
    if (!cycles_known) {
        spent.cpu = not_measured;
    }
    return spent;
}

} // namespace zel::event_routing::impl
