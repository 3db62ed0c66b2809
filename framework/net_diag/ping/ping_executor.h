// ping_executor.h: zel::net_diag::ping_executor, ICMP echo tests of a host or an address.
//
// ping resolves the host (any family) and pings its first address; ping_address sends the
// requests one after another over IPv4 or IPv6 with the 16-byte payload "ZEL DIAGNOSTICS" and
// reads the stopper between them. Each request gives one reply record: the reply's status,
// address and time, or the send's error with family 0 and the time-out as its time. A reply
// counts as answered only with status 0 from the destination itself; the loss is the share of
// requests not answered (0.0 when none was sent). Outcomes are codes: 0, 1223 after a stop,
// the resolver's code, 11004 when the resolution gave no address, or the error of an ICMP
// handle that cannot be opened. Logs with the tag "net_diag".
//
// The ICMP sender is a seam: tests replace open_channel to play hosts that never answer or
// routers that report the destination unreachable (every loopback address answers).
//
//   zel::net_diag::ping_executor pinger;
//   const auto result = pinger.ping(L"127.0.0.1", 5000, 5, stopper);   // sent 5, loss 0.0
#pragma once
#include "framework/core/log/logging_base.h"
#include "framework/net/model/ip_address.h"
#include "framework/net_diag/ping/icmp_echo.h"
#include "framework/net_diag/resolve/resolver.h"
#include "framework/net_diag/stopper/test_stopper.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zel::net_diag {

struct ping_reply {
    uint32_t status = 0;       // ICMP status, or the Win32 error of a failed send
    net::ip_address address;   // family 0 for a failed send
    uint64_t round_trip_ms = 0; // the time-out for a failed send
};

struct ping_result {
    int32_t code = 0;
    double loss = 0.0;
    uint32_t sent = 0;
    std::vector<ping_reply> replies; // one per request sent
};

class ping_executor_intf {
public:
    virtual ~ping_executor_intf() = default;
    virtual ping_result ping(const std::wstring& host, int64_t timeout_ms, uint32_t count, test_stopper& stopper) = 0;
    // Throws std::logic_error for an address that is neither IPv4 nor IPv6.
    virtual ping_result ping_address(const net::ip_address& address, int64_t timeout_ms, uint32_t count,
                                     test_stopper& stopper) = 0;
};

// Sends echo requests to one destination.
class icmp_channel {
public:
    virtual ~icmp_channel() = default;
    // The reply, or nothing with the thread's last error set.
    virtual std::optional<echo_reply> send(const net::ip_address& destination, uint32_t timeout_ms) = 0;
};

class ping_executor : public ping_executor_intf, private log::logging_base {
public:
    class factory {
    public:
        virtual ~factory() = default;
        virtual std::unique_ptr<ping_executor_intf> create() const { return std::make_unique<ping_executor>(); }
    };

    explicit ping_executor(std::unique_ptr<resolver_intf> host_resolver = std::make_unique<resolver>());

    ping_result ping(const std::wstring& host, int64_t timeout_ms, uint32_t count, test_stopper& stopper) override;
    ping_result ping_address(const net::ip_address& address, int64_t timeout_ms, uint32_t count,
                             test_stopper& stopper) override;

protected:
    // The system's ICMP sender of the family (2 or 23), or null with the last error set.
    virtual std::unique_ptr<icmp_channel> open_channel(uint16_t family);

private:
    std::unique_ptr<resolver_intf> resolver_;
};

} // namespace zel::net_diag
