// tasks_module.cpp: the tasks module, its checker thread and the getters of its services.
#include "framework/tasks/module/tasks_module_impl.h"

#include "framework/core/exceptions/anomaly.h"
#include "framework/core/exceptions/exceptions.h"
#include "framework/core/modules/module_instance.h"
#include "framework/tasks/cancellation/canceled_exception.h"
#include "framework/tasks/task/failure_log.h"
#include "framework/tasks/accounting/performance_logger_storage.h"
#include "framework/tasks/task/task_ended_state.h"
#include "framework/tasks/cancellation/this_task.h"
#include "framework/tasks/pools/thread_policies.h"
#include "framework/tasks/time/adjustable_budget.h"

#include <atomic>
#include <utility>

namespace zel::tasklib {

namespace detail {

namespace {

// Builds the process's task pools, scheduler and checker thread, hands them out and takes them
// down in a fixed order. A public getter goes through the module interface to the module's own
// getter, which refuses once closed_ is set, and then through checked_once for the version check.
// The checker thread works from checker_state alone and reaches the pool and scheduler through
// weak references. Wait callbacks arrive on system threads and use none of the module's members.
constinit adjustable_budget close_budget(duration::from_seconds(30));

tasks_module_settings default_settings() {
    tasks_module_settings settings;
    // Read when a module is built and then kept in its const settings_, so a budget set for a test
    // reaches only modules made afterwards.
    settings.close_budget = close_budget.get();
    return settings;
}

} // namespace

duration set_tasks_module_close_budget_for_test(duration budget) noexcept {
    return close_budget.set_for_test(budget);
}

tasks_module_impl::tasks_module_impl() : tasks_module_impl(default_settings()) {}

tasks_module_impl::tasks_module_impl(const tasks_module_settings& settings) : settings_(settings) {
    global_ = make_task_processor(std::make_shared<std_priority_thread_policy>(), "global_task_proc");
    low_priority_ = make_task_processor(std::make_shared<low_priority_thread_policy>(), "low_priority_task_proc");
    background_ = make_task_processor(std::make_shared<background_priority_thread_policy>(), "background_task_proc");
    scheduler_ = make_task_scheduler();
    // Brought up before this module, so that it goes after it at exit.
    performance_logger::performance_logger_storage_interface::get();
    // The state must be filled in before the thread starts, because run_task_checker reads timing,
    // sources and the weak references without a lock. Only the two atomic counters change later.
    checker_state_ = std::make_shared<checker_state>();
    checker_state_->timing = settings_.checker;
    checker_state_->sources = settings_.sources;
    checker_state_->processor = global_;
    checker_state_->scheduler = scheduler_;
    checker_ = thread::create("task checker", [state = checker_state_] { run_task_checker(*state); });
    checker_->start(THREAD_PRIORITY_NORMAL);
}

// Each stage has its own try block, so a failure while joining the checker does not keep close
// from running. Every wait gets the whole budget, not a share: with 30 s, the checker and three
// pools can take about 120 s together, besides the scheduler's stop.
tasks_module_impl::~tasks_module_impl() {
    try {
        // First, so that no check runs while the pools stop. A check stuck in a call that
        // no cancellation reaches is reported and left behind, as the pools' workers are.
        checker_->cancel();
        // The cancel has to come before this: a checker asleep in its 180 s period could otherwise
        // outlast a 30 s join.
        if (!checker_->join(settings_.close_budget)) {
            main::report_anomaly("The task checker did not end in time.");
        }
    } catch (...) {
    }
    try {
        close();
    } catch (...) {
    }
}

// May run twice, once by hand and again from the destructor: the first pass leaves the pointers
// null, so the second finds nothing to stop. The checker is not touched here; after a close by
// hand it keeps making its rounds until the destructor cancels it.
void tasks_module_impl::close() {
    closed_.exchange(true);
    if (std::shared_ptr<task_scheduler> stopped = std::exchange(scheduler_, nullptr)) {
        stopped->set_stopping();
        stopped->stop_cancel_join();
    }
    stop_processor(global_);
    stop_processor(low_priority_);
    stop_processor(background_);
}

void tasks_module_impl::stop_processor(std::shared_ptr<task_processor>& processor) {
    if (const std::shared_ptr<task_processor> stopped = std::exchange(processor, nullptr)) {
        // The qualifier is needed: inside the class the plain name finds this member, which hides
        // the free function.
        detail::stop_processor(*stopped, settings_.close_budget);
    }
}

void tasks_module_impl::throw_if_closed() const {
    if (closed_.load()) {
        throw exceptions::error("Task module is already closed");
    }
}

std::shared_ptr<ended_state_ifc> tasks_module_impl::new_ended_state() {
    return make_task_ended_state();
}

std::shared_ptr<task_processor_ifc> tasks_module_impl::global_processor() {
    throw_if_closed();
    return global_;
}

std::shared_ptr<task_processor_ifc> tasks_module_impl::low_priority_processor() {
    throw_if_closed();
    return low_priority_;
}

std::shared_ptr<task_processor_ifc> tasks_module_impl::background_processor() {
    throw_if_closed();
    return background_;
}

std::shared_ptr<task_processor_ifc> tasks_module_impl::create_processor(
    std::shared_ptr<task_processor_thread_policy_ifc> policy, const std::string& name) {
    return make_task_processor(std::move(policy), name);
}

std::shared_ptr<task_scheduler_ifc> tasks_module_impl::scheduler() {
    throw_if_closed();
    return scheduler_;
}

std::shared_ptr<task_scheduler_ifc> tasks_module_impl::create_scheduler() {
    return make_task_scheduler();
}

// The context travels as a bare pointer and nothing here keeps it alive, so it must live until the
// wait is unregistered. Unregistering the returned handle is left to the caller.
HANDLE tasks_module_impl::register_wait_for_single_object(HANDLE object, wait_for_object_callback_ifc* context,
                                                          duration timeout, ULONG flags) {
    HANDLE wait = nullptr;
    if (!RegisterWaitForSingleObject(&wait, object, &on_wait_completed, context, to_wait_milliseconds(timeout),
                                     flags)) {
        throw exceptions::error(static_cast<int32_t>(GetLastError()),
                                "zel::tasklib::detail::tasks_module_impl::register_wait_for_single_object");
    }
    return wait;
}

VOID CALLBACK on_wait_completed(PVOID context, BOOLEAN timer_or_wait_fired) noexcept {
    if (context == nullptr) {
        return;
    }
    // A system pool thread: nothing may leave this frame. A task handed back is marked ended
    // even when its run failed to start, so that its waiters do not wait for ever.
    std::shared_ptr<task_ifc> task;
    try {
        // The system passes TRUE when the timeout elapsed and FALSE when the object was signalled,
        // so despite its name the method also runs on a timeout, with true. It fills task by
        // reference, so a task set before a throw is still marked ended below.
        static_cast<wait_for_object_callback_ifc*>(context)->on_object_signalled(timer_or_wait_fired != FALSE, task);
    } catch (...) {
        log_failure(std::current_exception(), log::level::error, "A wait callback failed.");
    }
    try {
        if (task) {
            if (const std::shared_ptr<ended_state_ifc> ended = task->ended_state()) {
                ended->mark_ended();
            }
        }
    } catch (...) {
        log_failure(std::current_exception(), log::level::error, "A wait callback failed.");
    }
}

// Sleeps first, then reads, decides and checks. With the default timing the round at 180 s still
// falls inside the 300 s start delay, so the first one that can check comes at about 360 s.
void tasks_module_impl::run_task_checker(checker_state& state) {
    const unbiased_clock::time_point start = unbiased_clock::now();
    for (;;) {
        // A cancellation ends the sleep with canceled_exception, which ends the thread.
        this_task::sleep_for(state.timing.period);
        ++state.rounds;
        checker_inputs inputs;
        inputs.debugger_present = state.sources.debugger_present();
        inputs.now = unbiased_clock::now();
        inputs.start = start;
        inputs.since_wake = state.sources.time_since_wake();
        // A round that was cancelled while it read its inputs checks nothing more.
        if (this_task::is_cancelled() || decide_checker_round(inputs, state.timing) != checker_round::check) {
            // Back to the sleep, which is where a pending cancellation ends the thread.
            continue;
        }
        ++state.checks;
        try {
            // The strong reference lasts only for this call; once the pool is gone, lock gives
            // null and its check is skipped.
            if (const std::shared_ptr<task_processor> processor = state.processor.lock()) {
                processor->check_processor_state();
            }
            if (const std::shared_ptr<task_scheduler> scheduler = state.scheduler.lock()) {
                scheduler->check_scheduler_state();
            }
        } catch (const std::exception&) {
        } catch (const canceled_exception&) {
        }
    }
}

std::shared_ptr<tasks_core_module> get_tasks_module() {
    return mi::acquire_module_instance<tasks_module_impl, tasks_module_priority>();
}

void check_processor_version(const task_processor_ifc& processor) {
    mi::check_exported_versions<task_processor_ifc>(processor);
}

void check_scheduler_version(const task_scheduler_ifc& scheduler) {
    mi::check_exported_versions<task_scheduler_ifc>(scheduler);
}

} // namespace detail

namespace {

// Checks the object once per process (per getter), then hands it out.
template <class Object, void (*Check)(const Object&)>
std::shared_ptr<Object> checked_once(std::shared_ptr<Object> object, std::atomic<bool>& checked) {
    // A null object is passed through unchecked and leaves the flag clear. The flag is set only
    // after Check returns, so when it throws the caller gets no object and the next call checks
    // again. Two threads arriving together may both check, which only repeats the work.
    if (object && !checked.load()) {
        Check(*object);
        checked.store(true);
    }
    return object;
}

// One flag per getter, since a check passed by one pool says nothing about the others.
std::atomic<bool> global_checked{false};
std::atomic<bool> low_priority_checked{false};
std::atomic<bool> background_checked{false};
std::atomic<bool> scheduler_checked{false};

} // namespace

std::shared_ptr<task_processor_ifc> get_task_processor() {
    return checked_once<task_processor_ifc, &detail::check_processor_version>(
        detail::tasks_module_interface::get()->global_processor(), global_checked);
}

std::shared_ptr<task_processor_ifc> get_low_priority_task_processor() {
    return checked_once<task_processor_ifc, &detail::check_processor_version>(
        detail::tasks_module_interface::get()->low_priority_processor(), low_priority_checked);
}

std::shared_ptr<task_processor_ifc> get_background_task_processor() {
    return checked_once<task_processor_ifc, &detail::check_processor_version>(
        detail::tasks_module_interface::get()->background_processor(), background_checked);
}

std::shared_ptr<task_scheduler_ifc> get_task_scheduler() {
    return checked_once<task_scheduler_ifc, &detail::check_scheduler_version>(
        detail::tasks_module_interface::get()->scheduler(), scheduler_checked);
}

} // namespace zel::tasklib
