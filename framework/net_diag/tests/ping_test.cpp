// ping_test.cpp: the ping executor against 127.0.0.1 (raw ICMP: the sandbox runs as root), its
// result rules through a stand-in ICMP sender (every loopback address answers, so silence and
// routers are played), and the IPv6 text form.
#include "framework/net_diag/ping/ping_executor.h"
#include "framework/net_diag/ping/ipv6_text.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace zel::net_diag {
namespace {

// The scripted tests ping loopback as the destination; router plays another host that answers in
// its place.
const net::ip_address loopback("127.0.0.1");
const net::ip_address router("10.0.0.1");

// A resolver with a fixed answer.
class fixed_resolver : public resolver_intf {
public:
    explicit fixed_resolver(resolve_result answer) : answer_(std::move(answer)) {}
    // Ignores host, timeout, family and stopper, so the resolution is the same whatever ping()
    // asks for.
    resolve_result resolve(const std::wstring&, int64_t, int, test_stopper&) override { return answer_; }

private:
    resolve_result answer_;
};

// Answers every request through a script (request number from 0); a script returning nothing
// plays a send that fails with 11010 (timed out).
using echo_script = std::function<std::optional<echo_reply>(int request)>;

class scripted_channel : public icmp_channel {
public:
    explicit scripted_channel(echo_script script) : script_(std::move(script)) {}
    std::optional<echo_reply> send(const net::ip_address&, uint32_t) override {
        auto reply = script_(requests_++);
        if (!reply) {
            // An empty reply carries no reason, so the last error has to; the tests find this code
            // as the reply's status. It is set after the script ran, so nothing the script calls
            // can overwrite it.
            SetLastError(IP_REQ_TIMED_OUT);
        }
        return reply;
    }

private:
    echo_script script_;
    int requests_ = 0;
};

// Replaces only the opening of the ICMP channel, so the request loop, the loss and the statuses
// under test are those of ping_executor itself.
class scripted_ping : public ping_executor {
public:
    explicit scripted_ping(echo_script script) : script_(std::move(script)) {}

protected:
    std::unique_ptr<icmp_channel> open_channel(uint16_t) override {
        // An empty script plays a handle that cannot open: the null return says that it failed,
        // the last error says why.
        if (!script_) {
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        // The channel gets a copy of the script and its own counter, so request numbers start at 0
        // with each opening.
        return std::make_unique<scripted_channel>(script_);
    }

private:
    echo_script script_;
};

TEST(ping, five_requests_to_127_0_0_1_are_all_answered) {
    ping_executor pinger;
    test_stopper stopper;
    const ping_result result = pinger.ping(L"127.0.0.1", 5000, 5, stopper);
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.sent, 5u);
    EXPECT_EQ(result.loss, 0.0);
    ASSERT_EQ(result.replies.size(), 5u);
    for (const ping_reply& reply : result.replies) {
        EXPECT_EQ(reply.status, 0u);
        EXPECT_EQ(reply.address.to_string(), "127.0.0.1");
    }
}

// Dividing lost by sent requests would be 0/0 here, a NaN that equals nothing; the loss has to be
// 0.0.
TEST(ping, no_request_gives_no_loss) {
    ping_executor pinger;
    test_stopper stopper;
    const ping_result result = pinger.ping_address(loopback, 5000, 0, stopper);
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.sent, 0u);
    EXPECT_EQ(result.loss, 0.0);
    EXPECT_TRUE(result.replies.empty());
}

// The resolver's own error is passed on as the code. A success with no address becomes WSANO_DATA,
// so it does not read as a successful ping.
TEST(ping, the_resolution_decides_before_any_request) {
    const struct {
        resolve_result answer;
        int32_t expected;
    } rows[] = {
        {{WSAHOST_NOT_FOUND, {}}, WSAHOST_NOT_FOUND},
        {{0, {}}, WSANO_DATA}, // a success without an address
    };
    for (const auto& row : rows) {
        ping_executor pinger(std::make_unique<fixed_resolver>(row.answer));
        test_stopper stopper;
        const ping_result result = pinger.ping(L"host.invalid", 5000, 5, stopper);
        EXPECT_EQ(result.code, row.expected);
        EXPECT_EQ(result.sent, 0u);
        EXPECT_EQ(result.loss, 0.0);
        EXPECT_TRUE(result.replies.empty());
    }
}

