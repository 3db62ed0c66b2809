// own_resolution.h: the address libcurl is given for a URL's host, found with the Windows DNS
// API before the transfer (so libcurl never resolves names itself).
//
// At most one entry, for the first address that prints as text. A failed query throws
// dns_query_failed (dns_query.h). An IP-literal host needs no
// lookup and gives no entry (libcurl connects to the literal itself).
//
//   auto entries = zel::net::resolve_ipv4(L"example.test", 443, zel::tasklib::duration::from_seconds(5));
//   // {host, 443, "192.0.2.7"} -> "example.test:443:192.0.2.7" for CURLOPT_RESOLVE
#pragma once
#include "framework/net/client/http_settings.h"
#include "framework/net/resolve/dns_api.h"
#include "framework/tasks/time/duration.h"

#include <string>
#include <vector>

namespace zel::net {

std::vector<ResolveEntry> resolve_ipv4(const std::wstring& host, uint16_t port, tasklib::duration timeout,
                                       const dns_api& api = system_dns_api());
std::vector<ResolveEntry> resolve_ipv6(const std::wstring& host, uint16_t port, tasklib::duration timeout,
                                       const dns_api& api = system_dns_api());

// The entry for the IP version of the HTTP settings: 1 IPv4 only, 2 IPv6 only, anything else
// IPv4 and, when that gives nothing or its query fails (a name with IPv6 addresses only),
// IPv6. A failure of the last query asked is thrown (dns_query_failed); when IPv6 merely gives
// nothing after a failed IPv4 query, that failure is thrown.
std::vector<ResolveEntry> resolve_for_ip_version(const std::wstring& host, uint16_t port, tasklib::duration timeout,
                                                 int32_t ip_version, const dns_api& api = system_dns_api());

// True for an IPv4 or IPv6 address literal (an IPv6 one with or without brackets).
bool is_ip_literal(const std::wstring& host);

} // namespace zel::net
