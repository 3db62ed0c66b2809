// winhttp_cancellation.cpp: see winhttp_cancellation.h.
#include "framework/net/winhttp/winhttp_cancellation.h"

#include "framework/tasks/cancellation/canceled_exception.h"
#include "framework/tasks/cancellation/this_task_cancellation.h"

namespace zel::net {

// Ties a handle slot to two sources of cancellation, the current task and an optional request
// object. Each callback is registered before its source is checked, so a cancel that falls between
// the two steps is still noticed. The callbacks refer to the slot, so the destructor below drops
// them before emptying it.
guarded_registrations::guarded_registrations(std::atomic<HINTERNET>& slot, tasklib::cancellation_ifc* cancellation) {
    auto close = [&slot]() noexcept { winhttp_handle(slot.exchange(nullptr)); };
    task_registration_ = tasklib::register_cancellation_callback_without_cancelation_check(close);
    if (tasklib::this_task_cancellation_instance().is_cancelled()) {
        throw tasklib::canceled_exception();
    }
    if (cancellation != nullptr) {
        request_registration_ = tasklib::register_cancellation_callback(cancellation, close);
        if (cancellation->is_cancelled()) {
            throw tasklib::canceled_exception();
        }
    }
}

guarded_request_handle::~guarded_request_handle() {
    registrations_.reset();
    winhttp_handle(slot_.exchange(nullptr));
}

} // namespace zel::net
