// duration.cpp: the remaining time of a wait (see duration.h).
#include "framework/tasks/time/duration.h"

#include <chrono>

namespace zel::tasklib {

int64_t steady_now_ns() noexcept {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

duration remaining_time_at(duration span, int64_t start_ns, int64_t now_ns) noexcept {
    if (span.infinite) {
        return span;
    }
    int64_t length_ns = 0;
    int64_t deadline_ns = 0;
    if (__builtin_mul_overflow(span.microseconds, int64_t{1000}, &length_ns) ||
        __builtin_add_overflow(start_ns, length_ns, &deadline_ns)) {
        // A deadline beyond the clock's range: only a negative span can end before now.
        return span.microseconds < 0 ? duration::from_microseconds(0) : duration::from_microseconds(span.microseconds);
    }
    if (deadline_ns <= now_ns) {
        return duration::from_microseconds(0);
    }
    return duration::from_microseconds((deadline_ns - now_ns) / 1000);
}

duration remaining_time(duration span, int64_t start_ns) noexcept {
    return remaining_time_at(span, start_ns, steady_now_ns());
}

} // namespace zel::tasklib
