// abandonable_step.cpp: see abandonable_step.h.
#include "framework/tasks/threads/abandonable_step.h"

#include "framework/core/processes/detached_thread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

namespace zel::tasklib {

namespace {

constexpr std::chrono::milliseconds waiter_poll{50};

// Shared by the step's thread and the waiter, which may leave before the step ends.
struct step_outcome {
    std::mutex lock;
    std::condition_variable ended_signal;
    bool ended = false;
    std::exception_ptr failure;
    std::atomic<bool> abandoned{false};
};

} // namespace

void run_abandonable_step(std::function<void(const std::atomic<bool>& abandoned)> step,
                          const std::function<void()>& keep_waiting) {
    const auto outcome = std::make_shared<step_outcome>();
    sys::start_detached_thread([step = std::move(step), outcome]() noexcept {
        std::exception_ptr failure;
        try {
            step(outcome->abandoned);
        } catch (...) {
            failure = std::current_exception();
        }
        const std::lock_guard guard(outcome->lock);
        outcome->failure = failure;
        outcome->ended = true;
        outcome->ended_signal.notify_all();
    });

    std::unique_lock guard(outcome->lock);
    while (!outcome->ended_signal.wait_for(guard, waiter_poll, [&outcome] { return outcome->ended; })) {
        // The question may take its time or throw: the step's thread must not wait for it.
        guard.unlock();
        try {
            keep_waiting();
        } catch (...) {
            outcome->abandoned = true;
            throw;
        }
        guard.lock();
    }
    if (outcome->failure) {
        std::rethrow_exception(outcome->failure);
    }
}

namespace {

// Thrown only to leave the wait: never seen outside run_step_within.
struct bound_passed {};

} // namespace

bool run_step_within(std::function<void(const std::atomic<bool>& abandoned)> step, std::chrono::milliseconds bound) {
    if (bound.count() <= 0) {
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + bound;
    try {
        run_abandonable_step(std::move(step), [deadline] {
            if (std::chrono::steady_clock::now() >= deadline) {
                throw bound_passed{};
            }
        });
    } catch (const bound_passed&) {
        return false;
    }
    return true;
}

} // namespace zel::tasklib
