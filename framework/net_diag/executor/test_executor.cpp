// test_executor.cpp: see test_executor.h.
#include "framework/net_diag/executor/test_executor.h"

#include <iphlpapi.h>

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/exceptions/format.h"
#include "framework/core/text/utf8.h"
#include "framework/net_diag/net_diag_log.h"
#include "framework/net_diag/trace/trace_route.h"

namespace zel::net_diag {

// Runs the network diagnostics by passing each test to the component that performs it, and does
// the DNS server listing and route tracing itself. The constructor only confirms that Windows
// Sockets started; build then creates the components and must run before any test that uses one,
// because their pointers are null until then. diag_factory::create performs both steps in order.
// All trace operations meet in trace, which turns an engine failure into a log entry and an
// exception.
test_executor::test_executor() : logging_base(net_diag_tag) {
    if (winsock_.error() != 0) {
        log(log::level::error) << zel::format("Failed to start WSA (Windows Sockets) (0x%08x)",
                                              static_cast<unsigned>(winsock_.error()));
        throw exceptions::error(winsock_.error(), "Failed to start WSA (Windows Sockets)");
    }
}

void test_executor::build() {
    // Each create is named through its base class because the executor inherits several factories
    // and a bare create would be ambiguous.
    resolver_ = resolver::factory::create();
    ping_executor_ = ping_executor::factory::create();
    packet_responder_ = packet_responder::factory::create();
    curl_wrapper_ = std::make_unique<curl_wrapper>();
}

ping_result test_executor::ping(const std::wstring& host, int64_t timeout_ms, uint32_t count, test_stopper& stopper) {
    return ping_executor_->ping(host, timeout_ms, count, stopper);
}

ping_result test_executor::ping_address(const net::ip_address& address, int64_t timeout_ms, uint32_t count,
                                        test_stopper& stopper) {
    return ping_executor_->ping_address(address, timeout_ms, count, stopper);
}

resolve_result test_executor::resolve(const std::wstring& host, int64_t timeout_ms, uint16_t family,
                                      test_stopper& stopper) {
    return resolver_->resolve(host, timeout_ms, family, stopper);
}

// method is a by-value copy, so perform works with this call's own string and not the caller's.
http_test_result test_executor::http_probe(const std::wstring& url, std::wstring method,
                                           const http_header_list& headers, const std::wstring& body,
                                           test_stopper& stopper) {
    return curl_wrapper_->perform(url, method, headers, body, stopper);
}

packet_responder_result test_executor::run_packet_responder_test(const std::wstring& context,
                                                                 const std::wstring& config_id,
                                                                 test_stopper& stopper) {
    packet_responder_result result;
    packet_responder_->run_test(result, context, config_id, stopper);
    return result;
}

// GetNetworkParams fills a fixed structure followed by the further list entries, so the whole
// answer lives in one byte buffer.
std::vector<net::ip_address> test_executor::dns_servers() {
    // One FIXED_INFO first; the system says how much more its server list needs.
    std::vector<uint8_t> buffer(sizeof(FIXED_INFO));
    ULONG size = static_cast<ULONG>(buffer.size());
    DWORD status = GetNetworkParams(reinterpret_cast<FIXED_INFO*>(buffer.data()), &size);
    // The call stores the size it needs in size. This is a loop because the list can grow between
    // two calls and overflow the new buffer as well.
    while (status == ERROR_BUFFER_OVERFLOW) {
        buffer.assign(size, 0);
        status = GetNetworkParams(reinterpret_cast<FIXED_INFO*>(buffer.data()), &size);
    }
    if (status != ERROR_SUCCESS) {
        // An empty list would read as a machine without DNS servers.
        throw exceptions::error(static_cast<int32_t>(status), "Failed to read the network parameters");
    }
    std::vector<net::ip_address> servers;
    const auto* info = reinterpret_cast<const FIXED_INFO*>(buffer.data());
    // The first entry is embedded in the structure and the others are linked through Next inside
    // the same buffer, which therefore has to outlive this walk.
    for (const IP_ADDR_STRING* entry = &info->DnsServerList; entry != nullptr; entry = entry->Next) {
        servers.emplace_back(entry->IpAddress.String);
    }
    return servers;
}

std::vector<trace_route_hop> test_executor::trace_route_ipv4(const std::wstring& host) {
    return trace(AF_INET, host);
}

std::vector<trace_route_hop> test_executor::trace_route_ipv6(const std::wstring& host) {
    return trace(AF_INET6, host);
}

// Turns the address into text so that it takes the same path as a host name. Every family other
// than IPv6 is traced as IPv4.
std::vector<trace_route_hop> test_executor::trace_route(const net::ip_address& address) {
    const std::wstring text = utf8_to_utf16(address.to_string());
    return address.family == net::ip_address::family_ipv6 ? trace(AF_INET6, text) : trace(AF_INET, text);
}

// Uses a fresh engine for each call, so traces share no engine state. Either all hops are returned
// or the call throws; hops gathered before a failure are dropped.
std::vector<trace_route_hop> test_executor::trace(int family, const std::wstring& host) {
    const bool ipv6 = family == AF_INET6;
    CTraceRoute engine;
    std::vector<CTraceRoute::hop_info> hops;
    const bool traced = ipv6 ? engine.trace_ipv6(host, hops) : engine.trace_ipv4(host, hops);
    if (!traced) {
        // Taken before the text conversion and logging, which could overwrite the thread's last
        // error.
        const DWORD error = GetLastError();
        const std::string host_text = utf16_to_utf8(host);
        // The families differ in level and number format: code 11010 is logged as an error with
        // 0x00002b02 for IPv6, but as a warning with 11010 for IPv4.
        if (ipv6) {
            log(log::level::error) << zel::format("Failed to trace route for ipv6 host: '%s' (0x%08x)",
                                                  host_text.c_str(), static_cast<unsigned>(error));
        } else {
            log(log::level::warning) << zel::format("Failed to trace route for ipv4 host: '%s' (%d)",
                                                    host_text.c_str(), static_cast<int>(error));
        }
        throw exceptions::error(static_cast<int32_t>(error),
                                ipv6 ? L"Failed to trace route for ipv6 host: '%s'"
                                     : L"Failed to trace route for ipv4 host: '%s'",
                                host.c_str());
    }
    std::vector<trace_route_hop> result;
    for (const CTraceRoute::hop_info& hop : hops) {
        // Initialized by position, so the values must stay in the order of trace_route_hop's
        // fields: error, address, minimum, average, maximum.
        trace_route_hop converted{hop.error, hop.address, hop.min_ms, hop.avg_ms, hop.max_ms};
        // An unanswered hop still names the trace's family.
        converted.address.family = ipv6 ? net::ip_address::family_ipv6 : net::ip_address::family_ipv4;
        result.push_back(converted);
    }
    return result;
}

// The executor is handed out only after build has returned, so callers receive one with its
// components in place. If build throws, the local owner destroys it.
std::unique_ptr<test_executor_intf> diag_factory::create() const {
    auto executor = std::make_unique<test_executor>();
    executor->build();
    return executor;
}

} // namespace zel::net_diag
