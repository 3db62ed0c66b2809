// service_endpoints.h: where the tool sends tickets, packages, analytics events and where it
// reads the product's version list.
//
// The defaults lie under the reserved "example" domain: this build knows no real service.
// Each can be replaced at run time by one environment variable, for tests and for anyone who
// hosts a service of their own (docs/services.md):
//   CASELOOM_SUPPORT_SERVICE   host or host:port of the ticket service (HTTPS, port 443 by default)
//   CASELOOM_ANALYTICS_URL     the analytics collector's address (plain web address)
//   CASELOOM_VERSION_URL       the version list's address (plain web address)
//   CASELOOM_PACKET_RESPONDER_HOST
//                              the packet-responder service's host (its HTTPS port 8443 and the
//                              test endpoints it names), a name or an address literal
//   CASELOOM_PING_HOST, CASELOOM_TRACE_ROUTE_HOST
//                              the hosts the ping and trace-route reports test (name or literal)
//   CASELOOM_EXTERNAL_IP_HOST  the external-address service (host or host:port, plain HTTP)
//   CASELOOM_LOOPBACK_IGNORE_CERTIFICATE_ERRORS=1
//                              accept any server certificate, honoured only when the ticket
//                              service is a loopback address literal (127.x.x.x): WinHTTP under
//                              Wine cannot verify a certificate for an address literal.
//   CASELOOM_LOOPBACK_ANSWER_SECONDS, CASELOOM_LOOPBACK_CONNECT_SECONDS
//                              the time the ticket service may take over each answer, and the
//                              time a post may take to connect (TLS handshake and request
//                              included), whole seconds from 1 to 3600, honoured only for a
//                              loopback service as above: tests of slow services need not wait
//                              the real bounds.
//
//   const zel::app::support_service service = zel::app::support_service_endpoint();
#pragma once
#include "app/submission/request_bounds.h"
#include "support/collection/health/network/report_hosts.h"

#include <cstdint>
#include <string>

namespace zel::app {

inline constexpr const wchar_t* default_support_host = L"support.caseloom.example";
inline constexpr uint16_t default_support_port = 443;
inline constexpr const wchar_t* default_analytics_url = L"http://analytics.caseloom.example/collect";
inline constexpr const wchar_t* default_analytics_property = L"UA-00000000-1";
inline constexpr const wchar_t* default_version_url = L"http://updates.caseloom.example/version.xml";
inline constexpr const wchar_t* default_packet_responder_host = L"packet-responder.caseloom.example";
// The brand's public web site (both brands) and a well-known public host.
inline constexpr const wchar_t* default_ping_host = L"www.velmora.example";
inline constexpr const wchar_t* default_trace_route_host = L"search.example";
inline constexpr const wchar_t* default_external_ip_host = L"myip.caseloom.example";
// The support articles the window links to (support_articles.h): the first brand's site has
// one base per language, every other brand's articles lie under one base taking a language code.
inline constexpr const wchar_t* first_brand_site = L"https://www.velmora.example/";
inline constexpr const wchar_t* support_article_base = L"https://support.caseloom.example/article?language=";

struct support_service {
    std::wstring host;
    uint16_t port = default_support_port;
    bool ignore_certificate_errors = false;
};

// The ticket service from the environment or the defaults. A malformed override (empty host,
// port not in 1..65535) throws zel::exceptions::error 87: a typo must not send a ticket to the
// default host.
support_service support_service_endpoint();

// "host" or "host:port" parsed as above; ignore_certificate_errors stays false.
support_service parse_support_service(const std::wstring& text);

// True for a dotted IPv4 literal in 127.0.0.0/8.
bool is_loopback_literal(const std::wstring& host);

// The time the service may take over each answer: default_answer_time_limit_ms, or the loopback
// override. A malformed override of a loopback service throws zel::exceptions::error 87.
uint32_t answer_time_limit_ms(const support_service& service);
// The time a post may take to connect: default_connect_time_limit_ms, or the loopback override;
// 87 as above.
uint32_t connect_time_limit_ms(const support_service& service);

std::wstring analytics_url();
std::wstring version_url();
// The framework's default host unless overridden; the program hands it to the network
// diagnostics at start-up.
std::wstring packet_responder_host();
// The network reports' hosts, each default replaced by its variable; the program hands them to
// the collection at start-up.
support_fwk::health::report_hosts network_report_hosts();

} // namespace zel::app
