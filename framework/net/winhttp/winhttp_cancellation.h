// winhttp_cancellation.h: closing the open WinHTTP handles of a request when it is cancelled.
//
// For one handle slot, a callback is registered with the calling thread's current task and
// one with the request's own cancellation object; either takes the handle out of the slot
// (atomically, so it is closed once) and closes it, which makes a blocked WinHTTP call on it
// fail. Registering throws zel::tasklib::canceled_exception when the task or the object is
// already cancelled.
//
//   guarded_request_handle request(WinHttpOpenRequest(...));
//   request.guard(cancellation);   // from here a cancel closes it
//   WinHttpSendRequest(request.get(), ...);
#pragma once
#include "framework/net/winhttp/winhttp_handle.h"
#include "framework/tasks/cancellation/cancellation_registration.h"

#include <atomic>
#include <memory>

namespace zel::net {

class guarded_registrations {
public:
    guarded_registrations(std::atomic<HINTERNET>& slot, tasklib::cancellation_ifc* cancellation);
    guarded_registrations(const guarded_registrations&) = delete;
    guarded_registrations& operator=(const guarded_registrations&) = delete;

private:
    tasklib::registration task_registration_;
    tasklib::registration request_registration_;
};

// A request handle in a slot the cancellation callbacks can empty; closed when the guard goes,
// after its callbacks were unregistered.
class guarded_request_handle {
public:
    explicit guarded_request_handle(HINTERNET handle) noexcept : slot_(handle) {}
    ~guarded_request_handle();
    guarded_request_handle(const guarded_request_handle&) = delete;
    guarded_request_handle& operator=(const guarded_request_handle&) = delete;

    // Null once a cancellation closed it.
    HINTERNET get() const noexcept { return slot_.load(); }
    void guard(tasklib::cancellation_ifc* cancellation) {
        registrations_ = std::make_unique<guarded_registrations>(slot_, cancellation);
    }

private:
    std::atomic<HINTERNET> slot_;
    std::unique_ptr<guarded_registrations> registrations_;
};

} // namespace zel::net
