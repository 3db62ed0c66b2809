// duration.h: zel::tasklib::duration, the time span of every task-library interface.
//
// A span is either without limit or a signed count of microseconds (zero or less: no time at
// all). Every wait, sleep and wait registration of the task library turns a span into Windows
// milliseconds through to_wait_milliseconds, the one conversion rule: without limit gives
// INFINITE, zero or less gives 0, anything else the whole milliseconds (truncated, never
// rounded up), at most 0xFFFFFFFE, so that no finite span becomes INFINITE or wraps to a short
// wait.
//
//   const zel::tasklib::duration limit = zel::tasklib::duration::from_seconds(30);
//   WaitForSingleObject(event, zel::tasklib::to_wait_milliseconds(limit));
//   const auto start = zel::tasklib::steady_now_ns();
//   ... zel::tasklib::remaining_time(limit, start) ...   // what is left of the 30 s
#pragma once
#include <cstdint>
#include <limits>

#include <windows.h>

namespace zel::tasklib {

struct duration {
    bool infinite = false;
    int64_t microseconds = 0;

    static constexpr duration unlimited() noexcept { return {true, 0}; }
    static constexpr duration from_microseconds(int64_t count) noexcept { return {false, count}; }
    static constexpr duration from_milliseconds(int64_t count) noexcept { return {false, saturating_scale(count, 1000)}; }
    static constexpr duration from_seconds(int64_t count) noexcept { return {false, saturating_scale(count, 1000000)}; }

    // A finite span of no time (zero or negative).
    constexpr bool is_none() const noexcept { return !infinite && microseconds <= 0; }

    constexpr bool operator==(const duration& other) const noexcept {
        return infinite == other.infinite && (infinite || microseconds == other.microseconds);
    }

private:
    static constexpr int64_t saturating_scale(int64_t count, int64_t factor) noexcept {
        int64_t result = 0;
        if (__builtin_mul_overflow(count, factor, &result)) {
            return count < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
        }
        return result;
    }
};

// The longest finite wait: one below INFINITE.
inline constexpr DWORD longest_finite_wait_ms = 0xFFFFFFFE;

constexpr DWORD to_wait_milliseconds(duration span) noexcept {
    if (span.infinite) {
        return INFINITE;
    }
    if (span.microseconds <= 0) {
        return 0;
    }
    const int64_t milliseconds = span.microseconds / 1000;
    return milliseconds >= longest_finite_wait_ms ? longest_finite_wait_ms : static_cast<DWORD>(milliseconds);
}

// The shorter of two spans (a span without limit is longer than any finite one).
constexpr duration shorter(duration a, duration b) noexcept {
    if (a.infinite) {
        return b;
    }
    if (b.infinite) {
        return a;
    }
    return a.microseconds <= b.microseconds ? a : b;
}

// The steady clock (QueryPerformanceCounter based) in nanoseconds.
int64_t steady_now_ns() noexcept;

// What is left of `span` started at `start_ns` (steady clock) when the clock shows `now_ns`:
// without limit stays without limit; otherwise the whole microseconds up to the deadline, or
// zero once it has passed (never negative).
duration remaining_time_at(duration span, int64_t start_ns, int64_t now_ns) noexcept;

// remaining_time_at with the steady clock's present.
duration remaining_time(duration span, int64_t start_ns) noexcept;

} // namespace zel::tasklib
