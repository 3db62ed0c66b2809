// run_statistics.cpp: run statistics samples (see run_statistics.h).
#include "framework/tasks/accounting/run_statistics.h"

#include "framework/tasks/time/duration.h"
#include "framework/tasks/time/filetime.h"

#include <windows.h>

namespace zel::tasklib {

// Samples the calling thread's clocks and adds the difference of two samples to running totals.
// Both samples of a run must come from the same thread, since the thread times belong to the
// caller.
statistics_sample take_statistics_sample() noexcept {
    statistics_sample sample;
    sample.steady_ns = steady_now_ns();
    FILETIME creation{}, exit{}, kernel{}, user{};
    if (GetThreadTimes(GetCurrentThread(), &creation, &exit, &kernel, &user)) {
        sample.kernel_time = detail::to_int64(kernel);
        sample.user_time = detail::to_int64(user);
    }
    return sample;
}

// Kernel times of 300 and 450 add 150. No lock is taken, so callers sharing one statistics object
// must serialise their calls.
void add_run(run_statistics& statistics, const statistics_sample& start, const statistics_sample& end) noexcept {
    ++statistics.run_count;
    statistics.kernel_time += end.kernel_time - start.kernel_time;
    statistics.user_time += end.user_time - start.user_time;
    statistics.elapsed_ns += end.steady_ns - start.steady_ns;
}

} // namespace zel::tasklib
