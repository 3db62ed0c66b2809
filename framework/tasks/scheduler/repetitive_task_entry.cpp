// repetitive_task_entry.cpp: the repetitive entry of the scheduler, its runs and its client data.
#include "framework/tasks/scheduler/scheduler_entries.h"

#include "framework/tasks/cancellation/canceled_exception.h"
#include "framework/tasks/cancellation/this_task.h"
#include "framework/tasks/sync/global_lock.h"

#include <exception>
#include <utility>

namespace zel::tasklib {

// Runs a repetition for the scheduler: a due entry submits one run task to the processor, and the
// repetitive task is completed when the last reference to the client data goes. The entry and a
// run in progress share that data, so completion waits for both. A run passes through begin_run,
// the function, and then end_run or finish. The entry's run state changes under entry_lock_, while
// the links and the result holder are under the global lock; where both are held, entry_lock_ is
// taken first.
RepetitiveTaskClientData::RepetitiveTaskClientData(std::shared_ptr<task_processor_ifc> processor_,
                                                   std::shared_ptr<task_ifc> task,
                                                   std::shared_ptr<task_scheduling_params_base_ifc> params_,
                                                   std::shared_ptr<repetitive_task_function_ifc> function_,
                                                   std::shared_ptr<repetitive_task_result> result_)
    : repetitive_task(std::move(task)),
      params(std::move(params_)),
      function(std::move(function_)),
      result(std::move(result_)),
      processor(std::move(processor_)) {}

// Completes the repetitive task here, as a pool worker would: its body turns the result holder
// into the repetition's outcome.
RepetitiveTaskClientData::~RepetitiveTaskClientData() {
    cancel_registration.reset();
    params.reset();
    function.reset();
    // A task from make_repetitive_task has its own reference to the holder, so its body can still
    // read the outcome after this one is dropped.
    result.reset();
    try {
        if (repetitive_task && repetitive_task->mark_started()) {
            repetitive_task->set_owner(processor);
            repetitive_task->run(false);
            repetitive_task->set_run_statistics(statistics);
            // The ended state is fetched first so that the task reference can go before waiters
            // are told of the end.
            const std::shared_ptr<ended_state_ifc> ended = repetitive_task->ended_state();
            repetitive_task.reset();
            ended->mark_ended();
        }
    } catch (...) {
        // Nothing may leave a destructor; the task's run records its own failures.
    }
}

// name_ is declared before client_data_ and so is initialised first, while the task pointer has
// not yet been moved from. The processor parameter was already moved into the base, hence
// processor_ for the client data.
task_scheduler::RepetitiveTaskParams::RepetitiveTaskParams(std::weak_ptr<task_scheduler> scheduler,
                                                           std::shared_ptr<task_processor_ifc> processor,
                                                           std::shared_ptr<task_ifc> repetitive_task,
                                                           bool run_during_pause,
                                                           std::shared_ptr<task_scheduling_params_base_ifc> params,
                                                           std::shared_ptr<repetitive_task_function_ifc> function,
                                                           std::shared_ptr<repetitive_task_result> result)
    : TaskParams(std::move(scheduler), std::move(processor), run_during_pause),
      name_(repetitive_task ? repetitive_task->name() : std::string()),
      client_data_(std::make_shared<RepetitiveTaskClientData>(processor_, std::move(repetitive_task),
                                                              std::move(params), std::move(function),
                                                              std::move(result))) {}

// The cancellation callback needs a weak pointer to an entry already owned by a shared_ptr, which
// the constructor cannot give; so the registration is done here, after construction.
std::shared_ptr<task_scheduler::RepetitiveTaskParams> task_scheduler::RepetitiveTaskParams::make(
    std::weak_ptr<task_scheduler> scheduler, std::shared_ptr<task_processor_ifc> processor,
    std::shared_ptr<task_ifc> repetitive_task, bool run_during_pause,
    std::shared_ptr<task_scheduling_params_base_ifc> params, std::shared_ptr<repetitive_task_function_ifc> function,
    std::shared_ptr<repetitive_task_result> result) {
    auto entry = std::make_shared<RepetitiveTaskParams>(std::move(scheduler), std::move(processor), repetitive_task,
                                                        run_during_pause, std::move(params), std::move(function),
                                                        std::move(result));
    try {
        // The callback holds the entry weakly. A strong pointer could close a circle, as the entry
        // owns the client data and the client data keeps the registration.
        registration cookie = register_cancellation_callback(
            dynamic_cast<cancellation_ifc*>(repetitive_task.get()),
            [weak = std::weak_ptr<RepetitiveTaskParams>(entry)] {
                if (const std::shared_ptr<RepetitiveTaskParams> target = weak.lock()) {
                    target->cancel();
                }
            });
        // A cancel may already have run the callback and dropped the client data. The cookie then
        // has nowhere to stay and is released on leaving this block.
        if (const std::shared_ptr<RepetitiveTaskClientData> data = entry->client_data()) {
            const sync::critical_section_lock guard(global_lock());
            data->cancel_registration = std::move(cookie);
        }
    } catch (const canceled_exception&) {
    }
    return entry;
}

task_scheduler::RepetitiveTaskParams::~RepetitiveTaskParams() {
    drop_client_data();
}

std::shared_ptr<RepetitiveTaskClientData> task_scheduler::RepetitiveTaskParams::client_data() const {
    return copy_under_global_lock(client_data_);
}

// The registration and the data are released outside the global lock: letting the data go
// may complete the repetitive task, which runs its body.
void task_scheduler::RepetitiveTaskParams::drop_client_data() {
    const std::shared_ptr<RepetitiveTaskClientData> data = exchange_under_global_lock(client_data_, {});
    if (data) {
        // Locals go in reverse order: the guard unlocks, then the cookie releases the
        // registration, and the data goes last. Declaring the cookie after the guard would release
        // the registration under the global lock.
        registration cookie;
        const sync::critical_section_lock guard(global_lock());
        cookie = std::move(data->cancel_registration);
    }
}

std::shared_ptr<task_ifc> task_scheduler::RepetitiveTaskParams::get_task() {
    const std::shared_ptr<RepetitiveTaskClientData> data = client_data();
    return data ? data->repetitive_task : std::shared_ptr<task_ifc>();
}

// run_pending_ stays 1 from fire until end_run, so an entry whose run is still queued or working
// does not fire again.
bool task_scheduler::RepetitiveTaskParams::should_fire() {
    const sync::critical_section_lock guard(entry_lock_);
    if (finished_ || run_pending_.load() != 0) {
        return false;
    }
    const std::shared_ptr<RepetitiveTaskClientData> data = client_data();
    if (!data || data->repetitive_task->is_cancelled()) {
        return false;
    }
    return !data->repetitive_task->ended_state()->is_ended();
}

// The parameters are rearmed outside entry_lock_, and finished_ is read last, so a cancel that
// arrives during the rearm still makes the answer false.
bool task_scheduler::RepetitiveTaskParams::keep_after_fire(bool fired) {
    const std::shared_ptr<RepetitiveTaskClientData> data = client_data();
    if (!data || !data->params->rearm(fired) || data->repetitive_task->is_cancelled()) {
        return false;
    }
    const sync::critical_section_lock guard(entry_lock_);
    return !finished_;
}

void task_scheduler::RepetitiveTaskParams::fire(bool keep) {
    std::shared_ptr<Task> run;
    bool finish_now = false;
    {
        const sync::critical_section_lock guard(entry_lock_);
        if (finished_) {
            return;
        }
        // Stored before the check for a current run, so a keep of false counts even when its
        // period is lost: the run in progress becomes the last, and its end_run finishes the
        // entry. With keep true, true, false and no overlap, the third run is the last.
        const bool previous_last = std::exchange(last_run_, !keep);
        if (!current_run_.expired()) {
            return;  // a run is going on: this period is lost
        }
        // The last run was already granted by an earlier call and is gone, so this call only
        // finishes the entry.
        if (previous_last) {
            finish_now = true;
        } else {
            run = std::make_shared<Task>(name_, shared_from_this());
            if (run->is_cancelled()) {
                finish_now = true;
            } else {
                // Both are set under the lock and before the submit, so a cancel that comes while
                // the run is queued finds it and can disarm it.
                current_run_ = run;
                run_pending_.exchange(1);
            }
        }
    }
    if (finish_now) {
        finish();
        return;
    }
    // Submitted with entry_lock_ released, since the run may begin before submit returns and its
    // body takes that lock.
    processor_->submit(run, false);
}

// Finishes the entry, then settles the outcome by the state of the run. A run that has begun is
// cancelled and stores the failure itself when it ends. With a run still queued, or none at all,
// the failure is stored here.
void task_scheduler::RepetitiveTaskParams::cancel() {
    finish();
    std::shared_ptr<Task> running;
    // Declared outside the locked block so that the entry reference taken from the run is released
    // after entry_lock_ is open.
    std::shared_ptr<RepetitiveTaskParams> disarmed_link;
    {
        const sync::critical_section_lock guard(entry_lock_);
        finished_ = true;
        if (std::shared_ptr<Task> run = current_run_.lock()) {
            // begin_run sets this flag under the same lock, so the run has either begun by now or
            // will find finished_ set.
            if (run_started_.load() != 0) {
                running = std::move(run);
            } else {
                disarmed_link = run->disarm();
            }
        }
    }
    if (running) {
        running->cancel();
        return;
    }
    // The failure must be stored before the data is dropped: dropping it can complete the
    // repetitive task, which would otherwise end with the holder's value, true by default.
    if (const std::shared_ptr<RepetitiveTaskClientData> data = client_data()) {
        data->result->set_failure(std::make_exception_ptr(canceled_exception()));
    }
    drop_client_data();
}

bool task_scheduler::RepetitiveTaskParams::needs_periodic_wake() {
    const std::shared_ptr<RepetitiveTaskClientData> data = client_data();
    return data && data->params->needs_periodic_wake();
}

duration task_scheduler::RepetitiveTaskParams::time_until_due() {
    const std::shared_ptr<RepetitiveTaskClientData> data = client_data();
    // Without client data there is nothing left to wait for, so the entry never reports itself as
    // due.
    return data ? data->params->time_until_due() : duration::unlimited();
}

void task_scheduler::RepetitiveTaskParams::point_runner_at(const thread& scheduler_thread) {
    if (const std::shared_ptr<RepetitiveTaskClientData> data = client_data()) {
        data->repetitive_task->ended_state()->set_runner(scheduler_thread.thread_id(), scheduler_thread.handle());
    }
}

// The returned pointer keeps the client data alive for the whole run, so the repetitive task
// cannot complete under a working function even if the entry is removed meanwhile.
std::shared_ptr<RepetitiveTaskClientData> task_scheduler::RepetitiveTaskParams::begin_run() {
    const sync::critical_section_lock guard(entry_lock_);
    // A finished entry (cancelled meanwhile) begins no run: cancel decides under this lock
    // whether a run has begun, and a run that had not begun by then never does.
    if (finished_) {
        return {};
    }
    std::shared_ptr<RepetitiveTaskClientData> data = client_data();
    if (data) {
        run_started_.exchange(1);
    }
    return data;
}

void task_scheduler::RepetitiveTaskParams::end_cancelled() noexcept {
    try {
        if (const std::shared_ptr<RepetitiveTaskClientData> data = client_data()) {
            data->result->set_failure(std::make_exception_ptr(canceled_exception()));
        }
    } catch (...) {
        // The entry ends all the same; the result holder keeps what it had.
    }
    // Comes after the failure is stored, because removing the entry can lead to the completion
    // that reads it.
    finish();
}

void task_scheduler::RepetitiveTaskParams::end_run() {
    bool last = false;
    {
        const sync::critical_section_lock guard(entry_lock_);
        run_pending_.exchange(0);
        run_started_.exchange(0);
        // The run task is still alive here, inside its own body, so the weak pointer would not
        // have expired by itself and the next fire would count its period as lost.
        current_run_.reset();
        last = last_run_;
    }
    const std::shared_ptr<RepetitiveTaskClientData> data = client_data();
    // The wake comes after the flags are cleared; a scheduler thread woken earlier could still see
    // the run as pending and not fire.
    if (data && data->params->wake_after_run()) {
        if (const std::shared_ptr<task_scheduler> owner = scheduler_.lock()) {
            owner->wake_thread();
        }
    }
    if (last) {
        finish();
    }
}

void task_scheduler::RepetitiveTaskParams::finish() noexcept {
    {
        const sync::critical_section_lock guard(entry_lock_);
        finished_ = true;
    }
    try {
        // Keeps the entry alive through the call, as the scheduler may give up its own reference
        // in remove_entry.
        const std::shared_ptr<RepetitiveTaskParams> self = shared_from_this();
        if (const std::shared_ptr<task_scheduler> owner = scheduler_.lock()) {
            owner->remove_entry(self.get());
        }
    } catch (const std::exception&) {
        // A vanished entry or scheduler: nothing left to remove from.
    }
}

// The run owns its entry while the entry knows the run only weakly, so the entry outlives a queued
// run without a circle of ownership.
task_scheduler::RepetitiveTaskParams::Task::Task(std::string name, std::shared_ptr<RepetitiveTaskParams> entry)
    : basic_task(std::move(name)), entry_(std::move(entry)) {}

// A body that has already copied the link is not stopped by this; begin_run turns it away because
// finished_ is set.
std::shared_ptr<task_scheduler::RepetitiveTaskParams> task_scheduler::RepetitiveTaskParams::Task::disarm() {
    return exchange_under_global_lock(entry_, {});
}

void task_scheduler::RepetitiveTaskParams::Task::body() {
    const std::shared_ptr<RepetitiveTaskParams> entry = copy_under_global_lock(entry_);
    // This run's own flag, or its worker's (a processor that stops cancels its workers).
    if (this_task::is_cancelled()) {
        // Refused by a stopping processor, or cancelled while queued: the function is not
        // called, and the repetition ends cancelled rather than waiting for a run that never
        // comes.
        if (entry) {
            entry->end_cancelled();
        }
        throw canceled_exception();
    }
    // The data is empty when the run was disarmed or the entry finished first; the function is
    // then not called.
    std::shared_ptr<RepetitiveTaskClientData> data = entry ? entry->begin_run() : nullptr;
    if (data) {
        bool repeat = false;
        try {
            const statistics_sample start = take_statistics_sample();
            repeat = data->function->call();
            add_run(data->statistics, start, take_statistics_sample());
            // Only false is stored, since the holder starts as true and an answer of true leaves
            // the outcome open.
            if (!repeat) {
                data->result->set_value(false);
            }
            data->repetitive_task->set_run_statistics(data->statistics);
        } catch (...) {
            // The failure ends the repetition and reaches its caller through the result holder.
            set_caller_check_done();
            // Stored before finish and before the local data pointer goes during unwinding, as
            // either may release the last reference and complete the repetitive task.
            data->result->set_failure(std::current_exception());
            entry->finish();
            throw;
        }
        if (repeat) {
            entry->end_run();
        } else {
            // No flags are cleared on this path: finished_ already keeps the entry from firing
            // again.
            entry->finish();
        }
    }
    if (this_task::is_cancelled()) {
        // The repetition, or this run by its processor, was cancelled during the run: whatever
        // the run answered, the repetition ends cancelled, not with the value of a run that
        // went on regardless, and fires no more.
        if (data) {
            data->result->set_failure(std::make_exception_ptr(canceled_exception()));
            entry->finish();
        }
        throw canceled_exception();
    }
}

} // namespace zel::tasklib
