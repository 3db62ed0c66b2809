// unbiased_clock.cpp: the unbiased clock and its time arithmetic (see unbiased_clock.h).
#include "framework/tasks/time/unbiased_clock.h"

#include "framework/core/modules/optional_export.h"

#include <atomic>

namespace zel::tasklib {

namespace {

// Gives the time from the first source that answers: a test source if set, then the system export,
// then the steady clock. Time arithmetic is separate and goes through one saturating helper, which
// both public additions call with their own unit size.
std::atomic<detail::clock_source> test_source{nullptr};

// The looked-up export, published with atomic exchanges; racing first calls look it up twice
// with the same result.
std::atomic<detail::query_unbiased_fn> query_function{nullptr};
std::atomic<bool> query_looked_up{false};

detail::query_unbiased_fn query_unbiased() noexcept {
    if (!query_looked_up.load(std::memory_order_acquire)) {
        query_function.exchange(reinterpret_cast<detail::query_unbiased_fn>(
            win::find_export(L"Kernel32.dll", "QueryUnbiasedInterruptTime")));
        // Set after the pointer, so a thread that reads true also sees the lookup's result; a null
        // pointer then means the export is missing.
        query_looked_up.exchange(true);
    }
    return query_function.load(std::memory_order_acquire);
}

unbiased_clock::time_point saturating_add(unbiased_clock::time_point time, int64_t count, int64_t units) noexcept {
    // Tested first because a negative count would otherwise turn never into an ordinary time
    // point.
    if (time == unbiased_clock::never) {
        return unbiased_clock::never;
    }
    int64_t offset = 0;
    int64_t result = 0;
    // Either step may overflow: 10^18 microseconds times 10 already exceeds the range of about
    // 9.22 * 10^18. Both callers pass positive units, so the sign of count tells which end to
    // return.
    if (__builtin_mul_overflow(count, units, &offset) || __builtin_add_overflow(time, offset, &result)) {
        return count < 0 ? std::numeric_limits<int64_t>::min() : unbiased_clock::never;
    }
    return result;
}

} // namespace

unbiased_clock::time_point unbiased_clock::now() noexcept {
    if (const detail::clock_source source = test_source.load(std::memory_order_acquire)) {
        return source();
    }
    return detail::clock_now_from(query_unbiased());
}

unbiased_clock::time_point time_point_add(unbiased_clock::time_point time, duration span) noexcept {
    if (span.infinite) {
        return unbiased_clock::never;
    }
    return saturating_add(time, span.microseconds, 10);
}

unbiased_clock::time_point time_point_add_minutes(unbiased_clock::time_point time, int32_t minutes) noexcept {
    // Two minutes add 1,200,000,000 units. Even the largest int32_t count fits after the
    // multiplication, so only the addition can saturate here.
    return saturating_add(time, minutes, 600000000);
}

namespace detail {

int64_t steady_clock_now() noexcept {
    return steady_now_ns() / 100;
}

int64_t clock_now_from(query_unbiased_fn query) noexcept {
    ULONGLONG value = 0;
    if (query != nullptr && query(&value)) {
        return static_cast<int64_t>(value);
    }
    return steady_clock_now();
}

clock_source set_clock_source_for_test(clock_source source) noexcept {
    return test_source.exchange(source);
}

} // namespace detail

} // namespace zel::tasklib
