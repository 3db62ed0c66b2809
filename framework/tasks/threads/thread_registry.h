// thread_registry.h: the process's framework threads, and their join at exit.
//
// Every started framework thread is listed by its id until its procedure has ended. Pools find
// their idle workers here by id; the join-all cancels every listed thread and waits for them.
// At exit (priority 201002) the join-all runs with a budget of 30 s: threads still running
// then (a task stuck in a call it cannot cancel) are reported as the anomaly "Framework threads
// did not end at exit." and the exit goes on without them. The registry is built on first use
// and never destroyed, since those threads still leave it when they end.
//
//   if (auto worker = zel::tasklib::the_thread_registry().find(id)) worker->wake();
//   zel::tasklib::the_thread_registry().join_all(zel::tasklib::duration::from_seconds(5));
#pragma once
#include "framework/core/lifetime/critical_section.h"
#include "framework/tasks/time/duration.h"
#include "framework/tasks/task/ended_state.h"

#include <memory>
#include <unordered_map>
#include <vector>

#include <windows.h>

namespace zel::tasklib {

class thread;

inline constexpr uint32_t join_all_priority = 201002;

class thread_registry {
public:
    struct entry {
        DWORD thread_id;
        std::weak_ptr<thread> thread;
        std::shared_ptr<ended_state_ifc> ended;
    };

    // Lists the thread unless it has ended already; true when listed.
    bool add(DWORD thread_id, const std::shared_ptr<thread>& started, const std::shared_ptr<ended_state_ifc>& ended);
    // The end of a thread's procedure: unlisted and marked ended in one step.
    void remove_and_mark_ended(DWORD thread_id, ended_state_ifc& ended) noexcept;
    std::shared_ptr<thread> find(DWORD thread_id);
    std::vector<entry> snapshot();

    // Cancels every listed thread and waits until all but the caller have ended: true then,
    // false when the budget ran out first.
    bool join_all(duration budget);

private:
    // The next thread to wait for (not the caller, not ended; begun ones first), or none.
    std::shared_ptr<ended_state_ifc> choose_waited();

    threading::critical_section lock_;
    std::unordered_map<DWORD, entry> threads_;
};

thread_registry& the_thread_registry();

namespace detail {

// Test seam: the budget of the join-all at exit (30 s); returns the previous one.
duration set_exit_join_budget_for_test(duration budget) noexcept;

} // namespace detail

} // namespace zel::tasklib
