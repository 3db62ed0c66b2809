// service_handle.cpp: owner of a Service Control Manager or service handle (see service_handle.h).
#include "framework/core/system/service_handle.h"

#include <utility>

namespace zel::sys {

service_handle::~service_handle() {
    if (handle_ != nullptr) {
        CloseServiceHandle(handle_);
    }
}

service_handle::service_handle(service_handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

service_handle& service_handle::operator=(service_handle&& other) noexcept {
    if (this != &other) {
        service_handle old(std::exchange(handle_, std::exchange(other.handle_, nullptr)));
    }
    return *this;
}

} // namespace zel::sys
