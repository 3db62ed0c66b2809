// task_ended_state.h: the ended state of a task.
//
// A manual-reset event that mark_ended sets once the task has run and its runner let it go,
// plus the runner: the thread that took the task (a pool worker). A waiter also wakes when the
// runner thread dies, and a wait from the runner thread itself never blocks (it answers
// whether the task has ended). Waits that really block create one event each, through which
// set_runner makes them look again with the new runner. Broken states (event set without the
// ended flag, a failing wait) are reported once per process as anomalies and answer "ended",
// so no waiter hangs.
//
//   auto ended = zel::tasklib::detail::make_task_ended_state();
//   ended->set_runner(GetCurrentThreadId(), worker_handle);
//   ended->mark_ended();
#pragma once
#include "framework/core/lifetime/critical_section.h"
#include "framework/tasks/task/ended_state.h"

#include <atomic>
#include <memory>
#include <vector>

namespace zel::tasklib::detail {

class task_ended_state final : public ended_state_ifc {
public:
    // Throws zel::exceptions::error when the event cannot be created.
    task_ended_state();

    void mark_ended() noexcept override;
    bool wait(duration span) override;
    bool is_ended() override;
    bool runner_died() override;
    void set_runner(DWORD thread_id, win::shared_handle thread) override;
    win::shared_handle runner_thread() override;

private:
    class waiter_registration;

    bool caller_is_runner();

    std::atomic<int32_t> ended_{0};
    win::shared_handle ended_event_;
    threading::critical_section lock_;
    DWORD runner_id_ = 0;
    win::shared_handle runner_;
    std::vector<win::shared_handle> waiter_events_;
};

std::shared_ptr<ended_state_ifc> make_task_ended_state();

} // namespace zel::tasklib::detail
