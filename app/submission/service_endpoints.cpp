/*
 * Works out which hosts and addresses the tool talks to, and how long the ticket service may take.
 * Each value is read from the environment at every call, with a built-in default when the variable
 * is not set. The ticket service's text is also parsed and checked, and a bad one throws instead
 * of falling back. Relaxed certificate checks and changed time limits depend on the host being a
 * loopback literal.
 */
#include "app/submission/service_endpoints.h"

// Windows Sockets' headers must come before anything that includes windows.h.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "framework/core/exceptions/exceptions.h"

#include <cwctype>
#include <optional>
#include <string>

namespace zel::app {

namespace {

// Null means the variable is not set; one set to nothing gives an empty string, which replaces the
// default too. The first call returns the size with the terminating null, the second the length
// without it, so written is below needed unless the value grew in between; then the result is
// empty.
std::optional<std::wstring> environment_value(const wchar_t* name) {
    const DWORD needed = GetEnvironmentVariableW(name, nullptr, 0);
    if (needed == 0) {
        return std::nullopt;
    }
    std::wstring value(needed, L'\0');
    const DWORD written = GetEnvironmentVariableW(name, value.data(), needed);
    value.resize(written < needed ? written : 0);
    return value;
}

// A whole number from 1 to maximum, in decimal digits and no more of them than maximum has.
std::optional<uint32_t> parse_number(const std::wstring& text, uint32_t maximum) {
    // The length check also keeps the sum below from overflowing: for 65535 at most five digits
    // pass, so value stays under 100000. "00443" gives 443, while "000443" is refused.
    if (text.empty() || text.size() > std::to_wstring(maximum).size()) {
        return std::nullopt;
    }
    uint32_t value = 0;
    for (wchar_t c : text) {
        if (!std::iswdigit(c)) {
            return std::nullopt;
        }
        value = value * 10 + static_cast<uint32_t>(c - L'0');
    }
    if (value == 0 || value > maximum) {
        return std::nullopt;
    }
    return value;
}

} // namespace

support_service parse_support_service(const std::wstring& text) {
    support_service service;
    const size_t colon = text.rfind(L':');
    service.host = colon == std::wstring::npos ? text : text.substr(0, colon);
    if (colon != std::wstring::npos) {
        const std::optional<uint32_t> port = parse_number(text.substr(colon + 1), 65535);
        if (!port) {
            throw exceptions::error(ERROR_INVALID_PARAMETER, L"Invalid port in the support service '" + text + L"'");
        }
        service.port = static_cast<uint16_t>(*port);
    }
    if (service.host.empty()) {
        throw exceptions::error(ERROR_INVALID_PARAMETER, L"Empty host in the support service '" + text + L"'");
    }
    return service;
}

// Only the text is examined and no name is looked up, so "localhost" is false. s_b1 is the first
// number of the address, 127 in 127.0.0.1.
bool is_loopback_literal(const std::wstring& host) {
    IN_ADDR address{};
    return InetPtonW(AF_INET, host.c_str(), &address) == 1 && address.S_un.S_un_b.s_b1 == 127;
}

support_service support_service_endpoint() {
    const std::optional<std::wstring> text = environment_value(L"CASELOOM_SUPPORT_SERVICE");
    support_service service = text ? parse_support_service(*text) : support_service{default_support_host};
    const std::optional<std::wstring> ignore = environment_value(L"CASELOOM_LOOPBACK_IGNORE_CERTIFICATE_ERRORS");
    // Anything but exactly "1" leaves certificate checks on, as does a host given by name, the
    // default one included.
    service.ignore_certificate_errors = ignore && *ignore == L"1" && is_loopback_literal(service.host);
    return service;
}

namespace {

// A loopback service's override of one of its time limits, in whole seconds.
uint32_t loopback_limit_ms(const support_service& service, const wchar_t* variable, uint32_t default_ms) {
    const std::optional<std::wstring> text = environment_value(variable);
    // For any other host the variable is ignored before it is parsed, so even a malformed value
    // does not throw there.
    if (!text || !is_loopback_literal(service.host)) {
        return default_ms;
    }
    const std::optional<uint32_t> seconds = parse_number(*text, 3600);
    if (!seconds) {
        throw exceptions::error(ERROR_INVALID_PARAMETER,
                                L"Invalid " + std::wstring(variable) + L" '" + *text + L"'");
    }
    // At most 3600 * 1000 = 3,600,000, well within 32 bits.
    return *seconds * 1000;
}

} // namespace

uint32_t answer_time_limit_ms(const support_service& service) {
    return loopback_limit_ms(service, L"CASELOOM_LOOPBACK_ANSWER_SECONDS", default_answer_time_limit_ms);
}

uint32_t connect_time_limit_ms(const support_service& service) {
    return loopback_limit_ms(service, L"CASELOOM_LOOPBACK_CONNECT_SECONDS", default_connect_time_limit_ms);
}

std::wstring analytics_url() {
    return environment_value(L"CASELOOM_ANALYTICS_URL").value_or(default_analytics_url);
}

std::wstring version_url() {
    return environment_value(L"CASELOOM_VERSION_URL").value_or(default_version_url);
}

std::wstring packet_responder_host() {
    return environment_value(L"CASELOOM_PACKET_RESPONDER_HOST").value_or(default_packet_responder_host);
}

// The hosts are passed by position, so their order here must match report_hosts.
support_fwk::health::report_hosts network_report_hosts() {
    return {environment_value(L"CASELOOM_PING_HOST").value_or(default_ping_host),
            environment_value(L"CASELOOM_TRACE_ROUTE_HOST").value_or(default_trace_route_host),
            environment_value(L"CASELOOM_EXTERNAL_IP_HOST").value_or(default_external_ip_host)};
}

} // namespace zel::app
