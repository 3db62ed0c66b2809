// thread_policies.h: thread policies made from a table of values, and the three of the pools.
//
// valued_thread_policy answers every policy question from one thread_policy_values record and
// the rules shared by all policies:
//   idle wait      without limit when the idle time is; else the full idle time while the
//                  worker has been idle no longer than that, and without limit afterwards
//   retire         never while fewer idle workers than "keep" exist (the asking one counted);
//                  else once the worker has been idle for the idle time (never when that is
//                  without limit)
//   add worker     while the count is below the maximum (0: no maximum)
// The stuck-work reports are raised once per process and always allow the extra worker.
//
// The pools of the process use the three fixed policies below; tests and other processors
// build their own from values.
//
//   auto policy = std::make_shared<zel::tasklib::detail::std_priority_thread_policy>();
//   auto quick = std::make_shared<zel::tasklib::valued_thread_policy>(values);
#pragma once
#include "framework/tasks/pools/thread_policy_ifc.h"

namespace zel::tasklib {

struct thread_policy_values {
    uint32_t max_threads = 0;
    uint32_t keep_idle_threads = 0;
    duration idle_time = duration::unlimited();
    int32_t start_priority = 0;
    int32_t priority_before_task = 0;
    int32_t priority_after_task = 0;
    duration queue_wait_limit = duration::unlimited();
    duration stall_limit = duration::unlimited();
};

class valued_thread_policy : public task_processor_thread_policy_ifc {
public:
    explicit valued_thread_policy(const thread_policy_values& values) noexcept : values_(values) {}

    const thread_policy_values& values() const noexcept { return values_; }

    // task_processor_thread_policy_ifc
    uint32_t get_max_threads() const override { return values_.max_threads; }
    uint32_t get_keep_idle_threads() const override { return values_.keep_idle_threads; }
    duration get_idle_time() const override { return values_.idle_time; }
    duration get_idle_wait(duration idle_so_far) const override;
    void on_task_taken(task_processor_ifc& processor, thread& worker) override;
    bool should_retire(task_processor_ifc& processor, thread& worker, duration idle_so_far, uint32_t workers,
                       uint32_t idle_workers) const override;
    bool may_add_worker(uint32_t workers) const override;
    int32_t get_start_priority() const override { return values_.start_priority; }
    int32_t get_priority_before_task() const override { return values_.priority_before_task; }
    int32_t get_priority_after_task() const override { return values_.priority_after_task; }
    duration get_queue_wait_limit() const override { return values_.queue_wait_limit; }
    bool report_task_not_processed(const std::string& processor_name) override;
    duration get_stall_limit() const override { return values_.stall_limit; }
    bool report_all_busy(const std::string& processor_name) override;

private:
    const thread_policy_values values_;
};

namespace detail {

// "global_task_proc": up to 30 workers, 10 of them kept idle, normal priority.
class std_priority_thread_policy final : public valued_thread_policy {
public:
    std_priority_thread_policy() noexcept;
};

// "low_priority_task_proc": up to 20 workers, below normal priority while a task runs.
class low_priority_thread_policy final : public valued_thread_policy {
public:
    low_priority_thread_policy() noexcept;
};

// "background_task_proc": up to 20 workers in background processing mode while a task runs.
class background_priority_thread_policy final : public valued_thread_policy {
public:
    background_priority_thread_policy() noexcept;
};

} // namespace detail

} // namespace zel::tasklib
