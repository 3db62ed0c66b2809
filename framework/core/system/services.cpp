// services.cpp: listing services and drivers (see services.h).
#include "framework/core/system/services.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/system/service_enumeration.h"
#include "framework/core/system/service_handle.h"

#include <mutex>

namespace zel::sys {

namespace {

// A configuration that does not fit counts as unreadable.
constexpr DWORD configuration_buffer_size = 8192;

// The strings of a QUERY_SERVICE_CONFIGW lie behind the structure in the same buffer, so the path
// is copied into the record before the buffer goes out of scope. When the query fails, the record
// keeps its defaults and configuration_valid stays false.
void read_configuration(SC_HANDLE service, service_info& record) {
    alignas(QUERY_SERVICE_CONFIGW) unsigned char buffer[configuration_buffer_size];
    auto* configuration = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer);
    DWORD needed = 0;
    if (!QueryServiceConfigW(service, configuration, configuration_buffer_size, &needed)) {
        return;
    }
    record.configuration_valid = true;
    record.start_type = configuration->dwStartType;
    if (configuration->lpBinaryPathName != nullptr) {
        record.binary_path = configuration->lpBinaryPathName;
    }
}

// The query fills a local structure that reaches the record only on success, so a failed query
// leaves process_status all zero.
void read_process_status(SC_HANDLE service, service_info& record) {
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    if (QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof status,
                             &needed)) {
        record.process_status = status;
    }
}

// Under Wine a manager call can fail with ERROR_INVALID_HANDLE while another thread of the
// process opens or closes manager handles. The process's own walks take turns, and a walk that
// failed that way (another part of the process may use the manager meanwhile) is done again.
std::mutex service_manager_turn;

constexpr DWORD service_walk_pause_ms = 100;

// The returned walk owns the manager handle together with the entries, so visitors can still open
// services through it. A throw on the way destroys the walk and its handle.
detail::service_walk walk_once(DWORD type_mask) {
    detail::service_walk walk;
    walk.manager.reset(OpenSCManagerW(nullptr, SERVICES_ACTIVE_DATABASEW, SC_MANAGER_ENUMERATE_SERVICE));
    if (!walk.manager) {
        throw exceptions::error(static_cast<int32_t>(GetLastError()), "Unable to open the service control manager!");
    }
    const SC_HANDLE manager = walk.manager.get();
    for_each_service_entry(
        [&](ENUM_SERVICE_STATUSW* page, DWORD size, DWORD* needed, DWORD* returned, DWORD* resume) {
            return EnumServicesStatusW(manager, type_mask, SERVICE_STATE_ALL, page, size, needed, returned, resume);
        },
        [&](const ENUM_SERVICE_STATUSW& entry) {
            // The entry's name pointers lead into the page buffer, which for_each_service_entry
            // frees after each page, so the texts are copied here.
            walk.entries.push_back({entry.lpServiceName != nullptr ? entry.lpServiceName : L"",
                                    entry.lpDisplayName != nullptr ? entry.lpDisplayName : L"", entry.ServiceStatus});
        });
    return walk;
}

} // namespace

namespace detail {

service_walk walk_with_attempts(const std::function<service_walk()>& walk_once, DWORD pause_ms) {
    for (int attempt = 1;; ++attempt) {
        try {
            return walk_once();
        } catch (const exceptions::error& failure) {
            // With service_walk_attempts at 3, invalid-handle failures on runs 1 and 2 are
            // followed by a pause and one on run 3 is rethrown; at 100 ms a pause, the retries
            // sleep 200 ms at most.
            if (failure.code() != ERROR_INVALID_HANDLE || attempt == service_walk_attempts) {
                throw;
            }
        }
        Sleep(pause_ms);
    }
}

} // namespace detail

// The turn is held through the visits as well as the walk, and std::mutex is not recursive, so a
// visitor must not start another walk on the same thread.
void for_each_service(DWORD type_mask, const service_visitor& visit) {
    const std::lock_guard turn(service_manager_turn);
    const detail::service_walk walk = detail::walk_with_attempts([type_mask] { return walk_once(type_mask); },
                                                                 service_walk_pause_ms);
    for (const detail::listed_service& listed : walk.entries) {
        ENUM_SERVICE_STATUSW entry{};
        // The Windows structure has non-const pointers, hence the casts. The texts belong to walk
        // and die when this function returns, so a visitor that keeps them must copy them.
        entry.lpServiceName = const_cast<wchar_t*>(listed.name.c_str());
        entry.lpDisplayName = const_cast<wchar_t*>(listed.display_name.c_str());
        entry.ServiceStatus = listed.status;
        if (!visit(walk.manager.get(), entry)) {
            return;
        }
    }
}

bool add_service_record(const service_sink& found, SC_HANDLE manager, const ENUM_SERVICE_STATUSW& entry) {
    service_info record;
    record.name = entry.lpServiceName != nullptr ? entry.lpServiceName : L"";
    record.display_name = entry.lpDisplayName != nullptr ? entry.lpDisplayName : L"";
    record.status = entry.ServiceStatus;
    // Both rights are asked for in one open, so a service that refuses either one gets neither
    // query and is passed on with the enumeration's data only.
    const service_handle service(
        OpenServiceW(manager, record.name.c_str(), SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS));
    if (service) {
        read_configuration(service.get(), record);
        read_process_status(service.get(), record);
    }
    return found(std::move(record));
}

std::vector<service_info> enumerate_services(DWORD type_mask) {
    std::vector<service_info> services;
    // Answering true each time keeps the walk going to its last entry.
    enumerate_services(type_mask, [&services](service_info&& service) {
        services.push_back(std::move(service));
        return true;
    });
    return services;
}

void enumerate_services(DWORD type_mask, const service_sink& found) {
    for_each_service(type_mask, [&found](SC_HANDLE manager, const ENUM_SERVICE_STATUSW& entry) {
        return add_service_record(found, manager, entry);
    });
}

} // namespace zel::sys
