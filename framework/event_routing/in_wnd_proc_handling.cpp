// in_wnd_proc_handling.cpp: subclassed windows and the calls run inside their procedure.
#include "framework/event_routing/in_wnd_proc_handling.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/lifetime/lifetime_object.h"
#include "framework/core/log/log_client.h"
#include "framework/hashing/random/random.h"

#include <random>

namespace zel::event_routing {

namespace {

constexpr auto tag = log::make_tag("event_rout");

class function_call final : public IInWndProcCall {
public:
    explicit function_call(std::function<void()> call) : call_(std::move(call)) {}
    void in_wnd_proc_call() override { call_(); }

private:
    std::function<void()> call_;
};

uint32_t system_random_device() {
    std::random_device device;
    return device();
}

// Registering the same text yields the same message number throughout the session, so another
// process can hold this number too. The marker below, drawn when this code is loaded, travels in
// wparam to tell this module's own messages apart.
const UINT private_message = RegisterWindowMessageW(L"InWndProcHandlingManager-F11114B9-D845-458F-828D-30B1800AA4EA");
const uint32_t private_marker = impl::draw_marker(&system_random_device);

void log_failure(const char* where, const std::exception* e) noexcept {
    auto line = log::make_log_line(log::level::error, tag);
    line.set_exception(e);
    line << where;
}

} // namespace

std::shared_ptr<IInWndProcCall> make_in_wnd_proc_call(std::function<void()> call) {
    return std::make_shared<function_call>(std::move(call));
}

namespace impl {

UINT in_wnd_proc_message() noexcept {
    return private_message;
}

uint32_t in_wnd_proc_marker() noexcept {
    return private_marker;
}

// Works without a random device: whatever device throws is swallowed, and the low 32 bits of
// random64 serve instead.
uint32_t draw_marker(uint32_t (*device)()) noexcept {
    try {
        return device();
    } catch (...) {
        return static_cast<uint32_t>(crypto::random64());
    }
}

namespace {

// Failures end up in the log alone. The window procedure answers 0 either way, so a SendCall
// caller cannot tell a call that threw from one that succeeded.
void run_guarded(IInWndProcCall& call) noexcept {
    try {
        call.in_wnd_proc_call();
    } catch (const std::exception& e) {
        log_failure("A call inside the window procedure failed.", &e);
    } catch (...) {
        log_failure("A call inside the window procedure failed with an unknown exception.", nullptr);
    }
}

// The procedure of every handled window. No exception may leave it: it would have to unwind
// through the system's frames, which ends the process.
LRESULT CALLBACK handling_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // Holds a reference for the whole message: on WM_NCDESTROY the manager drops its own, yet the
    // previous procedure stored in the handling is still needed below.
    std::shared_ptr<InWndProcHandling> handling;
    try {
        const std::shared_ptr<InWndProcHandlingManager> manager = InWndProcHandlingManager::Global();
        handling = manager->Find(window);
        // WM_NCDESTROY is the last message a window gets. Any thread or process can send a
        // WM_DESTROY to a window that lives on, so that message must not end the handling.
        if (message == WM_NCDESTROY) {
            manager->RemoveWindow(window);
        }
        if (handling && message == private_message && wparam == private_marker) {
            handling->run_call(lparam);
            return 0;
        }
    } catch (const std::exception& e) {
        log_failure("The window procedure of in-window-procedure handling failed.", &e);
    } catch (...) {
        log_failure("The window procedure of in-window-procedure handling failed.", nullptr);
    }
    if (!handling) {
        return DefWindowProcW(window, message, wparam, lparam);
    }
    try {
        // The value SetWindowLongPtrW returned may be a special handle instead of a function
        // address, so it has to go through CallWindowProcW.
        return CallWindowProcW(handling->previous_window_procedure(), window, message, wparam, lparam);
    } catch (...) {
        log_failure("The previous window procedure failed.", nullptr);
        return 0;
    }
}

void restore_window_procedure(HWND window, const InWndProcHandling& handling) noexcept {
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(handling.previous_window_procedure()));
}

} // namespace

InWndProcHandling::InWndProcHandling(HWND window, WNDPROC previous_window_procedure,
                                     std::shared_ptr<tasklib::task_queue_ifc> queue)
    : window_(window), previous_window_procedure_(previous_window_procedure), task_queue_(std::move(queue)) {}

InWndProcHandling::~InWndProcHandling() {
    kept_objects_.clear();
    call_queue_.clear();  // posted calls that never ran are dropped
}

// The handling shares ownership of the object until the cookie's callback runs or the handling is
// destroyed. The callback holds a weak reference, so it does not prolong the handling's life, and
// a raw pointer that is compared but not dereferenced. An object kept twice has two entries, and
// one callback removes one of them.
std::shared_ptr<tasklib::keep_registered> InWndProcHandling::KeepObject(const std::shared_ptr<mi::IExportable>& object) {
    {
        const sync::critical_section_lock guard(kept_objects_lock_);
        kept_objects_.push_back(object);
    }
    const std::weak_ptr<InWndProcHandling> self = shared_from_this();
    const mi::IExportable* key = object.get();
    return tasklib::make_reg_cookie([self, key]() noexcept {
        if (const std::shared_ptr<InWndProcHandling> alive = self.lock()) {
            alive->forget_kept_object(key);
        }
    });
}

