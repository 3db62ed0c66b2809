// thread_sample.h: CPU samples of a thread for the performance record of a run.
//
// A sample opens the thread by id and reads its cycle count (QueryThreadCycleTime) and its
// times (GetThreadTimes); each part has its own valid flag, and a thread that cannot be
// opened gives a sample with nothing valid. The counters part is for per-thread counters that
// no sampler of this program fills, so it is never valid. thread_sample_begin and
// thread_sample_end (or thread_sample_release, when no end sample is wanted) count the users
// of a thread's entry in a process-wide table.
//
//   const auto start = zel::tasklib::thread_sample_begin(GetCurrentThreadId());
//   ...
//   zel::tasklib::thread_sample_release(GetCurrentThreadId());
#pragma once
#include <cstdint>
#include <limits>

#include <windows.h>

namespace zel::tasklib {

struct thread_sample {
    bool cycles_valid = false;
    uint64_t cycles = 0;

    bool times_valid = false;
    int64_t creation_time = std::numeric_limits<int64_t>::min();  // 100 ns units since 1970
    int64_t exit_time = std::numeric_limits<int64_t>::min();
    int64_t kernel_time = 0;  // 100 ns units
    int64_t user_time = 0;

    bool counters_valid = false;
    int64_t counters[4] = {};
};

thread_sample sample_thread(DWORD thread_id) noexcept;

thread_sample thread_sample_begin(DWORD thread_id);
thread_sample thread_sample_end(DWORD thread_id);
void thread_sample_release(DWORD thread_id) noexcept;

// The calling thread's cycle count, or nothing where QueryThreadCycleTime fails (Wine).
bool current_thread_cycles(uint64_t& cycles) noexcept;

namespace detail {

// Users of the thread's entry in the table (0: no entry).
int32_t thread_sample_users(DWORD thread_id);

} // namespace detail

} // namespace zel::tasklib
