// abandonable_step.cpp: see abandonable_step.h.
#include "framework/tasks/threads/abandonable_step.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/handles/handle.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

#include <process.h>
#include <windows.h>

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

// What the thread owns: the step and its share of the outcome.
struct step_launch {
    std::function<void(const std::atomic<bool>& abandoned)> step;
    std::shared_ptr<step_outcome> outcome;
};

unsigned __stdcall run_step(void* context) noexcept {
    const std::unique_ptr<step_launch> launch(static_cast<step_launch*>(context));
    std::exception_ptr failure;
    try {
        launch->step(launch->outcome->abandoned);
    } catch (...) {
        failure = std::current_exception();
    }
    const std::lock_guard guard(launch->outcome->lock);
    launch->outcome->failure = failure;
    launch->outcome->ended = true;
    launch->outcome->ended_signal.notify_all();
    return 0;
}

// A thread of its own, started and left to itself; not std::thread, whose detach races with the
// start of the thread under the toolchain's threads library (the new thread may find its work
// gone and crash or do nothing).
void start_detached(std::unique_ptr<step_launch> launch) {
    const uintptr_t started = _beginthreadex(nullptr, 0, &run_step, launch.get(), 0, nullptr);
    if (started == 0) {
        throw exceptions::error(static_cast<int32_t>(GetLastError()), "A thread for a step could not be started");
    }
    launch.release();
    // Nobody waits for it by its handle.
    const win::unique_handle left(reinterpret_cast<HANDLE>(started));
}

} // namespace

void run_abandonable_step(std::function<void(const std::atomic<bool>& abandoned)> step,
                          const std::function<void()>& keep_waiting) {
    const auto outcome = std::make_shared<step_outcome>();
    start_detached(std::make_unique<step_launch>(step_launch{std::move(step), outcome}));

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

} // namespace zel::tasklib
