// ntp_client_test.cpp: one NTP exchange against the responders of tools/ntp_standin.
#include "framework/ntp_time/ntp_client.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/ntp_time/tests/ntp_standin_control.h"

#include <gtest/gtest.h>

namespace zel::ntp_time::detail {
namespace {

using test::standin_order;

// Runs NtpClient against responders on loopback addresses, which text orders tell how to answer,
// and checks the sample, the error code or the requests they saw. An order outlasts a single
// query, so a test that reaches a responder first gives the order it needs. Failures are compared
// as numbers: query_code returns the code of the client's error, or 0 when the query succeeds,
// while an exception of another type passes through and fails the test.
int32_t query_code(const std::string& host) {
    try {
        NtpClient(host).query();
    } catch (const exceptions::error& e) {
        return e.code();
    }
    return 0;
}

TEST(NtpPacket, RequestIsVersionOneModeZeroAndZeros) {
    const auto bytes = NtpPacket::request().serialize();
    // Leap 0, version 1 and mode 0 give (0 << 6) | (1 << 3) | 0 = 8.
    EXPECT_EQ(bytes[0], 0x08);
    // The transmit time is 0 here as well, because request() leaves it for its caller to fill in.
    for (size_t i = 1; i < bytes.size(); ++i) {
        EXPECT_EQ(bytes[i], 0) << "byte " << i;
    }
}

TEST(NtpClient, SendsTheRequestAndReadsTheTimestampWords) {
    // Clears the record of requests, so that the count of 1 below covers this query alone.
    ASSERT_EQ(standin_order("forget 127.0.0.1"), "ok");
    // The words 0xE35F1B80 0x80000000 0xE35F1B81 0x00000000 at offsets 32..47.
    ASSERT_EQ(standin_order("reply 127.0.0.1 3814660992 2147483648 3814660993 0"), "ok");
    const NtpSample sample = NtpClient("127.0.0.1").query();
    EXPECT_EQ(sample.receive_seconds, 3814660992u);
    // 2147483648 is 0x80000000: a word widened as a signed number would come out as
    // 0xFFFFFFFF80000000 and fail here.
    EXPECT_EQ(sample.receive_fraction, 2147483648u);
    EXPECT_EQ(sample.transmit_seconds, 3814660993u);
    EXPECT_EQ(sample.transmit_fraction, 0u);
    // Equal values are allowed, since two readings of the steady clock may fall on the same tick.
    EXPECT_LE(sample.t1, sample.t4);
    const std::vector<std::string> requests = test::requests_seen("127.0.0.1");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(test::is_client_request(requests[0])) << requests[0];
}

TEST(NtpClient, EachRequestCarriesATransmitTimeOfItsOwn) {
    ASSERT_EQ(standin_order("forget 127.0.0.1"), "ok");
    ASSERT_EQ(standin_order("reply 127.0.0.1 3814660992 0 3814660993 0"), "ok");
    NtpClient("127.0.0.1").query();
    NtpClient("127.0.0.1").query();
    const std::vector<std::string> requests = test::requests_seen("127.0.0.1");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(test::is_client_request(requests[0])) << requests[0];
    EXPECT_TRUE(test::is_client_request(requests[1])) << requests[1];
    // The rest of a request is fixed, so two requests can differ only in their transmit time.
    EXPECT_NE(requests[0], requests[1]);
}

// Answers an SNTP client must not use: a server that says it is unsynchronised or sends a
// kiss-o'-death, a datagram that is no server's answer, one that does not answer this request
// (dropped: the wait goes on until the time-out), a transmit time of 0.
TEST(NtpClient, UnusableAnswersAreRefused) {
    struct hostile_case {
        const char* spoil;  // null: a transmit time of 0
        int32_t code;
    };
    const hostile_case cases[] = {
        {"leap3", ntp_unusable_reply_code},
        {"stratum0", ntp_unusable_reply_code},
        {"mode3", ntp_unusable_reply_code},
        {"mode5", ntp_unusable_reply_code},
        {"echo", WSAETIMEDOUT},
        {nullptr, ntp_unusable_reply_code},
    };
    for (const auto [spoil, code] : cases) {
        const std::string transmit = spoil != nullptr ? " 3814660993 0" : " 0 0";
        // A new reply order also ends the spoiling of the case before: the transmit time of 0
        // comes right after "echo" and must be refused at once, not time out.
        ASSERT_EQ(standin_order("reply 127.0.0.2 3814660992 0" + transmit), "ok");
        if (spoil != nullptr) {
            ASSERT_EQ(standin_order(std::string("spoil 127.0.0.2 ") + spoil), "ok");
        }
        EXPECT_EQ(query_code("127.0.0.2"), code) << (spoil != nullptr ? spoil : "transmit 0");
    }
    // The same server answering properly is taken.
    ASSERT_EQ(standin_order("reply 127.0.0.2 3814660992 0 3814660993 0"), "ok");
    EXPECT_EQ(query_code("127.0.0.2"), 0);
}

TEST(NtpClient, RepliesOfTheWrongLengthFail) {
    struct wrong_length {
        int length;
        int32_t code;
    };
    // 47 bytes are one too few, yet enough to hold the echoed time, which ends at byte 32, so the
    // datagram counts as the answer and fails for its length. WSAEMSGSIZE is the Windows Sockets
    // code for a datagram larger than the receive buffer.
    for (const auto [length, code] : {wrong_length{47, ERROR_BAD_FORMAT}, wrong_length{68, WSAEMSGSIZE}}) {
        ASSERT_EQ(standin_order("reply 127.0.0.2 3814660992 0 3814660993 0 " + std::to_string(length)), "ok");
        EXPECT_EQ(query_code("127.0.0.2"), code) << length << " bytes";
    }
}

TEST(NtpClient, AnswersFromAnotherSenderAreIgnored) {
    ASSERT_EQ(standin_order("reply 127.0.0.3 3814660992 0 3814660993 0"), "ok");
    // 127.0.0.2 answers first, with a time of its own choosing.
    ASSERT_EQ(standin_order("foreign 127.0.0.3 127.0.0.2 3900000000"), "ok");
    const NtpSample sample = NtpClient("127.0.0.3").query();
    // The two senders give different seconds, so this value shows whose answer was taken:
    // 3900000000 would be the one from 127.0.0.2.
    EXPECT_EQ(sample.transmit_seconds, 3814660993u);
    ASSERT_EQ(standin_order("reply 127.0.0.3 3814660992 0 3814660993 0"), "ok");
}

TEST(NtpClient, SilenceEndsWithTheTimeoutCode) {
    ASSERT_EQ(standin_order("silent 127.0.0.1"), "ok");
    EXPECT_EQ(query_code("127.0.0.1"), WSAETIMEDOUT);
}

// Has the signature of getaddrinfo, whose place it takes, so the result does not depend on the
// name service of the computer. The null list leaves the client nothing to free.
int WSAAPI unresolvable(const char*, const char*, const addrinfo*, addrinfo** found) {
    *found = nullptr;
    return WSAHOST_NOT_FOUND;
}

TEST(NtpClient, AHostThatDoesNotResolveGivesTheResolverCode) {
    const resolve_function previous = set_resolver_for_test(&unresolvable);
    EXPECT_EQ(query_code("ntp.host.invalid"), WSAHOST_NOT_FOUND);
    // Reached even when the code above does not match, because EXPECT_EQ lets the test go on;
    // ASSERT_EQ would return with the replacement still in place.
    set_resolver_for_test(previous);
}

} // namespace
} // namespace zel::ntp_time::detail
