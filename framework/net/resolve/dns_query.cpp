// dns_query.cpp: see dns_query.h.
#include "framework/net/resolve/dns_query.h"

#include "framework/core/handles/handle.h"

#include <cstring>
#include <string>

namespace zel::net {

namespace {

struct query_context {
    uint16_t type;
    const dns_api* api;
    std::vector<dns_address> addresses;
    DNS_STATUS status = 0;
    HANDLE completed;
};

void collect(query_context& context, PDNS_RECORD records) {
    for (PDNS_RECORD record = records; record != nullptr; record = record->pNext) {
        if (record->wType != context.type) {
            continue;
        }
        if (context.type == DNS_TYPE_A) {
            dns_address address(4);
            std::memcpy(address.data(), &record->Data.A.IpAddress, 4);
            context.addresses.push_back(std::move(address));
        } else {
            dns_address address(16);
            std::memcpy(address.data(), &record->Data.AAAA.Ip6Address, 16);
            context.addresses.push_back(std::move(address));
        }
    }
}

// Runs on a DNS API thread (or at once); signals last, after which the context may be gone.
VOID WINAPI query_completed(PVOID raw_context, dns_query_result* result) {
    auto& context = *static_cast<query_context*>(raw_context);
    context.status = result->QueryStatus;
    if (result->QueryStatus == 0) {
        try {
            collect(context, result->pQueryRecords);
        } catch (...) {
            context.status = ERROR_NOT_ENOUGH_MEMORY;
        }
        context.api->free(result->pQueryRecords, DnsFreeRecordList);
    }
    SetEvent(context.completed);
}

[[noreturn]] void fail(const char* step, DWORD code) {
    SetLastError(code);
    throw dns_query_failed(step, code);
}

std::vector<dns_address> query_synchronously(const std::wstring& host, uint16_t type, const dns_api& api) {
    SetLastError(0);
    PDNS_RECORD records = nullptr;
    const DNS_STATUS status = api.query_w(host.c_str(), type, DNS_QUERY_STANDARD, nullptr, &records, nullptr);
    if (status != 0) {
        SetLastError(static_cast<DWORD>(status));
        return {};
    }
    query_context context{type, &api, {}, 0, nullptr};
    try {
        collect(context, records);
    } catch (...) {
        api.free(records, DnsFreeRecordList);
        throw;
    }
    api.free(records, DnsFreeRecordList);
    return std::move(context.addresses);
}

} // namespace

dns_query_failed::dns_query_failed(const char* step, uint32_t code)
    : exceptions::error(static_cast<int32_t>(code), step + std::to_string(code)) {}

std::vector<dns_address> dns_query(const std::wstring& host, tasklib::duration timeout, uint16_t type,
                                   const dns_api& api) {
    if (api.query_ex == nullptr || api.cancel == nullptr) {
        return query_synchronously(host, type, api);
    }
    const win::unique_handle completed(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!completed) {
        fail("CreateEvent failed with error ", GetLastError());
    }
    query_context context{type, &api, {}, 0, completed.get()};
    dns_query_request request{};
    request.Version = dns_query_request_version1;
    request.QueryName = host.c_str();
    request.QueryType = type;
    request.QueryOptions = DNS_QUERY_STANDARD;
    request.pQueryCompletionCallback = &query_completed;
    request.pQueryContext = &context;
    dns_query_result result{};
    result.Version = dns_query_request_version1;
    dns_query_cancel cancel{};

    const DNS_STATUS started = api.query_ex(&request, &result, &cancel);
    if (started == 0) {
        query_completed(&context, &result);
    } else if (started == dns_request_pending) {
        DWORD waited = WaitForSingleObject(completed.get(), tasklib::to_wait_milliseconds(timeout));
        if (waited == WAIT_TIMEOUT) {
            api.cancel(&cancel);
            // The completion still comes and writes into the context: wait for it.
            waited = WaitForSingleObject(completed.get(), INFINITE);
        }
        if (waited != WAIT_OBJECT_0) {
            fail("WaitForSingleObject failed with error ", waited);
        }
    } else {
        fail("DnsQueryEx failed with error ", static_cast<DWORD>(started));
    }
    if (context.status != 0) {
        throw dns_query_failed("DnsQueryEx completed with error ", static_cast<uint32_t>(context.status));
    }
    return std::move(context.addresses);
}

} // namespace zel::net
