// scheduler_entries.h: what the task scheduler holds, one entry per scheduled task.
//
// An entry knows its task, its processor, when it is due (its scheduling parameters) and what
// to do when it fires. A run-once entry submits its task once. A repetitive entry starts a
// fresh run task each time it is due, never two at once (a period that passes while a run is
// going on is lost), calls the repetitive function in it, and completes the repetitive task
// that stands for the whole repetition when the entry's client data goes. Cancelling the
// scheduled task takes its entry out of the scheduler.
//
//   auto entry = std::make_shared<zel::tasklib::task_scheduler::SingleTaskParams>(
//       scheduler, processor, task, false, params);
//   scheduler->add_entry(entry);
#pragma once
#include "framework/core/lifetime/critical_section.h"
#include "framework/tasks/task/basic_task.h"
#include "framework/tasks/cancellation/cancellation_registration.h"
#include "framework/tasks/accounting/run_statistics.h"
#include "framework/tasks/scheduler/task_scheduler.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace zel::tasklib {

class task_scheduler::TaskParams {
public:
    virtual ~TaskParams() = default;
    TaskParams(const TaskParams&) = delete;
    TaskParams& operator=(const TaskParams&) = delete;

    virtual std::shared_ptr<task_ifc> get_task() = 0;
    virtual void fire(bool keep) = 0;
    virtual void cancel() = 0;
    virtual bool should_fire() = 0;
    virtual bool keep_after_fire(bool fired) = 0;
    virtual bool needs_periodic_wake() = 0;
    virtual duration time_until_due() = 0;
    // Names the scheduler thread as the runner of the task while it waits here, so that its
    // waiters notice that thread's death; nothing once the task has been handed on.
    virtual void point_runner_at(const thread& scheduler_thread) = 0;

    bool run_during_pause() const noexcept { return run_during_pause_ != 0; }

protected:
    // Throws zel::WrongIfcVersion for a processor of another interface version.
    TaskParams(std::weak_ptr<task_scheduler> scheduler, std::shared_ptr<task_processor_ifc> processor,
               bool run_during_pause);

    const int32_t run_during_pause_;
    const std::weak_ptr<task_scheduler> scheduler_;
    const std::shared_ptr<task_processor_ifc> processor_;
};

class task_scheduler::SingleTaskParams final : public TaskParams {
public:
    SingleTaskParams(std::weak_ptr<task_scheduler> scheduler, std::shared_ptr<task_processor_ifc> processor,
                     std::shared_ptr<task_ifc> task, bool run_during_pause,
                     std::shared_ptr<task_scheduling_params_base_ifc> params);
    ~SingleTaskParams() override;

    std::shared_ptr<task_ifc> get_task() override { return task_; }
    // Hands the task to its processor (at the back of its queue); keep is not used.
    void fire(bool keep) override;
    void cancel() override;
    bool should_fire() override { return true; }
    bool keep_after_fire(bool) override { return false; }
    bool needs_periodic_wake() override;
    duration time_until_due() override;
    void point_runner_at(const thread& scheduler_thread) override;

private:
    // Guarded by zel::tasklib::global_lock; dropped when the entry fires.
    std::shared_ptr<task_scheduling_params_base_ifc> params_;
    const std::shared_ptr<task_ifc> task_;
    registration cancel_registration_;
    // Orders the runner changes of firing and of a scheduler-thread restart.
    threading::critical_section runner_lock_;
    bool handed_on_ = false;
};

// What a repetitive entry holds for its client; destroying it completes the repetitive task.
struct RepetitiveTaskClientData {
    RepetitiveTaskClientData(std::shared_ptr<task_processor_ifc> processor, std::shared_ptr<task_ifc> task,
                             std::shared_ptr<task_scheduling_params_base_ifc> params,
                             std::shared_ptr<repetitive_task_function_ifc> function,
                             std::shared_ptr<repetitive_task_result> result);
    ~RepetitiveTaskClientData();
    RepetitiveTaskClientData(const RepetitiveTaskClientData&) = delete;
    RepetitiveTaskClientData& operator=(const RepetitiveTaskClientData&) = delete;

    std::shared_ptr<task_ifc> repetitive_task;
    std::shared_ptr<task_scheduling_params_base_ifc> params;
    std::shared_ptr<repetitive_task_function_ifc> function;
    std::shared_ptr<repetitive_task_result> result;
    std::shared_ptr<task_processor_ifc> processor;
    run_statistics statistics;
    registration cancel_registration;
};

class task_scheduler::RepetitiveTaskParams final : public TaskParams,
                                                   public std::enable_shared_from_this<RepetitiveTaskParams> {
public:
    class Task;

    // Builds the entry and registers its cancellation on the repetitive task.
    static std::shared_ptr<RepetitiveTaskParams> make(std::weak_ptr<task_scheduler> scheduler,
                                                      std::shared_ptr<task_processor_ifc> processor,
                                                      std::shared_ptr<task_ifc> repetitive_task, bool run_during_pause,
                                                      std::shared_ptr<task_scheduling_params_base_ifc> params,
                                                      std::shared_ptr<repetitive_task_function_ifc> function,
                                                      std::shared_ptr<repetitive_task_result> result);
    ~RepetitiveTaskParams() override;

    std::shared_ptr<task_ifc> get_task() override;
    void fire(bool keep) override;
    void cancel() override;
    bool should_fire() override;
    bool keep_after_fire(bool fired) override;
    bool needs_periodic_wake() override;
    duration time_until_due() override;
    void point_runner_at(const thread& scheduler_thread) override;

    // The run task's side: the client data when the run may begin (empty otherwise).
    std::shared_ptr<RepetitiveTaskClientData> begin_run();
    // A run that answered true has ended.
    void end_run();
    // A run was cancelled before it began (refused by a stopping processor, or cancelled in
    // its queue): the repetition ends with canceled_exception.
    void end_cancelled() noexcept;
    // Marks the entry finished and takes it out of the scheduler.
    void finish() noexcept;

    RepetitiveTaskParams(std::weak_ptr<task_scheduler> scheduler, std::shared_ptr<task_processor_ifc> processor,
                         std::shared_ptr<task_ifc> repetitive_task, bool run_during_pause,
                         std::shared_ptr<task_scheduling_params_base_ifc> params,
                         std::shared_ptr<repetitive_task_function_ifc> function,
                         std::shared_ptr<repetitive_task_result> result);

private:
    std::shared_ptr<RepetitiveTaskClientData> client_data() const;
    void drop_client_data();

    const std::string name_;
    // Guarded by zel::tasklib::global_lock.
    std::shared_ptr<RepetitiveTaskClientData> client_data_;
    threading::critical_section entry_lock_;
    bool last_run_ = false;
    std::weak_ptr<Task> current_run_;
    std::atomic<uint8_t> run_pending_{0};
    std::atomic<uint8_t> run_started_{0};
    bool finished_ = false;
};

// One run of a repetitive entry.
class task_scheduler::RepetitiveTaskParams::Task final : public basic_task {
public:
    Task(std::string name, std::shared_ptr<RepetitiveTaskParams> entry);

    // Takes the entry link out: the run then does nothing.
    std::shared_ptr<RepetitiveTaskParams> disarm();

private:
    void body() override;

    // Guarded by zel::tasklib::global_lock.
    std::shared_ptr<RepetitiveTaskParams> entry_;
};

} // namespace zel::tasklib