void InWndProcHandling::forget_kept_object(const mi::IExportable* object) {
    // Declared before the guard so that it is destroyed after the unlock: if this was the last
    // reference, the object's destructor runs outside the lock.
    std::shared_ptr<mi::IExportable> released;
    const sync::critical_section_lock guard(kept_objects_lock_);
    for (auto it = kept_objects_.begin(); it != kept_objects_.end(); ++it) {
        if (it->get() == object) {
            released = std::move(*it);
            kept_objects_.erase(it);
            break;
        }
    }
}

// The call is queued before the message is posted, because the window's thread may handle the
// message at once. An lparam of 0 tells run_call to take the oldest queued call.
BOOL InWndProcHandling::PostCall(const std::shared_ptr<IInWndProcCall>& call) {
    {
        const sync::critical_section_lock guard(call_queue_lock_);
        call_queue_.push_back(call);
    }
    return PostMessageW(window_, private_message, private_marker, 0);
}

// The pointer is not owned: the caller keeps the call alive until this returns. The message
// carries a number instead of the pointer, and run_call looks that number up in sent_calls_.
LRESULT InWndProcHandling::SendCall(IInWndProcCall* call) {
    LPARAM sequence = 0;
    {
        const sync::critical_section_lock guard(call_queue_lock_);
        do {
            // Unsigned arithmetic wraps around: after 4294967295 comes 0, which is skipped because
            // it marks posted calls, and then 1. Numbers of calls still in flight are skipped too.
            last_sequence_ = static_cast<LPARAM>(static_cast<uint32_t>(last_sequence_) + 1);
        } while (last_sequence_ == 0 || sent_calls_.contains(last_sequence_));
        sequence = last_sequence_;
        sent_calls_[sequence] = call;
    }
    // Sent without the lock, as run_call takes the same lock on the window's thread and the two
    // would wait for each other.
    const LRESULT result = SendMessageW(window_, private_message, private_marker, sequence);
    const sync::critical_section_lock guard(call_queue_lock_);
    // Does nothing when run_call has taken the entry; it matters when the message did not get that
    // far, for example because the window is gone.
    sent_calls_.erase(sequence);
    return result;
}

void InWndProcHandling::run_call(LPARAM sequence) {
    if (sequence != 0) {
        IInWndProcCall* sent = nullptr;
        {
            const sync::critical_section_lock guard(call_queue_lock_);
            const auto found = sent_calls_.find(sequence);
            if (found != sent_calls_.end()) {
                sent = found->second;
                // Taking the entry out makes the number good for one run; a repeated message with
                // it finds nothing and is ignored.
                sent_calls_.erase(found);
            }
        }
        if (sent != nullptr) {
            run_guarded(*sent);
        }
        return;
    }
    std::shared_ptr<IInWndProcCall> posted;
    {
        const sync::critical_section_lock guard(call_queue_lock_);
        if (call_queue_.empty()) {
            return;
        }
        posted = std::move(call_queue_.front());
        call_queue_.pop_front();
    }
    run_guarded(*posted);
}

std::shared_ptr<InWndProcHandlingManager> InWndProcHandlingManager::Global() {
    static constinit lifetime::lifetime_object<std::shared_ptr<InWndProcHandlingManager>, in_wnd_proc_manager_priority>
        holder;
    return holder.access([] {
        return std::make_unique<std::shared_ptr<InWndProcHandlingManager>>(std::make_shared<InWndProcHandlingManager>());
    });
}

InWndProcHandlingManager::~InWndProcHandlingManager() {
    // Windows that outlive the manager get their own procedures back: the handling procedure
    // finds no manager any more and could only pass their messages to the default one.
    for (const auto& [window, handling] : windows_) {
        restore_window_procedure(window, *handling);
    }
}

std::shared_ptr<InWndProcHandling> InWndProcHandlingManager::GetForWindow(HWND window, IEventRouting& event_routing) {
    // Held across the swap and the insertion: a message handled meanwhile on another thread waits
    // in Find until the entry is filled. Otherwise it would see no handling and go to
    // DefWindowProcW.
    const sync::critical_section_lock guard(lock_);
    // operator[] adds an empty entry for a new window. For a known window the existing handling is
    // returned and event_routing is not used.
    std::shared_ptr<InWndProcHandling>& handling = windows_[window];
    if (!handling) {
        try {
            const auto previous = reinterpret_cast<WNDPROC>(
                SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&handling_window_procedure)));
            if (previous == nullptr) {
                throw exceptions::error(static_cast<int32_t>(GetLastError()), "Unable to subclass the window.");
            }
            handling = std::make_shared<InWndProcHandling>(window, previous, event_routing.CreateTaskQueue());
        } catch (...) {
            windows_.erase(window);
            throw;
        }
    }
    return handling;
}

std::shared_ptr<InWndProcHandling> InWndProcHandlingManager::Find(HWND window) {
    const sync::critical_section_lock guard(lock_);
    const auto found = windows_.find(window);
    return found == windows_.end() ? nullptr : found->second;
}

void InWndProcHandlingManager::RemoveWindow(HWND window) {
    // Outlives the guard, so if this is the last reference, the handling and its kept objects are
    // released after the unlock.
    std::shared_ptr<InWndProcHandling> removed;
    const sync::critical_section_lock guard(lock_);
    const auto found = windows_.find(window);
    if (found == windows_.end()) {
        return;
    }
    restore_window_procedure(window, *found->second);
    removed = std::move(found->second);
    windows_.erase(found);
}

} // namespace impl

} // namespace zel::event_routing
