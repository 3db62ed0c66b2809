// test_threads.h: events and background calls for tests that sequence threads without sleeps.
//
// test_event is a manual-reset event with bounded waits. background_call runs a function on its
// own thread; a test asks whether it finished within a bound. A call still running when the
// background_call goes (a hang) ends the process with exit code 98 after a last bounded wait,
// so a deadlock fails fast and no thread outlives the data it uses. held_creation lets a test
// factory stop inside a creation until the test lets it go, so a second caller can be seen
// waiting for that creation. holds_within asks about a state that nothing signals until it holds.
//
// Two kinds of wait, kept apart by name. wait and finished_within only end a hang: their
// argument is a native machine's generous bound, scaled by the machine's pace
// (testing/hang_bound.h). still_unset_after and still_running_after show that something has not
// happened yet: they wait as long as they are told, since a slow machine only makes that likelier.
//
//   test_event gate;
//   background_call waiter([&] { holder.access(factory); });
//   EXPECT_TRUE(waiter.still_running_after(200));
//   gate.set();
//   EXPECT_TRUE(waiter.finished_within(2000));
//
//   held_creation creation;
//   const auto factory = [&] { creation.enter(); return std::make_unique<int>(1); };
//   background_call first([&] { holder.access(factory); });
//   ASSERT_TRUE(creation.wait_entered(5000));
//   ... a second access now waits ...
//   creation.release();
#pragma once
#include "framework/core/handles/handle.h"
#include "testing/hang_bound.h"

#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>

#include <windows.h>

namespace zel::test_support {

class test_event {
public:
    test_event() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

    void set() const { SetEvent(event_.get()); }
    // True once set, within the hang bound of native_ms.
    bool wait(DWORD native_ms) const { return set_within(hang_bound_ms(native_ms)); }
    // True when it is set now.
    bool is_set() const { return set_within(0); }
    // True when it is still not set after ms.
    bool still_unset_after(DWORD ms) const { return !set_within(ms); }

private:
    bool set_within(DWORD ms) const { return WaitForSingleObject(event_.get(), ms) == WAIT_OBJECT_0; }

    win::unique_handle event_;
};

class background_call {
public:
    explicit background_call(std::function<void()> call)
        : thread_([this, call = std::move(call)] {
              call();
              finished_.set();
          }) {}

    ~background_call() {
        if (!finished_within(10000)) {
            std::fprintf(stderr, "a background call of the test did not finish\n");
            std::fflush(stderr);
            ExitProcess(98);
        }
        thread_.join();
    }

    background_call(const background_call&) = delete;
    background_call& operator=(const background_call&) = delete;

    // True once the call has returned, within the hang bound of native_ms.
    bool finished_within(DWORD native_ms) const { return finished_.wait(native_ms); }
    // True when the call has still not returned after ms.
    bool still_running_after(DWORD ms) const { return finished_.still_unset_after(ms); }

private:
    test_event finished_;
    std::thread thread_;
};

// Called by a test factory: counts the creation, reports it under way and holds it until
// release() (the hang bound of 5 s at most).
class held_creation {
public:
    void enter() {
        ++calls_;
        entered_.set();
        released_.wait(5000);
    }
    bool wait_entered(DWORD native_ms) const { return entered_.wait(native_ms); }
    void release() const { released_.set(); }
    int calls() const { return calls_.load(); }

private:
    test_event entered_;
    test_event released_;
    std::atomic<int> calls_{0};
};

// Asks the condition every 10 ms until it holds, within the hang bound of native_ms; its last
// answer. For a state nothing signals (a watcher that has started, a file another process writes).
template <class Condition>
bool holds_within(DWORD native_ms, Condition condition) {
    const ULONGLONG give_up = GetTickCount64() + hang_bound_ms(native_ms);
    while (!condition()) {
        if (GetTickCount64() >= give_up) {
            return condition();
        }
        Sleep(10);
    }
    return true;
}

} // namespace zel::test_support
