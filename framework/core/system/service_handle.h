// service_handle.h: owner of a Service Control Manager or service handle.
//
//   zel::sys::service_handle manager(OpenSCManagerW(nullptr, L"ServicesActive", SC_MANAGER_ENUMERATE_SERVICE));
//   if (!manager) throw zel::exceptions::error(GetLastError(), "...");
//   zel::sys::service_handle service(OpenServiceW(manager.get(), name, SERVICE_QUERY_STATUS));
#pragma once
#include <windows.h>

namespace zel::sys {

class service_handle {
public:
    service_handle() noexcept = default;
    explicit service_handle(SC_HANDLE handle) noexcept : handle_(handle) {}
    ~service_handle();
    service_handle(service_handle&& other) noexcept;
    service_handle& operator=(service_handle&& other) noexcept;
    service_handle(const service_handle&) = delete;
    service_handle& operator=(const service_handle&) = delete;

    SC_HANDLE get() const noexcept { return handle_; }
    explicit operator bool() const noexcept { return handle_ != nullptr; }

private:
    SC_HANDLE handle_ = nullptr;
};

} // namespace zel::sys
