// task_checker.h: the watchdog of the tasks module, which asks the global pool and the
// scheduler to look for stuck work.
//
// Every period (180 s) the "task checker" thread decides whether to run the checks. It stays
// quiet while a debugger is attached, during the start delay (5 min) after it began, when the
// time since the last system wake cannot be read, and within one period after a wake (work
// that slept with the machine is not stuck). The decision is a pure function of those inputs;
// the timing and the readers are injectable, so tests take milliseconds.
//
// Where CallNtPowerInformation(LastWakeTime) is not implemented (Wine answers
// STATUS_NOT_IMPLEMENTED), the wake time cannot be read and every round is skipped.
//
//   zel::tasklib::duration since_wake;
//   if (zel::tasklib::unbiased_time_since_wake(since_wake)) { ... }
#pragma once
#include "framework/tasks/time/duration.h"
#include "framework/tasks/time/unbiased_clock.h"

#include <cstdint>
#include <optional>

#include <windows.h>

namespace zel::tasklib {

// The time since the last system wake (never without limit); false when it cannot be read.
bool unbiased_time_since_wake(duration& since_wake);

namespace detail {

struct checker_timing {
    duration period = duration::from_seconds(180);
    duration start_delay = duration::from_seconds(5 * 60);
};

// Readers of the outside world, replaceable in tests.
struct checker_sources {
    bool (*debugger_present)() = &default_debugger_present;
    // The time since the last wake, or nothing when it cannot be read.
    std::optional<duration> (*time_since_wake)() = &default_time_since_wake;

    static bool default_debugger_present();
    static std::optional<duration> default_time_since_wake();
};

struct checker_inputs {
    bool debugger_present = false;
    unbiased_clock::time_point now = 0;
    unbiased_clock::time_point start = 0;
    std::optional<duration> since_wake;
};

enum class checker_round {
    check,
    skip_debugger,
    skip_start_delay,
    skip_wake_unknown,
    skip_recent_wake,
};

checker_round decide_checker_round(const checker_inputs& inputs, const checker_timing& timing) noexcept;

// The time since the wake from the tick count (ms) and the wake's interrupt time (100 ns).
duration time_since_wake_from(uint64_t tick_count_ms, uint64_t wake_interrupt_time) noexcept;

// CallNtPowerInformation(LastWakeTime): its status, and the value when it is 0.
LONG read_last_wake_time(uint64_t& wake_interrupt_time) noexcept;

} // namespace detail

} // namespace zel::tasklib
