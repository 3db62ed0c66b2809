// task_checker.cpp: the decision and the inputs of the task checker.
#include "framework/tasks/module/task_checker.h"

#include <limits>

#include <powrprof.h>

namespace zel::tasklib {

namespace detail {

// Gathers the inputs of a checker round and decides from them whether the round checks or is
// skipped, and why. The time since the last wake is the tick count minus the wake time reported by
// the power API, both counted from system start. If either reading is unavailable, the value
// becomes nullopt and decide_checker_round skips the round.
bool checker_sources::default_debugger_present() {
    return IsDebuggerPresent() != FALSE;
}

std::optional<duration> checker_sources::default_time_since_wake() {
    duration since_wake;
    if (!unbiased_time_since_wake(since_wake)) {
        return std::nullopt;
    }
    return since_wake;
}

checker_round decide_checker_round(const checker_inputs& inputs, const checker_timing& timing) noexcept {
    // The tests run in a fixed order and the first match names the reason, so a debugger hides all
    // later ones.
    if (inputs.debugger_present) {
        return checker_round::skip_debugger;
    }
    if (inputs.now < time_point_add(inputs.start, timing.start_delay)) {
        return checker_round::skip_start_delay;
    }
    if (!inputs.since_wake) {
        return checker_round::skip_wake_unknown;
    }
    // With a period of 60 s, 59 s since the wake skips and exactly 60 s checks. An infinite period
    // skips after any finite time, while an infinite time since the wake always passes.
    const bool within_period = timing.period.infinite || inputs.since_wake->microseconds < timing.period.microseconds;
    if (!inputs.since_wake->infinite && within_period) {
        return checker_round::skip_recent_wake;
    }
    return checker_round::check;
}

duration time_since_wake_from(uint64_t tick_count_ms, uint64_t wake_interrupt_time) noexcept {
    constexpr uint64_t largest_ms = static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) / 1000;
    // Capping the milliseconds first keeps the multiplication by 1000 within int64_t.
    const int64_t now_us = static_cast<int64_t>(tick_count_ms > largest_ms ? largest_ms : tick_count_ms) * 1000;
    // The wake time is in 100 ns units, so ten make a microsecond: 5000 ms of ticks and a wake at
    // 20,000,000 units give 5,000,000 - 2,000,000 us, or 3 s.
    const int64_t wake_us = static_cast<int64_t>(wake_interrupt_time / 10);
    return duration::from_microseconds(now_us - wake_us);
}

LONG read_last_wake_time(uint64_t& wake_interrupt_time) noexcept {
    ULONGLONG value = 0;
    const LONG status = CallNtPowerInformation(LastWakeTime, nullptr, 0, &value, sizeof(value));
    // The output is written only on status 0; on failure the caller's value stays as it was.
    if (status == 0) {
        wake_interrupt_time = value;
    }
    return status;
}

} // namespace detail

bool unbiased_time_since_wake(duration& since_wake) {
    const HMODULE kernel = GetModuleHandleW(L"Kernel32.dll");
    const auto tick_count = kernel != nullptr
                                ? reinterpret_cast<ULONGLONG(WINAPI*)()>(GetProcAddress(kernel, "GetTickCount64"))
                                : nullptr;
    if (tick_count == nullptr) {
        return false;
    }
    const uint64_t now_ms = tick_count();
    uint64_t wake = 0;
    if (detail::read_last_wake_time(wake) != 0) {
        return false;
    }
    since_wake = detail::time_since_wake_from(now_ms, wake);
    return true;
}

} // namespace zel::tasklib
