// parallel_each.cpp: running one body on several threads at once (see parallel_each.h).
#include "framework/tasks/threads/parallel_each.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace zel::tasklib {

namespace {
std::atomic<room_wait_observer> room_wait{nullptr};
} // namespace

void detail::note_waiting_for_room() noexcept {
    if (const room_wait_observer observe = room_wait.load()) {
        observe();
    }
}

void set_room_wait_observer_for_test(room_wait_observer observer) noexcept {
    room_wait.store(observer);
}

void run_on_threads(unsigned threads, const std::function<void()>& body) {
    std::mutex lock;
    std::exception_ptr first_failure;
    // Nothing may leave a thread's start routine: the failure waits for the caller.
    const auto guarded = [&] {
        try {
            body();
        } catch (...) {
            const std::lock_guard guard(lock);
            if (!first_failure) {
                first_failure = std::current_exception();
            }
        }
    };
    std::vector<std::thread> helpers;
    helpers.reserve(threads); // only a thread's start may fail below, never the list
    for (unsigned started = 1; started < threads; ++started) {
        try {
            helpers.emplace_back(guarded);
        } catch (const std::system_error&) {
            break; // no more threads now: the ones running share the work
        }
    }
    guarded();
    for (std::thread& helper : helpers) {
        helper.join();
    }
    if (first_failure) {
        std::rethrow_exception(first_failure);
    }
}

} // namespace zel::tasklib
