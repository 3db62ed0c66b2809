// in_wnd_proc_ifc.h: calls run inside a window's procedure, on the thread that owns the window.
//
// The first request for a window subclasses it: its procedure is replaced by the routing's own,
// which runs the routing's private messages and passes every other message on. A posted call
// runs in the order of the window's message queue; a sent call runs before SendCall returns
// (at once when sent from the window's own thread). From its last message, WM_NCDESTROY, on
// the window has its old procedure back. Each handled window also has a task queue and objects kept alive for it.
//
//   auto handling = zel::event_routing::get_event_routing_module()->GetInWndProcHandling(window);
//   handling->PostCall(zel::event_routing::make_in_wnd_proc_call([] { update_page(); }));
#pragma once
#include "framework/core/modules/interface_versions.h"
#include "framework/tasks/cancellation/cancellation_registration.h"
#include "framework/tasks/queues/task_queue_ifc.h"

#include <functional>
#include <memory>

#include <windows.h>

namespace zel::event_routing {

// A call to run inside a window procedure.
class IInWndProcCall : public mi::versioned_interface<InterfaceBase, 1> {
public:
    virtual void in_wnd_proc_call() = 0;
};

std::shared_ptr<IInWndProcCall> make_in_wnd_proc_call(std::function<void()> call);

class IInWndProcHandling : public mi::versioned_interface<InterfaceBase, 1> {
public:
    // Keeps the object alive for the window until the cookie is released.
    virtual std::shared_ptr<tasklib::keep_registered> KeepObject(const std::shared_ptr<mi::IExportable>& object) = 0;
    virtual std::shared_ptr<tasklib::task_queue_ifc> GetTaskQueue() = 0;
    // PostMessageW's result. A call whose message could not be posted stays queued and runs
    // with the next posted message: do not post it again.
    virtual BOOL PostCall(const std::shared_ptr<IInWndProcCall>& call) = 0;
    // SendMessageW's result; the call has run when it returns.
    virtual LRESULT SendCall(IInWndProcCall* call) = 0;
};

} // namespace zel::event_routing
