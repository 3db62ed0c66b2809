// on_exit_callback_store.h: the executable's store of process-wide on-exit callbacks.
//
// Framework copies in any module of the process register callbacks here (through the exported
// connector onexit_register_connector_velmora_2); they run once, highest priority first, right
// after the program's main function returns. A record moves from the pending to the finished
// list when it starts to run and stays there until its cookie is released; releasing the
// cookie earlier means the callback never runs. Before the callback is called its module gets
// an extra reference (the module must still be loaded); a failure ends the pass.
//
//   auto store = zel::storage::detail::get_on_exit_callback_store();   // empty before start-up
//   zel::storage::callback_cookie cookie = store->add([] { flush(); }, &__ImageBase, 1000);
#pragma once
#include "framework/core/lifetime/callback_store.h"
#include "framework/core/lifetime/critical_section.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>

namespace zel::storage::detail {

class on_exit_callback_store final : public callback_store {
public:
    static std::shared_ptr<on_exit_callback_store> create();

    // Queues the callable; among equal priorities the newest runs first. Priorities compare as
    // unsigned. The cookie unregisters it.
    callback_cookie add(std::function<void()> callable, const void* module_address, uint32_t priority);

    void remove(callback_cookie& cookie) noexcept override;

    // Runs the pending callbacks (also those added meanwhile) in priority order. Throws
    // zel::exceptions::error "Provided module is invalid or already unloaded" when a
    // callback's module is gone, or what a callback throws; the pass then stops.
    void run();

    size_t pending_count() const noexcept;
    size_t finished_count() const noexcept;

private:
    struct record {
        std::function<void()> callable;
        const void* module_address;
        uint32_t priority;
        int32_t id;
    };

    on_exit_callback_store() noexcept = default;
    static void call(record& callback);

    std::weak_ptr<on_exit_callback_store> self_;
    mutable threading::critical_section lock_;
    std::atomic<int32_t> last_id_{0};
    std::list<record> pending_;
    std::list<record> finished_;
};

// The process's store, created on the first call after the executable's static initialisation
// (empty before it); creating it queues run_on_exit_callbacks on the after-main list.
std::shared_ptr<on_exit_callback_store> get_on_exit_callback_store();

// Runs the store's pending callbacks.
void run_on_exit_callbacks();

// Registers callback(argument) in the store and returns the holder of its cookie: what the
// exported registration connector hands out.
callback_cookie_holder_ifc* add_to_store(on_exit_callback_store& store, void (*callback)(void*), void* argument,
                                         const void* module_address, uint32_t priority);

} // namespace zel::storage::detail
