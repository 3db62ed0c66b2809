// listener_calls.cpp: see listener_calls.h.
#include "framework/settings/accessor/listener_calls.h"

namespace zel::settings_accessor {

namespace {

// The innermost listener call of the thread; the calls form a chain through their stack frames.
thread_local const ListenerCall* innermost_call = nullptr;

} // namespace

// The flag and the count change under one lock, so a call is either counted before remove_and_wait
// looks or refused after it.
bool ListenerCalls::enter() {
    const std::lock_guard guard(lock_);
    if (removed_) {
        return false;
    }
    ++calls_;
    return true;
}

void ListenerCalls::leave() {
    {
        const std::lock_guard guard(lock_);
        --calls_;
    }
    calls_ended_.notify_all();
}

void ListenerCalls::remove_and_wait() {
    // Only this thread changes its own chain, so the number holds during the wait. With three
    // calls in progress, one of them on this thread, the wait ends when calls_ falls from 3 to 1;
    // waiting for 0 would never end.
    const int own = ListenerCall::on_this_thread(*this);
    std::unique_lock guard(lock_);
    removed_ = true;
    calls_ended_.wait(guard, [&] { return calls_ == own; });
}

ListenerCall::ListenerCall(ListenerCalls& calls) : calls_(calls), entered_(calls.enter()), outer_(innermost_call) {
    // A refused call stays out of the chain, so on_this_thread counts just the calls that enter()
    // counted.
    if (entered_) {
        innermost_call = this;
    }
}

ListenerCall::~ListenerCall() {
    if (entered_) {
        innermost_call = outer_;
        calls_.leave();
    }
}

int ListenerCall::on_this_thread(const ListenerCalls& calls) noexcept {
    int count = 0;
    for (const ListenerCall* call = innermost_call; call != nullptr; call = call->outer_) {
        count += &call->calls_ == &calls ? 1 : 0;
    }
    return count;
}

} // namespace zel::settings_accessor
