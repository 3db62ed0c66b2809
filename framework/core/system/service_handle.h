// service_handle.h: owner of a Service Control Manager or service handle.
//
//   zel::sys::service_handle manager(OpenSCManagerW(nullptr, L"ServicesActive", SC_MANAGER_ENUMERATE_SERVICE));
//   if (!manager) throw zel::exceptions::error(GetLastError(), "...");
//   zel::sys::service_handle service(OpenServiceW(manager.get(), name, SERVICE_QUERY_STATUS));
#pragma once
#include "framework/core/handles/basic_unique_handle.h"

#include <windows.h>

namespace zel::sys {

struct service_handle_traits {
    using handle_type = SC_HANDLE;
    static handle_type empty() noexcept { return nullptr; }
    static void close(handle_type handle) noexcept { CloseServiceHandle(handle); }
};

using service_handle = win::basic_unique_handle<service_handle_traits>;

} // namespace zel::sys
