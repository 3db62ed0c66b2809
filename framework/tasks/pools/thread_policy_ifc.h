// thread_policy_ifc.h: the thread policy of a task processor.
//
// A policy is a stateless object that tells a processor how many workers it may run, how long
// an idle worker waits before it retires, which priority a worker takes around each task, and
// how long queued work may wait before the health check calls it stuck. The processor asks it
// at every decision; the three pools of the process each have their own (thread_policies.h).
//
//   auto policy = std::make_shared<zel::tasklib::detail::low_priority_thread_policy>();
//   if (policy->may_add_worker(workers)) start_one_more();
#pragma once
#include "framework/core/modules/interface_versions.h"
#include "framework/tasks/time/duration.h"

#include <cstdint>
#include <string>

namespace zel::tasklib {

class task_processor_ifc;
class thread;

class task_processor_thread_policy_ifc : public mi::versioned_interface<InterfaceBase, 8> {
public:
    // 0: no limit.
    virtual uint32_t get_max_threads() const = 0;
    // Idle workers that stay even after their idle time.
    virtual uint32_t get_keep_idle_threads() const = 0;
    virtual duration get_idle_time() const = 0;
    // How long an idle worker sleeps, given how long it has been idle so far.
    virtual duration get_idle_wait(duration idle_so_far) const = 0;
    virtual void on_task_taken(task_processor_ifc& processor, thread& worker) = 0;
    // Whether an idle worker ends; idle_workers counts the asking worker too.
    virtual bool should_retire(task_processor_ifc& processor, thread& worker, duration idle_so_far,
                               uint32_t workers, uint32_t idle_workers) const = 0;
    // Whether a processor with `workers` workers may start one more.
    virtual bool may_add_worker(uint32_t workers) const = 0;
    // Values for SetThreadPriority (priorities or background-mode switches).
    virtual int32_t get_start_priority() const = 0;
    virtual int32_t get_priority_before_task() const = 0;
    virtual int32_t get_priority_after_task() const = 0;
    // How long the front task may wait while every worker is busy.
    virtual duration get_queue_wait_limit() const = 0;
    // The stuck-work reports of the health check; true lets the check add a worker.
    virtual bool report_task_not_processed(const std::string& processor_name) = 0;
    // How long the processor may go without taking a task while tasks wait.
    virtual duration get_stall_limit() const = 0;
    virtual bool report_all_busy(const std::string& processor_name) = 0;
};

} // namespace zel::tasklib
