#include "app/ui/precheck/av_service.h"

#include "framework/core/processes/detached_thread.h"
#include "framework/core/system/service_handle.h"

#include <chrono>
#include <exception>
#include <future>
#include <memory>

namespace zel::app {

namespace {

bool query_status(SC_HANDLE service, SERVICE_STATUS_PROCESS& status) {
    DWORD needed = 0;
    return QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof(status),
                                &needed) != FALSE;
}

// A tenth of the wait hint, but at least one second and at most ten.
DWORD poll_pause(const SERVICE_STATUS_PROCESS& status) {
    const DWORD tenth = status.dwWaitHint / 10;
    return tenth < 1000 ? 1000 : tenth > 10000 ? 10000 : tenth;
}

// Waits while the service stays in the pending state and reports progress. False when a query
// fails (its code in error) or the wait hint passes without a grown checkpoint.
bool wait_while_pending(SC_HANDLE service, DWORD pending, SERVICE_STATUS_PROCESS& status, DWORD& error) {
    ULONGLONG clock = GetTickCount64();
    DWORD checkpoint = status.dwCheckPoint;
    while (status.dwCurrentState == pending) {
        Sleep(poll_pause(status));
        if (!query_status(service, status)) {
            error = GetLastError();
            return false;
        }
        if (status.dwCheckPoint > checkpoint) {
            clock = GetTickCount64();
            checkpoint = status.dwCheckPoint;
        } else if (GetTickCount64() - clock > status.dwWaitHint) {
            return false;
        }
    }
    return true;
}

// The product names its service by display name; where the key name differs, the manager knows
// the service only under the key name it gives for that display name.
sys::service_handle open_service(SC_HANDLE manager, const std::wstring& name, DWORD access) {
    sys::service_handle service(OpenServiceW(manager, name.c_str(), access));
    if (service || GetLastError() != ERROR_SERVICE_DOES_NOT_EXIST) {
        return service;
    }
    wchar_t key_name[257]{};  // a service name has at most 256 characters
    DWORD size = ARRAYSIZE(key_name);
    if (!GetServiceKeyNameW(manager, name.c_str(), key_name, &size)) {
        SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
        return service;
    }
    return sys::service_handle(OpenServiceW(manager, key_name, access));
}

} // namespace

service_status query_service(const std::wstring& name) {
    service_status result;
    const sys::service_handle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ENUMERATE_SERVICE));
    const sys::service_handle service =
        manager ? open_service(manager.get(), name, SERVICE_QUERY_STATUS) : sys::service_handle();
    SERVICE_STATUS_PROCESS status{};
    if (!manager || !service || !query_status(service.get(), status)) {
        result.error = GetLastError();
        // A failure must never read as "running" nor as code 0.
        result.error = result.error != 0 ? result.error : ERROR_INTERNAL_ERROR;
        return result;
    }
    result.running = status.dwCurrentState == SERVICE_RUNNING;
    return result;
}

uint32_t start_service_and_wait(const std::wstring& name) {
    const sys::service_handle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    const sys::service_handle service =
        manager ? open_service(manager.get(), name, SERVICE_ALL_ACCESS) : sys::service_handle();
    SERVICE_STATUS_PROCESS status{};
    if (!manager || !service || !query_status(service.get(), status)) {
        return GetLastError();
    }
    DWORD error = 0;
    if (status.dwCurrentState == SERVICE_STOP_PENDING &&
        !wait_while_pending(service.get(), SERVICE_STOP_PENDING, status, error)) {
        return error != 0 ? error : ERROR_TIMEOUT;
    }
    if (status.dwCurrentState != SERVICE_STOPPED) {
        // Running or on its way already: nothing to start.
        return GetLastError();
    }
    if (!StartServiceW(service.get(), 0, nullptr) || !query_status(service.get(), status)) {
        return GetLastError();
    }
    if (!wait_while_pending(service.get(), SERVICE_START_PENDING, status, error) && error != 0) {
        return error;
    }
    if (status.dwCurrentState == SERVICE_RUNNING) {
        return 0;
    }
    // A service still pending when its hint ran out has no exit code yet: that is no success.
    return status.dwWin32ExitCode != 0 ? status.dwWin32ExitCode : ERROR_SERVICE_REQUEST_TIMEOUT;
}

service_start start_service_within(const std::wstring& name, DWORD timeout_ms) {
    // The thread owns its half of the result: a start that outlives the wait writes into it
    // when nobody reads it any more.
    auto result = std::make_shared<std::promise<uint32_t>>();
    std::future<uint32_t> started = result->get_future();
    sys::start_detached_thread([name, result]() noexcept {
        try {
            result->set_value(start_service_and_wait(name));
        } catch (const std::exception&) {
            result->set_value(ERROR_INTERNAL_ERROR);
        }
    });
    if (started.wait_for(std::chrono::milliseconds(timeout_ms)) != std::future_status::ready) {
        return {true, 0};
    }
    return {false, started.get()};
}

} // namespace zel::app
