// resolver.h: zel::net_diag::resolver, host names to addresses for the network tests.
//
// resolve asks GetAddrInfoExW for the host's addresses of a family (0 any, 2 IPv4, 23 IPv6).
// From Windows 8 on the query is asynchronous: it gets the time-out, and a stop or the time-out
// ends the wait, cancels the query (GetAddrInfoExCancel) and waits for its completion at most
// net::cancelled_query_wait; the query's memory is its own, so a completion that comes later,
// or never, harms nothing. Before Windows 8 the query runs
// synchronously, without a time-out of its own. Outcomes are codes, never exceptions: 0 with
// the addresses in the system's order, 1223 after a stop, 1460 after the time-out, else the
// resolution's error with no addresses. Logs with the tag "net_diag".
//
//   zel::net_diag::resolver resolver;
//   zel::net_diag::test_stopper stopper;
//   const auto result = resolver.resolve(L"127.0.0.1", 5000, AF_INET, stopper);
#pragma once
#include "framework/core/log/logging_base.h"
#include "framework/net/model/ip_address.h"
#include "framework/net_diag/resolve/addrinfo_api.h"
#include "framework/net_diag/stopper/test_stopper.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zel::net_diag {

struct resolve_result {
    int32_t code = 0; // Win32 or Windows Sockets code, 0 = success
    std::vector<net::ip_address> addresses;
};

class resolver_intf {
public:
    virtual ~resolver_intf() = default;
    virtual resolve_result resolve(const std::wstring& host, int64_t timeout_ms, int family,
                                   test_stopper& stopper) = 0;
};

class resolver : public resolver_intf, private log::logging_base {
public:
    class factory {
    public:
        virtual ~factory() = default;
        virtual std::unique_ptr<resolver_intf> create() const { return std::make_unique<resolver>(); }
    };

    explicit resolver(addrinfo_api api = addrinfo_api::system());

    resolve_result resolve(const std::wstring& host, int64_t timeout_ms, int family, test_stopper& stopper) override;

private:
    addrinfo_api api_;
};

} // namespace zel::net_diag
