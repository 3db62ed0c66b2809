// test_executor.h: zel::net_diag::test_executor, the one object through which the network
// reports run their tests, and zel::net_diag::diag_factory, which makes it.
//
// While it lives, the executor keeps Windows Sockets started and owns one of each test
// component: the resolver, the ping executor, the HTTP probe and the packet responder (whose
// worker downloads the test configurations of the process's packet-responder host in the
// background). ping to run_packet_responder_test hand their arguments to the component and
// its result back. dns_servers lists the system's DNS servers (it asks them nothing); the trace
// operations run CTraceRoute and throw zel::exceptions::error with the trace's error when it
// fails. Destruction stops the packet responder (cancelling its download) before Windows
// Sockets is cleaned up, so no worker uses a socket after that; a download the responder left
// running on its own thread holds libcurl's own start of Windows Sockets until it ends.
//
//   const auto executor = zel::net_diag::diag_factory().create();
//   zel::net_diag::test_stopper stopper;
//   const auto ping = executor->ping(L"127.0.0.1", 5000, 5, stopper);
//   const auto hops = executor->trace_route_ipv4(L"127.0.0.1");
#pragma once
#include "framework/net_diag/packet_responder/packet_responder.h" // first: Windows Sockets

#include "framework/core/log/logging_base.h"
#include "framework/net/model/ip_address.h"
#include "framework/core/handles/socket_handles.h"
#include "framework/net_diag/ping/ping_executor.h"
#include "framework/net_diag/probe/curl_wrapper.h"
#include "framework/net_diag/resolve/resolver.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zel::net_diag {

// One hop of a trace. The address has the trace's family also when no probe was answered
// (then with zero bytes); the times are 0 when error is not 0.
struct trace_route_hop {
    uint32_t error = 0;
    net::ip_address address;
    uint32_t minimum = 0;
    uint32_t average = 0;
    uint32_t maximum = 0;
};

class test_executor_intf {
public:
    virtual ~test_executor_intf() = default;
    virtual ping_result ping(const std::wstring& host, int64_t timeout_ms, uint32_t count, test_stopper& stopper) = 0;
    virtual ping_result ping_address(const net::ip_address& address, int64_t timeout_ms, uint32_t count,
                                     test_stopper& stopper) = 0;
    virtual resolve_result resolve(const std::wstring& host, int64_t timeout_ms, uint16_t family,
                                   test_stopper& stopper) = 0;
    virtual http_test_result http_probe(const std::wstring& url, std::wstring method, const http_header_list& headers,
                                        const std::wstring& body, test_stopper& stopper) = 0;
    virtual packet_responder_result run_packet_responder_test(const std::wstring& context,
                                                              const std::wstring& config_id,
                                                              test_stopper& stopper) = 0;
    virtual std::vector<net::ip_address> dns_servers() = 0;
    virtual std::vector<trace_route_hop> trace_route_ipv4(const std::wstring& host) = 0;
    virtual std::vector<trace_route_hop> trace_route_ipv6(const std::wstring& host) = 0;
    virtual std::vector<trace_route_hop> trace_route(const net::ip_address& address) = 0;
};

class test_executor : public test_executor_intf,
                      public ping_executor::factory,
                      public resolver::factory,
                      public packet_responder::factory,
                      private log::logging_base {
public:
    // Starts Windows Sockets; throws zel::exceptions::error with its code when it cannot.
    test_executor();

    // Makes the components (the packet responder's worker starts here).
    void build();

    ping_result ping(const std::wstring& host, int64_t timeout_ms, uint32_t count, test_stopper& stopper) override;
    ping_result ping_address(const net::ip_address& address, int64_t timeout_ms, uint32_t count,
                             test_stopper& stopper) override;
    resolve_result resolve(const std::wstring& host, int64_t timeout_ms, uint16_t family,
                           test_stopper& stopper) override;
    http_test_result http_probe(const std::wstring& url, std::wstring method, const http_header_list& headers,
                                const std::wstring& body, test_stopper& stopper) override;
    packet_responder_result run_packet_responder_test(const std::wstring& context, const std::wstring& config_id,
                                                      test_stopper& stopper) override;
    std::vector<net::ip_address> dns_servers() override;
    std::vector<trace_route_hop> trace_route_ipv4(const std::wstring& host) override;
    std::vector<trace_route_hop> trace_route_ipv6(const std::wstring& host) override;
    std::vector<trace_route_hop> trace_route(const net::ip_address& address) override;

private:
    std::vector<trace_route_hop> trace(int family, const std::wstring& host);

    // First, so that it goes last: the components, the packet responder's worker among them,
    // are gone before Windows Sockets is cleaned up.
    win::winsock_session winsock_;
    // Destroyed in reverse: the packet responder first, the resolver last.
    std::unique_ptr<resolver_intf> resolver_;
    std::unique_ptr<ping_executor_intf> ping_executor_;
    std::unique_ptr<curl_wrapper_intf> curl_wrapper_;
    std::unique_ptr<packet_responder_intf> packet_responder_;
};

// Stateless; made on the caller's stack.
class diag_factory {
public:
    // A built executor; throws what its construction or build throws, leaving nothing behind.
    std::unique_ptr<test_executor_intf> create() const;
};

} // namespace zel::net_diag
