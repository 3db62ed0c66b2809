// runnable.h: zel::tasklib::runnable, the common base of tasks and framework threads.
//
// A runnable has a name, a kind (thread or task), a cancellation record, an ended state that
// others wait on, run statistics and the first failure of its runs. It runs at most once, on
// whatever thread calls run, through one procedure:
//   before run (the thread's description, the current-task stack), the start samples, the
//   body block (the link that lets a cancellation wake the thread's sleep, before body, body,
//   after body, run statistics, post-run checks) under a catch-all that records a failure,
//   the performance record, after run, and, when run was asked to, the ended state marked
//   only after the running code has let go of its own reference.
// An owner that marks the end itself after dropping its own reference (a pool worker) runs it
// with mark_end false. A failure is kept (the first one wins) and logged with tag "tasks" at
// level info as "'<name>' task failed." ("Unnamed task failed." without a name); a
// canceled_exception is not a failure worth a line. A kept failure that no caller looked at
// (caller check) is logged again at level error when the runnable goes.
//
// Runnables live in std::shared_ptr only.
//
//   auto task = zel::tasklib::make_task("copy files", [] { copy(); });
//   task->run(true);
//   task->wait_for_end(zel::tasklib::duration::unlimited());
#pragma once
#include "framework/core/lifetime/critical_section.h"
#include "framework/tasks/cancellation/cancellation.h"
#include "framework/tasks/cancellation/cancellation_registration.h"
#include "framework/tasks/task/ended_state.h"
#include "framework/tasks/task/live_objects.h"
#include "framework/tasks/accounting/run_statistics.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <typeinfo>

namespace zel::tasklib {

enum class runnable_kind : int32_t {
    unspecified = 0,
    thread = 1,
    task = 2,
};

class runnable : public cancellation_base,
                 public std::enable_shared_from_this<runnable>,
                 detail::live_counted<&detail::runnable_counter> {
public:
    ~runnable() override;

    // The run procedure (see above); a second call returns at once.
    virtual void run(bool mark_end);

    std::string name() const;
    runnable_kind kind() const noexcept { return kind_; }
    // Begun to run on a thread.
    bool is_started() const noexcept { return started_.load() != 0; }
    // The body is executing.
    bool is_running() const noexcept { return running_.load() != 0; }

    std::shared_ptr<ended_state_ifc> ended_state() const;
    void replace_ended_state(std::shared_ptr<ended_state_ifc> state);
    // True when the current ended state says so (following replacements made meanwhile).
    bool is_ended();
    bool wait_for_end(duration span);

    // The first failure of its runs, or null.
    std::exception_ptr failure() const;
    // Marks the failure as looked at by a caller: no second log line at destruction.
    void set_caller_check_done() noexcept { caller_check_done_.store(true); }

    run_statistics statistics() const;
    void set_statistics(const run_statistics& statistics);
    void add_run_statistics(const statistics_sample& start, const statistics_sample& end);

    // The start marker: true for the one caller that may run it (an owner, or a cancel that
    // comes first).
    bool mark_start_once();

protected:
    runnable(runnable_kind kind, std::shared_ptr<ended_state_ifc> ended, std::string name);

    // Steps of the run procedure, in order; see the class comment.
    virtual void before_run();
    // Receives the run's own reference; an override may release it.
    virtual void after_run(std::shared_ptr<runnable>& self);
    virtual registration link_to_thread_sleep();
    virtual void body() = 0;
    virtual void before_body();
    virtual void after_body();
    virtual uint32_t post_run_check_flags();
    // Bit 0: the impersonation check with the runnable's name.
    virtual void post_run_checks(uint32_t flags);
    virtual void ensure_name();
    virtual void record_failure(const std::exception_ptr& failure);

    void set_started() noexcept { started_.store(1); }
    void set_name(std::string name);

    // The keep-alive reference: the runnable itself, held until a run begins.
    void keep_alive(std::shared_ptr<runnable> self);
    void drop_keep_alive() noexcept;

private:
    void run_body_block();
    void log_failure_line(const std::exception_ptr& failure, bool at_destruction) const noexcept;

    const runnable_kind kind_;
    std::string name_;
    std::atomic<int32_t> run_entered_{0};
    std::atomic<int32_t> started_{0};
    std::atomic<int32_t> running_{0};
    std::shared_ptr<ended_state_ifc> ended_state_;
    std::shared_ptr<runnable> keep_alive_;
    mutable threading::critical_section lock_;
    bool start_marked_ = false;
    std::exception_ptr failure_;
    std::atomic<bool> caller_check_done_{false};
    run_statistics statistics_;
};

namespace detail {

// "class " and the demangled name of the object's type, as run-time type names read elsewhere.
std::string type_name_of(const std::type_info& type);

} // namespace detail

} // namespace zel::tasklib
