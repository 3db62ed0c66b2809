// at_exit.cpp: the module's process-wide at-exit list, its C runtime hooks, its priority
// registry and its unload event (see at_exit.h).
#include "framework/core/lifetime/at_exit.h"

#include "framework/core/lifetime/at_exit_list.h"
#include "framework/core/lifetime/at_exit_priority_registry.h"
#include "framework/core/exceptions/exceptions.h"
#include "framework/core/handles/handle.h"

#include <atomic>
#include <cstdlib>

#include <windows.h>

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace zel::lifetime {

namespace {

constinit impl::at_exit_list actions;
constinit std::atomic<bool> hooks_installed{false};
constinit std::atomic<bool> unloading{false};
constinit std::atomic<HANDLE> published_unload_event{nullptr};
constinit std::atomic<impl::at_exit_priority_registry*> published_registry{nullptr};

impl::at_exit_priority_registry::connection hand_over_to_on_exit_callbacks(uint32_t on_exit_priority,
                                                                            std::function<void()> callback) {
    return storage::register_on_exit_callback(&__ImageBase, on_exit_priority, std::move(callback));
}

impl::at_exit_priority_registry& priority_registry() {
    if (impl::at_exit_priority_registry* published = published_registry.load()) {
        return *published;
    }
    auto* created = new impl::at_exit_priority_registry(&hand_over_to_on_exit_callbacks, &run_at_exit_actions);
    impl::at_exit_priority_registry* expected = nullptr;
    if (!published_registry.compare_exchange_strong(expected, created)) {
        delete created;
        return *expected;
    }
    return *created;
}

// The C runtime's exit callbacks: nothing may leave them.
void __cdecl run_remaining_actions_at_exit() noexcept {
    try {
        run_at_exit_actions(0);
    } catch (...) {
        // Only the unload event can fail; the actions must run all the same.
        impl::report_failed_action(nullptr);
        actions.run(0);
    }
}

void __cdecl destroy_priority_registry_at_exit() noexcept {
    delete published_registry.exchange(nullptr);
}

void __cdecl close_unload_event_at_exit() noexcept {
    const win::unique_handle closed(published_unload_event.exchange(nullptr));
}

bool is_main_executable() noexcept {
    return reinterpret_cast<HMODULE>(&__ImageBase) == GetModuleHandleW(nullptr);
}

// Installed during start-up at the latest, so the remaining lifetime actions run after the
// static destructors of every global built later, whether or not anything registered yet.
[[maybe_unused]] const bool hooks_ready = (install_runtime_hooks(), true);

} // namespace

void install_runtime_hooks() noexcept {
    if (hooks_installed.exchange(true)) {
        return;
    }
    // The runtime calls them in reverse order: the actions run first.
    std::atexit(&close_unload_event_at_exit);
    std::atexit(&destroy_priority_registry_at_exit);
    std::atexit(&run_remaining_actions_at_exit);
    if (!is_main_executable()) {
        try {
            main::impl::push_at_exit_action([] { run_at_exit_actions(unload_minimum_priority); });
        } catch (...) {
            // Without it the actions still run at this module's runtime exit.
        }
    }
}

void register_at_exit_action(at_exit_action_node_base* node) {
    const uint32_t priority = node->priority();
    actions.push(node);
    install_runtime_hooks();
    try {
        priority_registry().note_registration(priority);
    } catch (...) {
        // Without the registry the node still runs at C runtime exit.
    }
}

void run_at_exit_actions(uint32_t minimum_priority) {
    unloading.store(true);
    SetEvent(unload_event());
    actions.run(minimum_priority);
}

bool is_unloading() noexcept {
    return unloading.load();
}

void* unload_event() {
    if (HANDLE published = published_unload_event.load()) {
        return published;
    }
    HANDLE created = CreateEventW(nullptr, TRUE, unloading.load() ? TRUE : FALSE, nullptr);
    if (created == nullptr) {
        throw exceptions::error(static_cast<int32_t>(GetLastError()), "Cannot create event");
    }
    HANDLE expected = nullptr;
    if (!published_unload_event.compare_exchange_strong(expected, created)) {
        const win::unique_handle lost(created); // another thread published first
        return expected;
    }
    return created; // closed by the runtime exit hook
}

} // namespace zel::lifetime
