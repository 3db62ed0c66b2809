// network_tests.cpp: the system's network tests (see network_tests.h).
#include <winsock2.h> // before windows.h, which the other headers bring

#include "support/collection/health/network/network_tests.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/net_diag/trace/trace_route.h"

namespace zel::support_fwk::health {

namespace {

// The name resolution of the tests needs Windows Sockets started for as long as they run.
class system_network_tests final : public network_tests {
public:
    system_network_tests() {
        WSADATA data{};
        const int started = WSAStartup(MAKEWORD(2, 2), &data);
        if (started != 0) {
            throw exceptions::error(started, "Windows Sockets could not be started");
        }
    }
    ~system_network_tests() override { WSACleanup(); }
    system_network_tests(const system_network_tests&) = delete;
    system_network_tests& operator=(const system_network_tests&) = delete;

    net_diag::ping_result ping(const std::wstring& host, int64_t timeout_ms, uint32_t count,
                               net_diag::test_stopper& stopper) override {
        return net_diag::ping_executor().ping(host, timeout_ms, count, stopper);
    }
    std::vector<trace_hop> trace_route_ipv4(const std::wstring& host) override {
        return trace(net::ip_address::family_ipv4, host);
    }
    std::vector<trace_hop> trace_route_ipv6(const std::wstring& host) override {
        return trace(net::ip_address::family_ipv6, host);
    }

private:
    static std::vector<trace_hop> trace(uint16_t family, const std::wstring& host) {
        net_diag::CTraceRoute route;
        std::vector<net_diag::CTraceRoute::hop_info> found;
        const bool traced =
            family == net::ip_address::family_ipv4 ? route.trace_ipv4(host, found) : route.trace_ipv6(host, found);
        if (!traced) {
            throw exceptions::error(static_cast<int32_t>(GetLastError()), L"The trace route to " + host + L" failed");
        }
        std::vector<trace_hop> hops;
        hops.reserve(found.size());
        for (const auto& hop : found) {
            trace_hop shown{hop.error, hop.address, hop.min_ms, hop.avg_ms, hop.max_ms};
            // An unanswered hop shows the trace's all-zero address, not an empty text.
            if (shown.address.family == net::ip_address::family_none) {
                shown.address.family = family;
            }
            hops.push_back(shown);
        }
        return hops;
    }
};

} // namespace

std::unique_ptr<network_tests> make_network_tests() { return std::make_unique<system_network_tests>(); }

} // namespace zel::support_fwk::health
