// pool_test_support.h: quick pools, gated task bodies, seams and counters for processor tests.
//
// quick_policy_values is the test policy: at most 2 workers, 30 ms idle time, short limits, so
// pools grow, idle and retire within milliseconds. observed_policy signals every idle wait of
// its workers (a worker has just gone idle). gate_state lets a task body report that it began
// and wait for the test to let it go; the waits of the body are plain (not cancellable) unless
// it sleeps through this_task. fake_clock, fake_system_times and priority_recorder install the
// seams of the unbiased clock, the GetSystemTimes sampler and the workers' SetThreadPriority
// while they live. count_own_handles counts this process's open handles by probing handle
// values (GetProcessHandleCount is a stub under Wine).
//
//   auto processor = make_quick_processor("quick");
//   auto gate = std::make_shared<gate_state>();
//   processor->submit(make_task("held", gated(gate)), false);
//   ASSERT_TRUE(gate->entered.wait(5000));
//   gate->open.set();
#pragma once
#include "framework/core/handles/handle.h"
#include "framework/core/tests/test_threads.h"
#include "framework/tasks/pools/task_processor.h"
#include "framework/tasks/pools/task_processor_thread.h"
#include "framework/tasks/pools/thread_policies.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <windows.h>

namespace zel::test_support {

tasklib::thread_policy_values quick_policy_values();

std::shared_ptr<tasklib::task_processor> make_quick_processor(const std::string& name,
                                                              const tasklib::thread_policy_values& values =
                                                                  quick_policy_values());

// A policy that counts its workers' idle waits on a semaphore.
class observed_policy final : public tasklib::valued_thread_policy {
public:
    explicit observed_policy(const tasklib::thread_policy_values& values);

    tasklib::duration get_idle_wait(tasklib::duration idle_so_far) const override;

    // Waits for the next idle wait of any worker (one per call), within the hang bound of native_ms.
    bool wait_for_idle(DWORD native_ms) const;

private:
    win::unique_handle idle_waits_;
};

struct gate_state {
    test_event entered;
    test_event open;
    std::atomic<DWORD> thread{0};
};

// A task body: notes its thread, reports that it began and waits for the gate (at most the hang
// bound of 10 s unless told otherwise).
inline auto gated(std::shared_ptr<gate_state> gate, DWORD hold_ms = 10000) {
    return [gate, hold_ms] {
        gate->thread = GetCurrentThreadId();
        gate->entered.set();
        gate->open.wait(hold_ms);
    };
}

// The calling thread's description as GetThreadDescription reports it ("<failed>" when it fails).
std::wstring read_thread_description();

// Waits until the listed threads have really exited; true when all did within the hang bound of
// native_ms each.
bool wait_for_thread_exits(const std::vector<DWORD>& thread_ids, DWORD native_ms);

int count_own_handles();

// Makes the unbiased clock read the value set here while it lives.
class fake_clock {
public:
    explicit fake_clock(tasklib::unbiased_clock::time_point start);
    ~fake_clock();
    fake_clock(const fake_clock&) = delete;
    fake_clock& operator=(const fake_clock&) = delete;

    void set(tasklib::unbiased_clock::time_point now) noexcept;
    void advance(tasklib::duration span) noexcept;
    tasklib::unbiased_clock::time_point now() const noexcept;
};

// Makes the health checks sample the times set here instead of GetSystemTimes.
class fake_system_times {
public:
    fake_system_times();
    ~fake_system_times();
    fake_system_times(const fake_system_times&) = delete;
    fake_system_times& operator=(const fake_system_times&) = delete;

    // Adds busy (user) and idle time; kernel time includes the idle time, as GetSystemTimes counts.
    void add(uint64_t busy, uint64_t idle) noexcept;
};

// Records the priorities workers set, and still sets them.
class priority_recorder {
public:
    struct call {
        DWORD thread;
        int priority;
        BOOL result;
        DWORD error;
    };

    priority_recorder();
    ~priority_recorder();
    priority_recorder(const priority_recorder&) = delete;
    priority_recorder& operator=(const priority_recorder&) = delete;

    std::vector<call> calls_of(DWORD thread) const;
};

} // namespace zel::test_support
