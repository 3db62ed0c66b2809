// basic_task.h: zel::tasklib::basic_task, a runnable handed to one owner.
//
// While a task runs, its thread's description shows the thread's own description, " - " and
// the task name, and the task is on the thread's current-task stack, so code inside it sees
// its cancellation; on a framework thread a cancellation also wakes the thread's sleeps. After
// the run the task leaves the target it was attached to.
//
// cancel sets the flag, runs the callbacks and brings a runner thread of lowered priority back
// to normal; when nobody has taken the task yet (mark_started still free), it takes the task
// out of its owner's queue and runs it at once on the cancelling thread, with the flag already
// set, so its ended state is signalled when cancel returns. The body runs then too: bodies
// look at this_task::is_cancelled first.
//
// A task may carry pending tasks, which follow it: after its run each is handed to the owner
// that ran it (at the back of its queue), or cancelled when it has no owner then or the owner
// refuses it. One added after the run goes the same way at once.
//
// Tasks are made with make_task (task_with_proc.h).
//
//   auto task = zel::tasklib::make_task("scan", [] { if (!zel::tasklib::this_task::is_cancelled()) scan(); });
//   task->cancel();   // never submitted: runs here, now
//   first->submit_after_run(make_task("report", [] { report(); }));   // runs after `first`
#pragma once
#include "framework/tasks/task/runnable.h"
#include "framework/tasks/task/task_ifc.h"

#include <atomic>
#include <deque>
#include <memory>
#include <string>

#include <windows.h>

namespace zel::tasklib {

class basic_task : public runnable, public task_ifc {
public:
    // task_ifc
    std::string name() const override { return runnable::name(); }
    HMODULE origin_module() const override { return origin_module_; }
    std::shared_ptr<task_target_ifc> target() const override;
    void run(bool mark_end) override { runnable::run(mark_end); }
    void set_owner(const std::shared_ptr<task_owner_ifc>& owner) override;
    std::shared_ptr<task_owner_ifc> owner() const override;
    std::shared_ptr<task_owner_ifc> take_owner() override;
    std::shared_ptr<ended_state_ifc> ended_state() const override { return runnable::ended_state(); }
    bool mark_started() override { return mark_start_once(); }
    void set_owner_value(uint32_t value) override { owner_value_.store(value); }
    uint32_t owner_value() const override { return owner_value_.load(); }
    void add_run_statistics(const statistics_sample& start, const statistics_sample& end) override {
        runnable::add_run_statistics(start, end);
    }
    void set_run_statistics(const run_statistics& statistics) override { set_statistics(statistics); }
    run_statistics get_run_statistics() const override { return statistics(); }
    bool cancel() override;
    bool is_cancelled() const noexcept override { return cancellation_base::is_cancelled(); }

    // Attaches the task to the target, which adds it.
    void attach_and_submit(const std::shared_ptr<task_target_ifc>& target);

    // This task as its owners hold it.
    std::shared_ptr<task_ifc> as_task();

    // Hands `pending` to this task's owner after this task's run (see above).
    void submit_after_run(const std::shared_ptr<basic_task>& pending);

protected:
    // Throws zel::exceptions::error when its ended state cannot be made.
    explicit basic_task(std::string name, HMODULE origin_module = this_image());

    void before_run() override;
    void after_run(std::shared_ptr<runnable>& self) override;
    registration link_to_thread_sleep() override;

    // The last step of cancel: when nobody took the task yet (mark_started still free), takes
    // it out of its owner's queue and runs it here. Tasks that are started another way (by a
    // wait callback, by the scheduler) override it.
    virtual void cancel_before_start();

    // Called on a pending task just before it is handed to the owner.
    virtual void before_resubmission() {}

private:
    static HMODULE this_image() noexcept;
    // Hands a pending task to the owner, or cancels it without one or when the owner refuses.
    static void follow(const std::shared_ptr<task_owner_ifc>& owner, basic_task& pending);

    HMODULE origin_module_;
    mutable threading::critical_section owner_lock_;
    std::weak_ptr<task_target_ifc> target_;
    std::weak_ptr<task_owner_ifc> owner_;
    std::atomic<uint32_t> owner_value_{0};
    std::wstring saved_description_;
    threading::critical_section pending_lock_;
    std::deque<std::shared_ptr<basic_task>> pending_;
    bool pending_closed_ = false; // the run is over: pending tasks go at once
};

} // namespace zel::tasklib
