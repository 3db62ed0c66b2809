// dns_query.h: zel::net::dns_query, the addresses of one record type for a host name, from
// the Windows DNS API.
//
// Asynchronous and bounded where the system offers DnsQueryEx and DnsCancelQuery: the wait
// ends after the time-out, the query is cancelled and its completion awaited for at most
// cancelled_query_wait (a DNS client that hangs may never complete it; the query's memory is its
// own, so a completion that comes later finds it). Elsewhere the synchronous DnsQuery_W answers
// (its failure gives no addresses, not an exception).
//
//   auto addresses = zel::net::dns_query(L"example.test", zel::tasklib::duration::from_seconds(5),
//                                        DNS_TYPE_A);   // 4-byte addresses in answer order
#pragma once
#include "framework/core/exceptions/exceptions.h"
#include "framework/net/resolve/dns_api.h"
#include "framework/tasks/time/duration.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace zel::net {

// How long a cancelled query's completion is awaited.
inline constexpr std::chrono::milliseconds cancelled_query_wait{5000};

using dns_address = std::vector<uint8_t>; // 4 bytes for type 1 (A), 16 for type 28 (AAAA)

// A query that failed; the code is the DNS API's status or the failing call's code, and the
// text names the step: "DnsQueryEx failed with error N" (refused at once), "DnsQueryEx
// completed with error N" (answered with a failure status, also after a time-out and its
// cancellation), "DnsQueryEx did not complete after its cancellation, error 1460",
// "WaitForSingleObject failed with error N".
class dns_query_failed : public exceptions::error {
public:
    dns_query_failed(const char* step, uint32_t code);
};

// Throws dns_query_failed when the query fails.
std::vector<dns_address> dns_query(const std::wstring& host, tasklib::duration timeout, uint16_t type,
                                   const dns_api& api = system_dns_api());

} // namespace zel::net
