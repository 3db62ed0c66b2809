// own_resolution.cpp: see own_resolution.h.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "framework/net/resolve/own_resolution.h"

#include "framework/net/resolve/dns_query.h"

#include <exception>
#include <iterator>

namespace zel::net {

namespace {

std::vector<ResolveEntry> resolve(const std::wstring& host, uint16_t port, tasklib::duration timeout, uint16_t type,
                                  const dns_api& api) {
    // A literal address needs no lookup, and the empty result means that there is no entry to add.
    if (is_ip_literal(host)) {
        return {};
    }
    const int family = type == DNS_TYPE_A ? AF_INET : AF_INET6;
    // The first address that converts to text becomes the only entry, and later ones are ignored.
    // An answer with no usable address gives an empty result.
    for (const dns_address& address : dns_query(host, timeout, type, api)) {
        wchar_t text[256] = {};
        if (InetNtopW(family, const_cast<uint8_t*>(address.data()), text, std::size(text)) != nullptr) {
            return {ResolveEntry{host, port, text}};
        }
    }
    return {};
}

} // namespace

std::vector<ResolveEntry> resolve_for_ip_version(const std::wstring& host, uint16_t port, tasklib::duration timeout,
                                                 int32_t ip_version, const dns_api& api) {
    if (ip_version == 1) {
        return resolve_ipv4(host, port, timeout, api);
    }
    if (ip_version == 2) {
        return resolve_ipv6(host, port, timeout, api);
    }
    // Every version other than 1 and 2 tries IPv4 and then IPv6. A failed IPv4 query is held back
    // because IPv6 may still answer. Each query gets the full time-out, so the two together can
    // take twice as long, plus any cancellation waits.
    std::exception_ptr ipv4_failure;
    try {
        if (std::vector<ResolveEntry> entries = resolve_ipv4(host, port, timeout, api); !entries.empty()) {
            return entries;
        }
    } catch (const dns_query_failed&) {
        ipv4_failure = std::current_exception();
    }
    std::vector<ResolveEntry> entries = resolve_ipv6(host, port, timeout, api);
    // The IPv4 failure is reported only when IPv6 ends without an address and without an error. If
    // the IPv6 query throws, its own exception reaches the caller instead.
    if (entries.empty() && ipv4_failure) {
        std::rethrow_exception(ipv4_failure);
    }
    return entries;
}

bool is_ip_literal(const std::wstring& host) {
    std::wstring bare = host;
    // InetPtonW does not accept brackets, so "[::1]" is tested as "::1". The size check leaves
    // "[]" as it is.
    if (bare.size() > 2 && bare.front() == L'[' && bare.back() == L']') {
        bare = bare.substr(1, bare.size() - 2);
    }
    // Sixteen bytes hold either family. The parsed address is discarded, since only the success of
    // the parse matters.
    uint8_t bytes[16];
    return InetPtonW(AF_INET, bare.c_str(), bytes) == 1 || InetPtonW(AF_INET6, bare.c_str(), bytes) == 1;
}

std::vector<ResolveEntry> resolve_ipv4(const std::wstring& host, uint16_t port, tasklib::duration timeout,
                                       const dns_api& api) {
    return resolve(host, port, timeout, DNS_TYPE_A, api);
}

std::vector<ResolveEntry> resolve_ipv6(const std::wstring& host, uint16_t port, tasklib::duration timeout,
                                       const dns_api& api) {
    return resolve(host, port, timeout, DNS_TYPE_AAAA, api);
}

} // namespace zel::net
