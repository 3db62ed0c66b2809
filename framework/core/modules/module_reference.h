// module_reference.h: a counted reference to a loaded module, released when it goes.
//
// Keeps the module that contains an address loaded while code of that module runs
// (GetModuleHandleExW from-address, which adds a reference; FreeLibrary on release).
//
//   zel::win::module_reference module(callback_address);
//   if (!module) throw zel::exceptions::error("Provided module is invalid or already unloaded");
#pragma once
#include <windows.h>

namespace zel::win {

class module_reference {
public:
    // Empty when no loaded module contains the address.
    explicit module_reference(const void* address) noexcept;
    ~module_reference();
    module_reference(const module_reference&) = delete;
    module_reference& operator=(const module_reference&) = delete;

    HMODULE get() const noexcept { return module_; }
    explicit operator bool() const noexcept { return module_ != nullptr; }

private:
    HMODULE module_ = nullptr;
};

} // namespace zel::win
