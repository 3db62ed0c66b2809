// listener_calls.h: zel::settings_accessor::ListenerCalls counts the calls of one listener's
// callback in progress, so that removing the listener can wait for them: whoever removes it may
// free what the callback uses (the property cache's callback holds its cache) right after.
//
// A call runs inside a ListenerCall scope. Removal waits for the calls on other threads only:
// a callback that removes its own listener is one of them and cannot wait for itself.
//
//   ListenerCall call(listener.calls);
//   if (call.entered()) { listener.callback(type, path, value); }
//   ...
//   listener.calls.remove_and_wait();   // no call runs from here on, nor any new one
#pragma once
#include <condition_variable>
#include <mutex>

namespace zel::settings_accessor {

class ListenerCalls {
public:
    ListenerCalls() = default;
    ListenerCalls(const ListenerCalls&) = delete;
    ListenerCalls& operator=(const ListenerCalls&) = delete;

    // Marks the listener removed, then waits until no call runs on another thread.
    void remove_and_wait();

private:
    friend class ListenerCall;

    // False once the listener is removed: the call must not be made.
    bool enter();
    void leave();

    std::mutex lock_;
    std::condition_variable calls_ended_;
    bool removed_ = false;
    int calls_ = 0;
};

// One call of a listener's callback, known to its thread while it runs.
class ListenerCall {
public:
    explicit ListenerCall(ListenerCalls& calls);
    ~ListenerCall();
    ListenerCall(const ListenerCall&) = delete;
    ListenerCall& operator=(const ListenerCall&) = delete;

    // False when the listener was removed before the call: skip it.
    bool entered() const noexcept { return entered_; }
    // The calls of `calls` that the current thread is inside.
    static int on_this_thread(const ListenerCalls& calls) noexcept;

private:
    ListenerCalls& calls_;
    const bool entered_;
    // The call this thread was inside when this one started.
    const ListenerCall* const outer_;
};

} // namespace zel::settings_accessor
