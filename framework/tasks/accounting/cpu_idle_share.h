// cpu_idle_share.h: the share of idle processor time, sampled at most every 30 s.
//
// The health checks of task processors stay quiet while the whole machine is busy. They judge
// that by the idle share of the last interval: idle time over kernel plus user time from
// GetSystemTimes (the kernel time includes the idle time). The process keeps one previous
// sample and the share of the interval since; a sample earlier than 30 s after the previous
// one is ignored, so concurrent checks that sample at the same moment update it once. The
// first sample is taken at program start, so the first interval spans the time since then.
//
//   const double idle = zel::tasklib::sampled_cpu_idle_share(zel::tasklib::unbiased_clock::now());
//   if (idle < 0.05) return;   // the machine is busy: not the processor's fault
#pragma once
#include "framework/tasks/time/unbiased_clock.h"

#include <cstdint>

namespace zel::tasklib {

struct cpu_times_sample {
    unbiased_clock::time_point time = 0;
    uint64_t user = 0;    // 100 ns units, all processors
    uint64_t kernel = 0;  // idle time included
    uint64_t idle = 0;
};

struct cpu_idle_state {
    unbiased_clock::time_point next_sample_time = 0;
    cpu_times_sample previous;
    cpu_times_sample last_difference;
    double idle_share = 0;
};

inline constexpr duration cpu_sample_interval = duration::from_seconds(30);

// Takes the sample into the process-wide state unless it is earlier than the next sample time.
void update_cpu_idle_share(const cpu_times_sample& sample);

// The idle share; first takes a new sample when `now` has reached the next sample time.
double sampled_cpu_idle_share(unbiased_clock::time_point now);

cpu_idle_state current_cpu_idle_state();

namespace detail {

// Reads the system's user, kernel and idle times; false when they cannot be read.
using system_times_source = bool (*)(uint64_t& user, uint64_t& kernel, uint64_t& idle);

// Test seam: the source of the samples (null: GetSystemTimes); returns the previous one.
system_times_source set_system_times_source_for_test(system_times_source source) noexcept;

// Starts over as at program start: the previous sample is one taken now, stamped `time`, the
// next sample is due at `time`, the differences and the share are 0.
void restart_cpu_idle_share(unbiased_clock::time_point time);

} // namespace detail

} // namespace zel::tasklib
