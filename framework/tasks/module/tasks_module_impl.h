// tasks_module_impl.h: the implementation of the tasks module.
//
// Construction makes the three pools, the scheduler, brings the performance-logger storage up
// first (so that it goes after this module at exit) and starts the "task checker". The
// destructor cancels the checker and waits for it within the close budget (30 s), then closes:
// the scheduler is stopped, then each pool is stopped and joined within the close budget; a
// checker or pool still busy then is reported as an anomaly and the close goes on, so one call
// that cannot be cancelled does not hold up the exit. A checker left behind holds only its own
// state and weak references to the pool and scheduler it checks. Tests build their own module
// with short timings.
//
//   zel::tasklib::detail::tasks_module_settings quick;
//   quick.close_budget = zel::tasklib::duration::from_milliseconds(300);
//   auto module = std::make_shared<zel::tasklib::detail::tasks_module_impl>(quick);
#pragma once
#include "framework/tasks/module/task_checker.h"
#include "framework/tasks/pools/task_processor.h"
#include "framework/tasks/scheduler/task_scheduler.h"
#include "framework/tasks/module/tasks_module.h"
#include "framework/tasks/threads/thread.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace zel::tasklib::detail {

inline constexpr uint32_t tasks_module_priority = 201004;

struct tasks_module_settings {
    checker_timing checker;
    checker_sources sources;
    // How long close waits for each pool's workers.
    duration close_budget = duration::from_seconds(30);
};

// Test seam: the close budget of modules made with the default settings (the process's own
// module); returns the previous one.
duration set_tasks_module_close_budget_for_test(duration budget) noexcept;

// The completion callback of the waits the module registers (a system pool thread calls it):
// asks the context for its task and marks the task's ended state. Nothing is thrown out of it.
VOID CALLBACK on_wait_completed(PVOID context, BOOLEAN timer_or_wait_fired) noexcept;

class tasks_module_impl final : public tasks_core_module {
public:
    tasks_module_impl();
    explicit tasks_module_impl(const tasks_module_settings& settings);
    ~tasks_module_impl() override;

    // tasks_core_module
    std::shared_ptr<ended_state_ifc> new_ended_state() override;
    std::shared_ptr<task_processor_ifc> global_processor() override;
    std::shared_ptr<task_processor_ifc> low_priority_processor() override;
    std::shared_ptr<task_processor_ifc> background_processor() override;
    std::shared_ptr<task_processor_ifc> create_processor(std::shared_ptr<task_processor_thread_policy_ifc> policy,
                                                         const std::string& name) override;
    std::shared_ptr<task_scheduler_ifc> scheduler() override;
    std::shared_ptr<task_scheduler_ifc> create_scheduler() override;
    HANDLE register_wait_for_single_object(HANDLE object, wait_for_object_callback_ifc* context, duration timeout,
                                           ULONG flags) override;

    // Stops the scheduler, then the pools; the getters refuse from now on.
    void close();

    // Rounds of the checker so far, and those that ran the checks (for tests).
    uint32_t checker_rounds() const noexcept { return checker_state_->rounds.load(); }
    uint32_t checker_checks() const noexcept { return checker_state_->checks.load(); }

private:
    // What the checker thread uses; shared with it, so that a checker that outlives the module
    // (stuck beyond the close budget) touches nothing that is gone.
    struct checker_state {
        checker_timing timing;
        checker_sources sources;
        std::weak_ptr<task_processor> processor;
        std::weak_ptr<task_scheduler> scheduler;
        std::atomic<uint32_t> rounds{0};
        std::atomic<uint32_t> checks{0};
    };

    static void run_task_checker(checker_state& state);
    void stop_processor(std::shared_ptr<task_processor>& processor);
    void throw_if_closed() const;

    const tasks_module_settings settings_;
    std::atomic<bool> closed_{false};
    std::shared_ptr<task_processor> global_;
    std::shared_ptr<task_processor> low_priority_;
    std::shared_ptr<task_processor> background_;
    std::shared_ptr<task_scheduler> scheduler_;
    std::shared_ptr<checker_state> checker_state_;
    std::shared_ptr<thread> checker_;
};

} // namespace zel::tasklib::detail
