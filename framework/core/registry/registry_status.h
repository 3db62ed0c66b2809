// registry_status.h: how the registry functions hand back their outcome.
//
// The status goes to the thread's last error and the result says whether it was a success.
//
//   return zel::registry::detail::report(RegDeleteValueW(key.get(), name));
#pragma once
#include <windows.h>

namespace zel::registry::detail {

inline bool report(LSTATUS status) noexcept {
    SetLastError(static_cast<DWORD>(status));
    return status == ERROR_SUCCESS;
}

} // namespace zel::registry::detail
