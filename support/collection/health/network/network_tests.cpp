// network_tests.cpp: the system's network tests (see network_tests.h).
#include <winsock2.h> // before windows.h, which the other headers bring

#include "support/collection/health/network/network_tests.h"

#include "framework/net_diag/executor/test_executor.h"

namespace zel::support_fwk::health {

namespace {

// One network-test executor for the report's life: it keeps Windows Sockets started, and its
// packet responder's background download is cancelled when the report is done with it.
class executor_network_tests final : public network_tests {
public:
    executor_network_tests() : executor_(net_diag::diag_factory().create()) {}

    net_diag::ping_result ping(const std::wstring& host, int64_t timeout_ms, uint32_t count,
                               net_diag::test_stopper& stopper) override {
        return executor_->ping(host, timeout_ms, count, stopper);
    }
    std::vector<trace_hop> trace_route_ipv4(const std::wstring& host) override {
        return executor_->trace_route_ipv4(host);
    }
    std::vector<trace_hop> trace_route_ipv6(const std::wstring& host) override {
        return executor_->trace_route_ipv6(host);
    }

private:
    std::unique_ptr<net_diag::test_executor_intf> executor_;
};

} // namespace

std::unique_ptr<network_tests> make_network_tests() { return std::make_unique<executor_network_tests>(); }

} // namespace zel::support_fwk::health
