// shared_record.cpp: see shared_record.h.
#include "framework/product/setup_info/shared_record.h"

#include "framework/tasks/threads/abandonable_step.h"

#include <algorithm>
#include <exception>

namespace zel::setup_info::detail {

// Runs the loader on a step's thread with the lock released, while callers sleep on one condition
// variable until a record is published or their deadline passes. A caller that finds neither a
// record nor a load under way becomes the one that starts it.
shared_record::shared_record(loader load) : load_(std::move(load)) {}

std::shared_ptr<SetupInfoHolder> shared_record::get(std::chrono::milliseconds bound) {
    using std::chrono::steady_clock;
    // Fixed once for the whole call: with a bound of 15 s, a caller that waits 4 s for a load that
    // throws gives its own load the remaining 11 s.
    const steady_clock::time_point deadline = steady_clock::now() + bound;
    // The step captures this pointer, so the lock and the condition outlive this object if the
    // load does.
    const std::shared_ptr<state> shared = state_;
    std::unique_lock guard(shared->lock);
    while (!shared->record) {
        if (!shared->under_way) {
            shared->under_way = true;
            guard.unlock();
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady_clock::now());
            tasklib::run_step_within(
                [shared, load = load_](const std::atomic<bool>&) {
                    std::shared_ptr<SetupInfoHolder> loaded;
                    std::exception_ptr failure;
                    try {
                        loaded = load();
                    } catch (...) {
                        failure = std::current_exception();
                    }
                    {
                        const std::lock_guard ended(shared->lock);
                        shared->record = loaded;
                        shared->under_way = false;
                    }
                    shared->ended.notify_all();
                    // Rethrown only after under_way is cleared and the waiters are woken;
                    // otherwise later callers would wait out their bounds for a load that has
                    // ended.
                    if (failure) {
                        std::rethrow_exception(failure);
                    }
                },
                std::max(left, std::chrono::milliseconds(1)));
            guard.lock();
            break;
        }
        // A wake without a record goes round the loop, and that waiter may start the next load.
        if (shared->ended.wait_until(guard, deadline) == std::cv_status::timeout) {
            break;
        }
    }
    if (shared->record) {
        return shared->record;
    }
    auto late = std::make_shared<SetupInfoHolder>();
    late->in_time = false;
    return late;
}

} // namespace zel::setup_info::detail
