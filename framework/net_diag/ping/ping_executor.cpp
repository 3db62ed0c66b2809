// ping_executor.cpp: see ping_executor.h.
#include "framework/net_diag/ping/ping_executor.h"

#include "framework/core/exceptions/format.h"
#include "framework/net_diag/net_diag_log.h"

#include <stdexcept>

namespace zel::net_diag {

namespace {

// "ZEL DIAGNOSTICS" and its terminating zero.
constexpr uint8_t ping_payload[16] = {'Z', 'E', 'L', ' ', 'D', 'I', 'A', 'G', 'N', 'O', 'S', 'T', 'I', 'C', 'S', 0};

// The default TTL of an IPv6 request; IPv4 requests leave every option to the system.
constexpr UCHAR ipv6_ttl = 64;

// Owns the ICMP handle for the length of one ping_address call. The handle must have been opened
// for the family of the destinations passed to send.
class system_icmp_channel : public icmp_channel {
public:
    explicit system_icmp_channel(icmp_handle handle) : handle_(std::move(handle)) {}

    std::optional<echo_reply> send(const net::ip_address& destination, uint32_t timeout_ms) override {
        // The options can live on the stack because send_echo returns after the request has
        // finished.
        IP_OPTION_INFORMATION ipv6_options{};
        ipv6_options.Ttl = ipv6_ttl;
        const bool ipv6 = destination.family == net::ip_address::family_ipv6;
        return send_echo(handle_.get(), destination, ping_payload, ipv6 ? &ipv6_options : nullptr, timeout_ms);
    }

private:
    icmp_handle handle_;
};

} // namespace

ping_executor::ping_executor(std::unique_ptr<resolver_intf> host_resolver)
    : logging_base(net_diag_tag), resolver_(std::move(host_resolver)) {}

ping_result ping_executor::ping(const std::wstring& host, int64_t timeout_ms, uint32_t count, test_stopper& stopper) {
    const resolve_result resolved = resolver_->resolve(host, timeout_ms, AF_UNSPEC, stopper);
    if (resolved.code != 0) {
        // Nothing was sent, so the loss of 0.0 means nothing here; a caller has to look at the
        // code first.
        return {resolved.code, 0.0, 0, {}};
    }
    if (resolved.addresses.empty()) {
        // A success without an address: nothing to ping, said as "no data record".
        return {WSANO_DATA, 0.0, 0, {}};
    }
    // The other resolved addresses are not tried, even when the first does not answer.
    return ping_address(resolved.addresses.front(), timeout_ms, count, stopper);
}

ping_result ping_executor::ping_address(const net::ip_address& address, int64_t timeout_ms, uint32_t count,
                                        test_stopper& stopper) {
    if (address.family != net::ip_address::family_ipv4 && address.family != net::ip_address::family_ipv6) {
        log(log::level::error) << "Invalid address for ping '" << address.to_string() << "'";
        throw std::logic_error("Not supported destination IP version. (Invalid IP?)");
    }
    const std::unique_ptr<icmp_channel> channel = open_channel(address.family);
    if (!channel) {
        // Read before logging, since the log call may itself change the thread's last error.
        const DWORD error = GetLastError();
        log(log::level::error) << zel::format("Failed to create ICMP handle (0x%08x)", static_cast<unsigned>(error));
        return {static_cast<int32_t>(error), 0.0, 0, {}};
    }
    const std::string address_text = address.to_string();
    log(log::level::debug) << zel::format("Sending %u ICMP requests to address %s", count, address_text.c_str());
    // The ICMP calls take 32 bits, so timeout_ms must lie between 0 and 4294967295. It applies to
    // each request: 5 requests of 5000 ms without an answer can take 25 s.
    const auto timeout = static_cast<uint32_t>(timeout_ms);
    ping_result result;
    uint32_t answered = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (stopper.stopped()) {
            // Leaves the loop rather than the method, so the requests already sent still count. A
            // stop after 2 answered requests of 5 gives sent 2, loss 0.0 and this code.
            result.code = ERROR_CANCELLED;
            break;
        }
        if (const auto reply = channel->send(address, timeout)) {
            result.replies.push_back({reply->status, reply->address, reply->round_trip_ms});
            // A router's "unreachable" is recorded above as a reply but adds to the loss, as does
            // a success from another address.
            if (reply->status == IP_SUCCESS && reply->address.family == address.family &&
                reply->address.address == address.address) {
                ++answered;
            }
        } else {
            // A failed send neither ends the loop nor sets result.code: a ping without a single
            // answer still returns code 0, with loss 1.0.
            result.replies.push_back({GetLastError(), {}, timeout});
        }
    }
    result.sent = static_cast<uint32_t>(result.replies.size());
    // The cast comes before the division to keep the fraction: 5 sent and 4 answered give 1 / 5 =
    // 0.2. The test for zero covers a count of 0 and a stop before the first request.
    result.loss = result.sent == 0 ? 0.0 : static_cast<double>(result.sent - answered) / result.sent;
    log(log::level::debug) << zel::format("ICMP requests sent (%d), packet loss (%.2f)", static_cast<int>(result.sent),
                                          result.loss);
    return result;
}

std::unique_ptr<icmp_channel> ping_executor::open_channel(uint16_t family) {
    icmp_handle handle = open_icmp_handle(family);
    // The caller reads the last error on null, so nothing that could change it belongs between the
    // failed open and this return.
    if (!handle) {
        return nullptr;
    }
    return std::make_unique<system_icmp_channel>(std::move(handle));
}

} // namespace zel::net_diag
