// module_reference.cpp: a counted reference to a loaded module (see module_reference.h).
#include "framework/core/modules/module_reference.h"

namespace zel::win {

module_reference::module_reference(const void* address) noexcept {
    HMODULE module = nullptr;
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, static_cast<const wchar_t*>(address), &module)) {
        module_.reset(module);
    }
}

} // namespace zel::win
