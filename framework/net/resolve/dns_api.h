// dns_api.h: the Windows DNS API functions the own name resolution calls, as a table, so the
// asynchronous path can be driven by stand-in functions where the system lacks it.
//
// The toolchain does not declare DnsQueryEx's records; they are declared here as the system
// defines them. DnsQueryEx and DnsCancelQuery are looked up at run time (Windows 8 and later);
// DnsQuery_W and DnsFree are imported, so the DNS module is always loaded.
//
//   const zel::net::dns_api& api = zel::net::system_dns_api();
//   if (api.query_ex && api.cancel) { ... asynchronous ... } else { api.query_w(...); }
#pragma once
#include <windows.h>
#include <windns.h>

namespace zel::net {

inline constexpr DNS_STATUS dns_request_pending = 9506; // DNS_REQUEST_PENDING
inline constexpr ULONG dns_query_request_version1 = 1;

struct dns_query_result {
    ULONG Version;
    DNS_STATUS QueryStatus;
    ULONG64 QueryOptions;
    PDNS_RECORD pQueryRecords;
    PVOID Reserved;
};

using dns_query_completion_routine = VOID(WINAPI*)(PVOID context, dns_query_result* result);

struct dns_query_request {
    ULONG Version;
    PCWSTR QueryName;
    WORD QueryType;
    ULONG64 QueryOptions;
    PVOID pDnsServerList;
    ULONG InterfaceIndex;
    dns_query_completion_routine pQueryCompletionCallback;
    PVOID pQueryContext;
};

struct dns_query_cancel {
    CHAR Reserved[32];
};

struct dns_api {
    DNS_STATUS(WINAPI* query_ex)(dns_query_request* request, dns_query_result* result, dns_query_cancel* cancel);
    DNS_STATUS(WINAPI* cancel)(dns_query_cancel* cancel);
    DNS_STATUS(WINAPI* query_w)(PCWSTR name, WORD type, DWORD options, PVOID servers, PDNS_RECORD* records,
                                PVOID* reserved);
    VOID(WINAPI* free)(PVOID data, DNS_FREE_TYPE type);
};

// The system's functions (query_ex and cancel null where the system lacks them).
const dns_api& system_dns_api();

} // namespace zel::net
