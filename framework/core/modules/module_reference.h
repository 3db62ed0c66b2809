// module_reference.h: a counted reference to a loaded module, released when it goes.
//
// Keeps the module that contains an address loaded while code of that module runs
// (GetModuleHandleExW from-address, which adds a reference; FreeLibrary on release).
//
//   zel::win::module_reference module(callback_address);
//   if (!module) throw zel::exceptions::error("Provided module is invalid or already unloaded");
#pragma once
#include "framework/core/handles/basic_unique_handle.h"

#include <windows.h>

namespace zel::win {

struct module_reference_traits {
    using handle_type = HMODULE;
    static handle_type empty() noexcept { return nullptr; }
    static void close(handle_type module) noexcept { FreeLibrary(module); }
};

class module_reference {
public:
    // Empty when no loaded module contains the address.
    explicit module_reference(const void* address) noexcept;
    module_reference(const module_reference&) = delete;
    module_reference& operator=(const module_reference&) = delete;

    HMODULE get() const noexcept { return module_.get(); }
    explicit operator bool() const noexcept { return static_cast<bool>(module_); }

private:
    basic_unique_handle<module_reference_traits> module_;
};

} // namespace zel::win
