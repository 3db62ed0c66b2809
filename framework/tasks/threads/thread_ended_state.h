// thread_ended_state.h: the ended state of a framework thread, and its join.
//
// Three flags, changed only by compare-and-swap: ended, started (the thread procedure has
// begun) and cancelled before start (a cancel or a join came first; the procedure then does
// nothing). Exactly one of "started" and "cancelled before start" can win. The ended event is
// set when the procedure has finished, or at once for a thread cancelled before it began.
//
// A join (wait) never kills a thread. It waits at most 30 s first (the first-wait budget);
// when a longer join finds the procedure still not begun after that, it marks the thread
// cancelled before start and answers true, so a thread stuck before its procedure cannot hold
// up an exit. A join from the thread itself answers false at once, and during the final
// shutdown every join answers true. A thread found gone without its end marked (killed from
// outside) is reported once per process and counts as ended.
//
//   if (!thread->join(zel::tasklib::duration::from_seconds(10))) { ... still running ... }
#pragma once
#include "framework/core/lifetime/critical_section.h"
#include "framework/core/handles/handle.h"
#include "framework/tasks/task/ended_state.h"

#include <atomic>
#include <cstdint>

namespace zel::tasklib::impl {

class thread_ended_state final : public ended_state_ifc {
public:
    static constexpr uint32_t ended_bit = 1;
    static constexpr uint32_t started_bit = 2;
    static constexpr uint32_t cancelled_before_start_bit = 4;

    thread_ended_state();

    void mark_ended() noexcept override;
    // The join.
    bool wait(duration span) override;
    // A zero-length join; for a thread never started, whether it was cancelled.
    bool is_ended() override;
    // The thread is gone but its end was never marked (or the test failed).
    bool runner_died() override;
    void set_runner(DWORD thread_id, win::shared_handle thread) override;
    win::shared_handle runner_thread() override;

    uint32_t flags() const noexcept { return flags_.load(); }
    // The procedure begins: true unless it was cancelled before start (then nothing is set).
    bool try_mark_started() noexcept;
    // Sets cancelled before start while the procedure has not begun, then marks the end;
    // false when the procedure came first (or it was set already).
    bool try_cancel_before_start() noexcept;

private:
    win::shared_handle ended_event_;
    std::atomic<uint32_t> flags_{0};
    threading::critical_section lock_;
    win::shared_handle thread_;
    DWORD thread_id_ = 0;
};

} // namespace zel::tasklib::impl

namespace zel::tasklib::detail {

// Test seam: the first-wait budget of joins (30 s); returns the previous one.
duration set_join_first_wait_for_test(duration budget) noexcept;

} // namespace zel::tasklib::detail
