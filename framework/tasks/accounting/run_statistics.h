// run_statistics.h: how often a runnable ran and what its runs cost.
//
// Every run adds one to the count and the differences of two samples taken on the running
// thread around the body: kernel and user time of the thread (GetThreadTimes, 100 ns units)
// and elapsed steady-clock time (nanoseconds). A body that throws still adds its run.
//
//   const auto start = zel::tasklib::take_statistics_sample();
//   body();
//   zel::tasklib::add_run(stats, start, zel::tasklib::take_statistics_sample());
#pragma once
#include <cstdint>

namespace zel::tasklib {

struct run_statistics {
    int32_t run_count = 0;
    int64_t kernel_time = 0;  // 100 ns units
    int64_t user_time = 0;    // 100 ns units
    int64_t elapsed_ns = 0;   // steady clock
};
static_assert(sizeof(run_statistics) == 32);

struct statistics_sample {
    int64_t steady_ns = 0;
    int64_t kernel_time = 0;
    int64_t user_time = 0;
};

// A sample of the calling thread (times stay 0 when GetThreadTimes fails).
statistics_sample take_statistics_sample() noexcept;

void add_run(run_statistics& statistics, const statistics_sample& start, const statistics_sample& end) noexcept;

} // namespace zel::tasklib
