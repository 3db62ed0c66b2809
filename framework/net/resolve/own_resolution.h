// own_resolution.h: the address libcurl is given for a URL's host, found with the Windows DNS
// API before the transfer (so libcurl never resolves names itself).
//
// At most one entry, for the first address that prints as text. An IP-literal host needs no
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

// True for an IPv4 or IPv6 address literal (an IPv6 one with or without brackets).
bool is_ip_literal(const std::wstring& host);

} // namespace zel::net
