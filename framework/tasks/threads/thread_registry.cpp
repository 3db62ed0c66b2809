// thread_registry.cpp: the list of framework threads and the join-all (see thread_registry.h).
#include "framework/tasks/threads/thread_registry.h"

#include "framework/core/exceptions/anomaly.h"
#include "framework/core/lifetime/at_exit.h"
#include "framework/core/lifetime/dll_shutdown.h"
#include "framework/tasks/threads/thread.h"
#include "framework/tasks/time/adjustable_budget.h"


namespace zel::tasklib {

namespace {

// Keeps the running threads by id under one lock and ends them together. A thread enters through
// add and leaves through remove_and_mark_ended, which share that lock so that a thread ending
// early cannot stay listed. The join-all works in rounds: cancel what is listed, choose one thread
// that has not ended, wait for it with the time left, and start again until none remains or the
// budget is spent. The first use of the registry also registers the exit action that runs this
// join.
constinit adjustable_budget exit_join_budget(duration::from_seconds(30));

class join_all_at_exit final : public lifetime::at_exit_action_node_base {
public:
    uint32_t priority() const override { return join_all_priority; }

    // An exception from the join is reported like a spent budget and does not reach the code
    // running the exit actions.
    void action() override {
        try {
            if (!the_thread_registry().join_all(exit_join_budget.get())) {
                main::report_anomaly("Framework threads did not end at exit.");
            }
        } catch (...) {
            main::report_anomaly("Framework threads did not end at exit.");
        }
    }
};

bool shutting_down() noexcept {
    return environment::is_dll_shutdown_in_progress();
}

} // namespace

bool thread_registry::add(DWORD thread_id, const std::shared_ptr<thread>& started,
                          const std::shared_ptr<ended_state_ifc>& ended) {
    const sync::critical_section_lock guard(lock_);
    // A short thread may finish before it is listed: its removal then found no entry but marked
    // the end, which this test sees under the same lock. Without it the entry would stay with
    // nobody left to remove it.
    if (ended->is_ended()) {
        return false;
    }
    threads_[thread_id] = entry{thread_id, started, ended};
    return true;
}

void thread_registry::remove_and_mark_ended(DWORD thread_id, ended_state_ifc& ended) noexcept {
    const sync::critical_section_lock guard(lock_);
    const auto found = threads_.find(thread_id);
    // Windows reuses thread ids, so the entry goes only if it holds this very state; another
    // thread's entry under the same id stays.
    if (found != threads_.end() && found->second.ended.get() == &ended) {
        threads_.erase(found);
    }
    ended.mark_ended();
}

std::shared_ptr<thread> thread_registry::find(DWORD thread_id) {
    const sync::critical_section_lock guard(lock_);
    const auto found = threads_.find(thread_id);
    // Null also for a listed thread whose object is already gone, since the entry holds it weakly.
    return found == threads_.end() ? nullptr : found->second.thread.lock();
}

// Copies the entries so that join_all can cancel threads without holding the lock, which ending
// threads need in order to leave.
std::vector<thread_registry::entry> thread_registry::snapshot() {
    const sync::critical_section_lock guard(lock_);
    std::vector<entry> entries;
    entries.reserve(threads_.size());
    for (const auto& listed : threads_) {
        entries.push_back(listed.second);
    }
    return entries;
}

std::shared_ptr<ended_state_ifc> thread_registry::choose_waited() {
    if (shutting_down()) {
        return {};
    }
    const DWORD self = GetCurrentThreadId();
    const sync::critical_section_lock guard(lock_);
    std::shared_ptr<ended_state_ifc> not_begun;
    for (const auto& [id, listed] : threads_) {
        if (id == self || listed.ended->is_ended()) {
            continue;
        }
        const auto* state = dynamic_cast<const impl::thread_ended_state*>(listed.ended.get());
        // A state of another type cannot show whether its procedure has begun, so it is waited for
        // like a begun one.
        if (state == nullptr || (state->flags() & impl::thread_ended_state::started_bit) != 0) {
            return listed.ended;
        }
        if (!not_begun) {
            not_begun = listed.ended;
        }
    }
    return not_begun;
}

bool thread_registry::join_all(duration budget) {
    const ULONGLONG deadline = budget.infinite ? 0 : GetTickCount64() + to_wait_milliseconds(budget);
    for (;;) {
        if (!shutting_down()) {
            // Repeated in each round, so threads listed during the previous wait are cancelled
            // too.
            for (const entry& listed : snapshot()) {
                if (const std::shared_ptr<thread> running = listed.thread.lock()) {
                    try {
                        running->cancel();
                    } catch (...) {
                        // A throwing cancellation callback does not stop the others.
                    }
                }
            }
        }
        const std::shared_ptr<ended_state_ifc> waited = choose_waited();
        if (!waited) {
            if (!budget.is_none()) {
                sync::critical_section_lock guard(lock_);
                const bool empty = threads_.empty();
                // Released before the sleep, or the leaving threads could not remove themselves.
                guard.unlock();
                if (!empty) {
                    Sleep(100);  // the last ones are still leaving
                }
            }
            return true;
        }
        duration left = duration::unlimited();
        if (!budget.infinite) {
            const ULONGLONG now = GetTickCount64();
            if (now >= deadline) {
                return false;
            }
            // Each wait gets only the rest of the one shared budget: 12 s into a budget of 30 s,
            // the next thread gets at most 18 s.
            left = duration::from_milliseconds(static_cast<int64_t>(deadline - now));
        }
        if (!waited->wait(left)) {
            return false;
        }
    }
}

thread_registry& the_thread_registry() {
    // Never destroyed: threads that outlived the join-all's budget still leave it when they end.
    static thread_registry* const instance = [] {
        // Held by the unique_ptr until the exit action is registered: if that throws, the registry
        // is freed and the next call tries again.
        auto registry = std::make_unique<thread_registry>();
        lifetime::register_at_exit_action(new join_all_at_exit);
        return registry.release();
    }();
    return *instance;
}

namespace detail {

duration set_exit_join_budget_for_test(duration budget) noexcept {
    return exit_join_budget.set_for_test(budget);
}

} // namespace detail

} // namespace zel::tasklib
