// network_tests.h: the network tests behind "Ping.txt" and "TraceRoute.txt", as one small
// interface: the reports take whatever runs the tests, and tests hand in played results.
//
// make_network_tests gives the system's tests: a network-test executor of the framework that
// lives for one report and takes nothing with it when it goes.
//
//   const auto tests = zel::support_fwk::health::make_network_tests();
//   zel::net_diag::test_stopper stopper;
//   const auto result = tests->ping(L"127.0.0.1", 5000, 5, stopper);
#pragma once
#include "framework/net_diag/executor/test_executor.h"
#include "framework/net_diag/stopper/test_stopper.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zel::support_fwk::health {

// One hop of a trace, as the network-test executor gives it.
using trace_hop = net_diag::trace_route_hop;

class network_tests {
public:
    virtual ~network_tests() = default;
    // Outcomes are codes in the result; throws only when the machinery fails.
    virtual net_diag::ping_result ping(const std::wstring& host, int64_t timeout_ms, uint32_t count,
                                       net_diag::test_stopper& stopper) = 0;
    // Throw zel::exceptions::error with the trace's error when the trace fails.
    virtual std::vector<trace_hop> trace_route_ipv4(const std::wstring& host) = 0;
    virtual std::vector<trace_hop> trace_route_ipv6(const std::wstring& host) = 0;
};

std::unique_ptr<network_tests> make_network_tests();

} // namespace zel::support_fwk::health