// Each of the four requests leaves an entry in replies, even a lost one. The other host's reply
// keeps its status 0 though it counts as lost, so the status alone does not tell. The scripted
// channel returns at once: the 700 ms of a timed-out request are the timeout passed in, not a
// measured time.
TEST(ping, only_a_status_0_reply_from_the_destination_counts) {
    const struct {
        const char* name;
        echo_script script;
        double loss;
        uint32_t first_status;
        const char* first_address;
        uint64_t first_time;
    } rows[] = {
        {"never answers", [](int) { return std::nullopt; }, 1.0, IP_REQ_TIMED_OUT, "", 700},
        {"a router says unreachable",
         [](int) { return std::optional<echo_reply>({IP_DEST_HOST_UNREACHABLE, router, 3}); }, 1.0,
         IP_DEST_HOST_UNREACHABLE, "10.0.0.1", 3},
        {"status 0 from another host", [](int) { return std::optional<echo_reply>({0, router, 4}); }, 1.0, 0,
         "10.0.0.1", 4},
        {"every other request answered",
         [](int request) {
             // Requests 0 and 2 are answered, 1 and 3 are not: 2 lost of 4 give 0.5, which a
             // double holds exactly, so EXPECT_EQ can compare it.
             return request % 2 == 0 ? std::optional<echo_reply>({0, loopback, 1}) : std::nullopt;
         },
         0.5, 0, "127.0.0.1", 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        scripted_ping pinger(row.script);
        test_stopper stopper;
        const ping_result result = pinger.ping_address(loopback, 700, 4, stopper);
        EXPECT_EQ(result.code, 0);
        EXPECT_EQ(result.sent, 4u);
        EXPECT_EQ(result.loss, row.loss);
        ASSERT_EQ(result.replies.size(), 4u);
        EXPECT_EQ(result.replies[0].status, row.first_status);
        EXPECT_EQ(result.replies[0].address.to_string(), row.first_address);
        EXPECT_EQ(result.replies[0].round_trip_ms, row.first_time);
    }
}

// The stop comes while the second request is being sent. That request still counts with its reply
// and no third follows, so 2 of the 5 are sent. The loss is taken over those sent: 0.0, not 3/5.
TEST(ping, a_stop_ends_the_requests_with_1223) {
    test_stopper stopper;
    scripted_ping pinger([&](int request) {
        if (request == 1) {
            stopper.stop();
        }
        return std::optional<echo_reply>({0, loopback, 1});
    });
    const ping_result result = pinger.ping_address(loopback, 5000, 5, stopper);
    EXPECT_EQ(result.code, static_cast<int32_t>(ERROR_CANCELLED));
    EXPECT_EQ(result.sent, 2u);
    EXPECT_EQ(result.loss, 0.0);
}

TEST(ping, an_icmp_handle_that_cannot_open_gives_its_error) {
    scripted_ping pinger(nullptr);
    test_stopper stopper;
    const ping_result result = pinger.ping_address(loopback, 5000, 5, stopper);
    EXPECT_EQ(result.code, static_cast<int32_t>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(result.sent, 0u);
    EXPECT_TRUE(result.replies.empty());
}

// Wine has no ICMPv6 (Icmp6CreateFile answers 120); an IPv6 echo is seen only on Windows.
TEST(ping, ipv6_has_no_icmp_handle_under_wine) {
    ping_executor pinger;
    test_stopper stopper;
    const ping_result result = pinger.ping_address(net::ip_address("::1"), 5000, 5, stopper);
    EXPECT_EQ(result.code, static_cast<int32_t>(ERROR_CALL_NOT_IMPLEMENTED));
    EXPECT_EQ(result.sent, 0u);
}

// A default-constructed address has no family. This ends in an exception, while a failed
// resolution or handle comes back in the result's code.
TEST(ping, an_address_of_no_family_is_a_logic_error) {
    ping_executor pinger;
    test_stopper stopper;
    EXPECT_THROW(pinger.ping_address(net::ip_address(), 5000, 5, stopper), std::logic_error);
}

// For IPv4, 52 is the 16 payload bytes, the 28 of a 32-bit ICMP_ECHO_REPLY and 8 for an ICMP
// error. IPv6 needs 16 more for the same payload.
TEST(ping, reply_buffers_hold_reply_payload_and_an_icmp_error) {
    EXPECT_EQ(echo_reply_buffer_size(AF_INET, 16), 52u);
    EXPECT_EQ(echo_reply_buffer_size(AF_INET6, 16), 68u);
}

// The longest run of zero groups becomes "::": in the second row the run of three wins over the
// earlier run of two. Of equal runs the first is taken, as in 1::2:0:0:3:4, and a single zero
// group is shortened too. After ::ffff: the last two groups are written as IPv4, 0x0a01 and 0x0203
// giving 10.1.2.3.
TEST(ipv6_to_text, groups_and_runs) {
    const struct {
        uint16_t groups[8];
        const wchar_t* expected;
    } rows[] = {
        {{0x2001, 0xdb8, 0, 0, 0, 0, 0, 1}, L"2001:db8::1"},
        {{1, 0, 0, 2, 0, 0, 0, 3}, L"1:0:0:2::3"},
        {{1, 0, 0, 2, 0, 0, 3, 4}, L"1::2:0:0:3:4"},
        {{0x2001, 0xdb8, 0, 1, 1, 1, 1, 1}, L"2001:db8::1:1:1:1:1"},
        {{0, 0, 0, 0, 0, 0, 0, 1}, L"::1"},
        {{0, 0, 0, 0, 0, 0, 0, 0}, L"::"},
        {{1, 0, 0, 0, 0, 0, 0, 0}, L"1::"},
        {{0, 0, 0, 0, 0, 0xffff, 0x0a01, 0x0203}, L"::ffff:10.1.2.3"},
        {{0xfe80, 0, 0, 0, 0xabcd, 0xef01, 0x2345, 0x6789}, L"fe80::abcd:ef01:2345:6789"},
    };
    for (const auto& row : rows) {
        uint8_t bytes[16];
        for (int group = 0; group < 8; ++group) {
            // High byte first, the network order of an IPv6 address: 0x2001 becomes 0x20, 0x01.
            bytes[2 * group] = static_cast<uint8_t>(row.groups[group] >> 8);
            bytes[2 * group + 1] = static_cast<uint8_t>(row.groups[group] & 0xff);
        }
        wchar_t text[ipv6_text_capacity];
        ipv6_to_text(bytes, text);
        EXPECT_EQ(std::wstring(text), row.expected);
    }
}

} // namespace
} // namespace zel::net_diag
