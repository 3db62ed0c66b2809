// cpu_idle_share.cpp: the process-wide idle share of processor time (see cpu_idle_share.h).
#include "framework/tasks/accounting/cpu_idle_share.h"

#include <atomic>
#include <mutex>

#include <windows.h>

namespace zel::tasklib {

namespace {

// A slim lock needs no destruction, so checks that run late in the exit still find it.
class sample_lock {
public:
    void lock() noexcept { AcquireSRWLockExclusive(&lock_); }
    void unlock() noexcept { ReleaseSRWLockExclusive(&lock_); }

private:
    SRWLOCK lock_ = SRWLOCK_INIT;
};

constinit sample_lock state_lock;
constinit cpu_idle_state state;

uint64_t to_units(const FILETIME& time) noexcept {
    return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

bool read_system_times(uint64_t& user, uint64_t& kernel, uint64_t& idle) {
    FILETIME idle_time{}, kernel_time{}, user_time{};
    if (!GetSystemTimes(&idle_time, &kernel_time, &user_time)) {
        return false;
    }
    user = to_units(user_time);
    kernel = to_units(kernel_time);
    idle = to_units(idle_time);
    return true;
}

std::atomic<detail::system_times_source> test_source{nullptr};

bool take_sample(unbiased_clock::time_point time, cpu_times_sample& sample) {
    const detail::system_times_source source = test_source.load();
    sample.time = time;
    return (source != nullptr ? source : &read_system_times)(sample.user, sample.kernel, sample.idle);
}

// The program's start is the beginning of the first interval.
[[maybe_unused]] const bool started = [] {
    detail::restart_cpu_idle_share(unbiased_clock::now());
    return true;
}();

} // namespace

void update_cpu_idle_share(const cpu_times_sample& sample) {
    const std::lock_guard guard(state_lock);
    if (sample.time < state.next_sample_time) {
        return;  // a concurrent check came first
    }
    const cpu_times_sample difference{sample.time - state.previous.time, sample.user - state.previous.user,
                                      sample.kernel - state.previous.kernel, sample.idle - state.previous.idle};
    const uint64_t busy_and_idle = difference.kernel + difference.user;
    state.idle_share = busy_and_idle == 0 ? 0.0
                                          : static_cast<double>(difference.idle) / static_cast<double>(busy_and_idle);
    state.last_difference = difference;
    state.previous = sample;
    state.next_sample_time = time_point_add(sample.time, cpu_sample_interval);
}

double sampled_cpu_idle_share(unbiased_clock::time_point now) {
    std::unique_lock guard(state_lock);
    if (now >= state.next_sample_time) {
        // Sampled outside the lock; two checks may sample at once and the later one is ignored.
        guard.unlock();
        cpu_times_sample sample;
        if (take_sample(unbiased_clock::now(), sample)) {
            update_cpu_idle_share(sample);
        }
        guard.lock();
    }
    return state.idle_share;
}

cpu_idle_state current_cpu_idle_state() {
    const std::lock_guard guard(state_lock);
    return state;
}

namespace detail {

system_times_source set_system_times_source_for_test(system_times_source source) noexcept {
    return test_source.exchange(source);
}

void restart_cpu_idle_share(unbiased_clock::time_point time) {
    cpu_times_sample first;
    take_sample(time, first);
    const std::lock_guard guard(state_lock);
    state = cpu_idle_state{time, first, cpu_times_sample{}, 0.0};
}

} // namespace detail

} // namespace zel::tasklib
