// on_exit_registration.cpp: registering process-wide on-exit callbacks (see
// on_exit_registration.h).
#include "framework/core/lifetime/on_exit_registration.h"

#include "framework/core/exceptions/exceptions.h"

#include <windows.h>

namespace zel::storage {

namespace {

// The argument is the raw address of the callback_data that register_on_exit_callback handed to
// the connector, so that object has to outlive the registration.
void __cdecl call_callback_data(void* argument) {
    static_cast<callback_data*>(argument)->callable(); // empty: std::bad_function_call
}

struct holder_release {
    void operator()(callback_cookie_holder_ifc* holder) const noexcept { holder->release(); }
};

} // namespace

void callback_cookie_wrapper::release() noexcept {
    // The exchange hands the pointer to one caller only. A later call, such as the destructor's
    // after an explicit release, gets null and does nothing.
    if (callback_cookie_holder_ifc* holder = holder_.exchange(nullptr)) {
        holder->release();
        // Must follow the holder's release, because the registration refers to this data by raw
        // pointer.
        data_.reset();
    }
}

std::shared_ptr<callback_cookie_wrapper> register_on_exit_callback(const void* module_address, uint32_t priority,
                                                                   std::function<void()> callable) {
    // A null module name means the process's executable, even when this code runs in a DLL, so
    // every module reaches the same export.
    const auto connector = reinterpret_cast<register_connector_fn>(
        GetProcAddress(GetModuleHandleW(nullptr), "onexit_register_connector_velmora_2"));
    if (connector == nullptr) {
        throw exceptions::error("onexit_register_connector_velmora_2 export not found");
    }
    return register_on_exit_callback(connector, module_address, priority, std::move(callable));
}

std::shared_ptr<callback_cookie_wrapper> register_on_exit_callback(register_connector_fn connector,
                                                                   const void* module_address, uint32_t priority,
                                                                   std::function<void()> callable) {
    auto data = std::make_shared<callback_data>(callback_data{std::move(callable)});
    // Released (unregistered) before the callable goes if the wrapper cannot be made.
    std::unique_ptr<callback_cookie_holder_ifc, holder_release> holder(
        connector(&call_callback_data, data.get(), module_address, priority));
    if (!holder) {
        return {};
    }
    // The unique_ptr still owns the holder during the allocation, and data is moved from only once
    // the wrapper is constructed, so a failed allocation leaves both to be cleaned up here.
    auto wrapper = std::make_shared<callback_cookie_wrapper>(holder.get(), std::move(data));
    // Gives up ownership without unregistering; the wrapper now holds the pointer.
    holder.release();
    return wrapper;
}

} // namespace zel::storage
