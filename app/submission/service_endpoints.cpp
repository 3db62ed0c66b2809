#include "app/submission/service_endpoints.h"

// Windows Sockets' headers must come before anything that includes windows.h.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "framework/core/exceptions/exceptions.h"

#include <cwctype>
#include <optional>

namespace zel::app {

namespace {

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

std::optional<uint16_t> parse_port(const std::wstring& text) {
    if (text.empty() || text.size() > 5) {
        return std::nullopt;
    }
    unsigned long value = 0;
    for (wchar_t c : text) {
        if (!std::iswdigit(c)) {
            return std::nullopt;
        }
        value = value * 10 + (c - L'0');
    }
    if (value == 0 || value > 65535) {
        return std::nullopt;
    }
    return static_cast<uint16_t>(value);
}

} // namespace

support_service parse_support_service(const std::wstring& text) {
    support_service service;
    const size_t colon = text.rfind(L':');
    service.host = colon == std::wstring::npos ? text : text.substr(0, colon);
    if (colon != std::wstring::npos) {
        const std::optional<uint16_t> port = parse_port(text.substr(colon + 1));
        if (!port) {
            throw exceptions::error(ERROR_INVALID_PARAMETER, L"Invalid port in the support service '" + text + L"'");
        }
        service.port = *port;
    }
    if (service.host.empty()) {
        throw exceptions::error(ERROR_INVALID_PARAMETER, L"Empty host in the support service '" + text + L"'");
    }
    return service;
}

bool is_loopback_literal(const std::wstring& host) {
    IN_ADDR address{};
    return InetPtonW(AF_INET, host.c_str(), &address) == 1 && address.S_un.S_un_b.s_b1 == 127;
}

support_service support_service_endpoint() {
    const std::optional<std::wstring> text = environment_value(L"CASELOOM_SUPPORT_SERVICE");
    support_service service = text ? parse_support_service(*text) : support_service{default_support_host};
    const std::optional<std::wstring> ignore = environment_value(L"CASELOOM_LOOPBACK_IGNORE_CERTIFICATE_ERRORS");
    service.ignore_certificate_errors = ignore && *ignore == L"1" && is_loopback_literal(service.host);
    return service;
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

support_fwk::health::report_hosts network_report_hosts() {
    return {environment_value(L"CASELOOM_PING_HOST").value_or(default_ping_host),
            environment_value(L"CASELOOM_TRACE_ROUTE_HOST").value_or(default_trace_route_host),
            environment_value(L"CASELOOM_EXTERNAL_IP_HOST").value_or(default_external_ip_host)};
}

} // namespace zel::app
