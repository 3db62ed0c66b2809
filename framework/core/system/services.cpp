// services.cpp: listing services and drivers (see services.h).
#include "framework/core/system/services.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/system/service_enumeration.h"
#include "framework/core/system/service_handle.h"

namespace zel::sys {

namespace {

// A configuration that does not fit counts as unreadable.
constexpr DWORD configuration_buffer_size = 8192;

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

void read_process_status(SC_HANDLE service, service_info& record) {
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    if (QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof status,
                             &needed)) {
        record.process_status = status;
    }
}

} // namespace

void for_each_service(DWORD type_mask, const service_visitor& visit) {
    const service_handle manager(OpenSCManagerW(nullptr, SERVICES_ACTIVE_DATABASEW, SC_MANAGER_ENUMERATE_SERVICE));
    if (!manager) {
        throw exceptions::error(static_cast<int32_t>(GetLastError()), "Unable to open the service control manager!");
    }
    for_each_service_entry(
        [&](ENUM_SERVICE_STATUSW* page, DWORD size, DWORD* needed, DWORD* returned, DWORD* resume) {
            return EnumServicesStatusW(manager.get(), type_mask, SERVICE_STATE_ALL, page, size, needed, returned,
                                       resume);
        },
        [&](const ENUM_SERVICE_STATUSW& entry) { visit(manager.get(), entry); });
}

void add_service_record(std::vector<service_info>& services, SC_HANDLE manager, const ENUM_SERVICE_STATUSW& entry) {
    service_info record;
    record.name = entry.lpServiceName != nullptr ? entry.lpServiceName : L"";
    record.display_name = entry.lpDisplayName != nullptr ? entry.lpDisplayName : L"";
    record.status = entry.ServiceStatus;
    const service_handle service(
        OpenServiceW(manager, record.name.c_str(), SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS));
    if (service) {
        read_configuration(service.get(), record);
        read_process_status(service.get(), record);
    }
    services.push_back(std::move(record));
}

std::vector<service_info> enumerate_services(DWORD type_mask) {
    std::vector<service_info> services;
    for_each_service(type_mask, [&](SC_HANDLE manager, const ENUM_SERVICE_STATUSW& entry) {
        add_service_record(services, manager, entry);
    });
    return services;
}

} // namespace zel::sys
