// in_wnd_proc_handling.h: the per-window handling objects and their process-wide manager.
//
// The private message is a registered window message; every private message carries the
// process's marker in wParam, so a foreign use of the same message is passed on. Posted calls
// wait in a first-in-first-out queue, one call per message. Sent calls wait in a table of the
// window keyed by a sequence number, which is what lParam carries: the window procedure runs
// only calls it finds in that table, never an address taken from a message. Nothing thrown by
// a call or by the previous procedure leaves the window procedure.
//
// A window is handled until its WM_NCDESTROY, its last message; then it has its previous
// procedure back. The manager lives until process exit (at-exit priority 200999) and gives the
// windows still handled then their previous procedures back.
//
//   auto handling = InWndProcHandlingManager::Global()->GetForWindow(window, *event_routing);
#pragma once
#include "framework/core/lifetime/critical_section.h"
#include "framework/event_routing/event_routing_ifc.h"
#include "framework/event_routing/in_wnd_proc_ifc.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <vector>

namespace zel::event_routing::impl {

inline constexpr uint32_t in_wnd_proc_manager_priority = 200999;

// The registered message of the handling and the marker beside it, fixed at start-up.
UINT in_wnd_proc_message() noexcept;
uint32_t in_wnd_proc_marker() noexcept;

// A marker drawn from `device` (the system's random device); when that fails, from the
// framework's generator, so that the failure cannot end the process during its static
// initialisation.
uint32_t draw_marker(uint32_t (*device)()) noexcept;

class InWndProcHandling final : public IInWndProcHandling, public std::enable_shared_from_this<InWndProcHandling> {
public:
    InWndProcHandling(HWND window, WNDPROC previous_window_procedure, std::shared_ptr<tasklib::task_queue_ifc> queue);
    ~InWndProcHandling() override;

    std::shared_ptr<tasklib::keep_registered> KeepObject(const std::shared_ptr<mi::IExportable>& object) override;
    std::shared_ptr<tasklib::task_queue_ifc> GetTaskQueue() override { return task_queue_; }
    BOOL PostCall(const std::shared_ptr<IInWndProcCall>& call) override;
    LRESULT SendCall(IInWndProcCall* call) override;

    WNDPROC previous_window_procedure() const noexcept { return previous_window_procedure_; }

    // Runs the call a private message stands for: the sent call of that sequence number, or
    // (sequence 0) the oldest posted call. A message matching neither runs nothing.
    void run_call(LPARAM sequence);

private:
    void forget_kept_object(const mi::IExportable* object);

    const HWND window_;
    const WNDPROC previous_window_procedure_;
    std::shared_ptr<tasklib::task_queue_ifc> task_queue_;
    threading::critical_section kept_objects_lock_;
    std::vector<std::shared_ptr<mi::IExportable>> kept_objects_;
    threading::critical_section call_queue_lock_;
    std::deque<std::shared_ptr<IInWndProcCall>> call_queue_;
    std::map<LPARAM, IInWndProcCall*> sent_calls_;
    LPARAM last_sequence_ = 0;
};

class InWndProcHandlingManager {
public:
    InWndProcHandlingManager() = default;
    // Gives every window still handled its previous procedure back.
    ~InWndProcHandlingManager();
    InWndProcHandlingManager(const InWndProcHandlingManager&) = delete;
    InWndProcHandlingManager& operator=(const InWndProcHandlingManager&) = delete;

    static std::shared_ptr<InWndProcHandlingManager> Global();

    // The window's handling object, subclassing the window on the first request.
    std::shared_ptr<InWndProcHandling> GetForWindow(HWND window, IEventRouting& event_routing);
    // The window's handling object, or null when the window is not handled.
    std::shared_ptr<InWndProcHandling> Find(HWND window);
    // Gives the window its previous procedure back and forgets it.
    void RemoveWindow(HWND window);

private:
    threading::critical_section lock_;
    std::map<HWND, std::shared_ptr<InWndProcHandling>> windows_;
};

} // namespace zel::event_routing::impl
