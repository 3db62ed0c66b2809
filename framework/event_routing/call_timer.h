// call_timer.h: wall-clock and CPU seconds of a call, for monitor records.
//
// Wall time comes from the performance counter, CPU time from the thread's cycle count; a
// measure that is unavailable (QueryThreadCycleTime fails under Wine) is NaN.
//
//   zel::event_routing::impl::call_timer timer;
//   handler();
//   const zel::tasklib::cpu_seconds spent = timer.elapsed();
#pragma once
#include "framework/tasks/accounting/cpu_time.h"

#include <cstdint>
#include <limits>

namespace zel::event_routing::impl {

inline constexpr double not_measured = std::numeric_limits<double>::quiet_NaN();

class call_timer {
public:
    call_timer() noexcept;
    // Seconds since construction: {wall, CPU}.
    tasklib::cpu_seconds elapsed() const;

private:
    int64_t start_ticks_ = 0;
    uint64_t start_cycles_ = 0;
    bool cycles_known_ = false;
};

} // namespace zel::event_routing::impl
