// thread.h: zel::tasklib::thread, the framework's own thread.
//
// A thread object owns one operating-system thread. start creates it suspended, registers it
// in the process's thread registry and only then resumes it; the thread names itself (its
// description is the object's name), takes its start priority and runs the body through the
// run procedure of runnable.h with the thread on its current-task stack. It is cancellable:
// cancel wakes its sleeps, and a cancel that comes before the thread procedure has begun marks
// it ended at once, and the procedure then does nothing. join waits for the end (see
// thread_ended_state.h: never kills, a self-join answers false at once).
//
// The sleep part (sleep_ifc_2) is the thread's wake-up event: sleeps and waits of code running
// on the thread end early when the thread, or a task it runs, is cancelled, or when someone
// wakes it (a pool handing work to an idle worker).
//
// An exception leaving the body is recorded as the thread's failure; a std::exception or an
// unknown one is also reported as the anomaly "Unhandled exception in thread"; a
// canceled_exception is the normal way out of a cancelled body.
//
//   auto worker = zel::tasklib::thread::create("task checker", [] {
//       for (;;) zel::tasklib::this_task::sleep_for(zel::tasklib::duration::from_seconds(180));
//   });
//   worker->start(THREAD_PRIORITY_NORMAL);
//   worker->cancel();
//   worker->join(zel::tasklib::duration::from_seconds(5));
#pragma once
#include "framework/core/handles/handle.h"
#include "framework/tasks/task/runnable.h"
#include "framework/tasks/cancellation/sleep_ifc.h"
#include "framework/tasks/threads/thread_ended_state.h"

#include <memory>
#include <string>
#include <utility>

#include <windows.h>

namespace zel::tasklib {

class thread : public runnable, public sleep_ifc_2 {
public:
    ~thread() override;

    // A thread (not started) whose body calls `body`.
    template <class Body>
    static std::shared_ptr<thread> create(std::string name, Body body);

    versioned_ifc* query(const GUID& asked) noexcept override;
    bool cancel() override;

    // Starts the thread; throws thread_start_failed (nothing runs then), or
    // thread_start_failed_dll_unload, or zel::exceptions::fatal (87) for a second start.
    void start(int priority);

    // 0 / empty until started.
    DWORD thread_id() const noexcept { return thread_id_.load(); }
    // The thread procedure has begun (and was not cancelled before it did).
    bool procedure_begun() const noexcept {
        return (ended_->flags() & impl::thread_ended_state::started_bit) != 0;
    }
    win::shared_handle handle() const;

    // Waits for the end; throws thread_not_started for a thread that was never started.
    bool join(duration span);

    // sleep_ifc_2
    bool sleep(DWORD milliseconds) override;
    void wake() noexcept override;
    int32_t wait_for_objects(const HANDLE* handles, DWORD count, DWORD milliseconds) override;

protected:
    explicit thread(std::string name);

    void before_run() override;
    void after_run(std::shared_ptr<runnable>& self) override;
    registration link_to_thread_sleep() override;
    void record_failure(const std::exception_ptr& failure) override;

private:
    template <class Body>
    class with_body;

    thread(std::string name, std::shared_ptr<impl::thread_ended_state> ended);

    static unsigned __stdcall procedure(void* self) noexcept;

    // The wake check: cancelled leaves the event set; otherwise it is reset (looking again
    // after the reset, so a cancellation in between is not lost).
    bool wake_check();

    std::shared_ptr<impl::thread_ended_state> ended_;
    int start_priority_ = THREAD_PRIORITY_NORMAL;
    std::atomic<DWORD> thread_id_{0};
    win::unique_handle wake_event_;
    mutable threading::critical_section handle_lock_;
    win::shared_handle handle_;
};

template <class Body>
class thread::with_body final : public thread {
public:
    with_body(std::string name, Body body) : thread(std::move(name)), body_(std::move(body)) {}

private:
    void body() override { body_(); }

    Body body_;
};

template <class Body>
std::shared_ptr<thread> thread::create(std::string name, Body body) {
    return std::make_shared<with_body<Body>>(std::move(name), std::move(body));
}

} // namespace zel::tasklib
