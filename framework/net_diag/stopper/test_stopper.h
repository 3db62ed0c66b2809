// test_stopper.h: zel::net_diag::test_stopper, the stop of one running network test.
//
// The caller of a test creates a stopper and hands it to every test operation, which registers
// a callback that interrupts its wait (an event, a transfer). stop() sets the stopped flag and
// then runs the callbacks; a callback registered after a stop runs at once. The destructor runs
// the callbacks still registered without setting the flag: the tests then end their waits but
// report a stop only when stop() was called, which each test records through its own callback.
//
//   zel::net_diag::test_stopper stopper;
//   auto token = stopper.register_callback([&] { SetEvent(stop_event); });
//   other thread: stopper.stop();
#pragma once
#include "framework/net_diag/stopper/reg_holder.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace zel::net_diag {

class test_stopper {
public:
    test_stopper() = default;
    test_stopper(const test_stopper&) = delete;
    test_stopper& operator=(const test_stopper&) = delete;
    virtual ~test_stopper();

    // The callback runs at once when the test is stopped already; it stays registered until
    // the returned token goes.
    std::shared_ptr<registrator_intf> register_callback(std::function<void()> callback);

    // Sets the stopped flag, then runs every registered callback (on this thread).
    void stop();
    bool stopped() const noexcept { return stopped_.load(); }

private:
    std::atomic<bool> stopped_{false};
    // Orders stop() against register_callback(): a callback is either registered before the
    // stop's calls or sees the flag. Recursive, so a callback may register again.
    std::recursive_mutex stop_mutex_;
    reg_holder<void> callbacks_;
};

} // namespace zel::net_diag
