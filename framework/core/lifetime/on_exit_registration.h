// on_exit_registration.h: registering a process-wide on-exit callback from any module.
//
// The callable is kept in this module (callback_data) and registered in the executable's
// on-exit callback store through its exported connector onexit_register_connector_velmora_2,
// with a small trampoline that calls it. The returned wrapper keeps the registration alive:
// releasing it (or dropping the last reference) unregisters the callback first and only then
// frees the callable, so a registered callable is never freed.
//
//   auto registration = zel::storage::register_on_exit_callback(&__ImageBase, 1000, [] { flush(); });
//   if (!registration) ...   // the store does not exist yet (before the executable's start-up)
#pragma once
#include "framework/core/lifetime/callback_store.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace zel::storage {

// The exported registration connector's type: callback(argument) runs at exit.
using on_exit_callback_fn = void(__cdecl*)(void* argument);
using register_connector_fn = callback_cookie_holder_ifc*(__cdecl*)(on_exit_callback_fn callback, void* argument,
                                                                     const void* module_address, uint32_t priority);

struct callback_data {
    std::function<void()> callable;
};

class callback_cookie_wrapper {
public:
    callback_cookie_wrapper(callback_cookie_holder_ifc* holder, std::shared_ptr<callback_data> data) noexcept
        : holder_(holder), data_(std::move(data)) {}
    ~callback_cookie_wrapper() { release(); }
    callback_cookie_wrapper(const callback_cookie_wrapper&) = delete;
    callback_cookie_wrapper& operator=(const callback_cookie_wrapper&) = delete;

    // Unregisters the callback, then lets the callable go. Any thread; once only.
    void release() noexcept;

private:
    std::atomic<callback_cookie_holder_ifc*> holder_;
    std::shared_ptr<callback_data> data_;
};

// Registers through the executable's exported connector. Empty result when the connector
// answers null (the store is not available yet); throws zel::exceptions::error
// "onexit_register_connector_velmora_2 export not found" when the executable has no connector.
std::shared_ptr<callback_cookie_wrapper> register_on_exit_callback(const void* module_address, uint32_t priority,
                                                                   std::function<void()> callable);

// The same through the given connector.
std::shared_ptr<callback_cookie_wrapper> register_on_exit_callback(register_connector_fn connector,
                                                                   const void* module_address, uint32_t priority,
                                                                   std::function<void()> callable);

} // namespace zel::storage
