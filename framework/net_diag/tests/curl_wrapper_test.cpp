// curl_wrapper_test.cpp: the HTTP probe against the HTTPS stand-in (tools/http_standin), with
// digests computed by the stand-in itself. The stand-in's CA is a trusted root while the tests
// run; a certificate from no trusted root, or for another name, fails the probe.
#include "framework/net_diag/probe/curl_wrapper.h"

#include "framework/net/curl/curl_message_handler.h"
#include "framework/net/tests/standin_client.h"

#include "framework/core/tests/test_threads.h"
#include "framework/core/text/hex_text.h"
#include "framework/core/text/utf8.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace zel::net_diag {
namespace {

namespace standin = net::test_support;

std::wstring https(const std::string& path) {
    return utf8_to_utf16(standin::https_url(path));
}

// A plain HTTP GET of the stand-in through the framework's client, for what it knows.
std::string fetched(const std::string& path) {
    net::CurlMessageHandler handler;
    return standin::perform(handler, net::http_method::get, standin::http_url(path)).body;
}

class curl_wrapper_test : public ::testing::Test {
protected:
    void SetUp() override {
        if (standin::standin() == nullptr) {
            GTEST_SKIP() << "runs inside tools/http_standin";
        }
    }

    curl_wrapper probe_;
    test_stopper stopper_;
};

TEST_F(curl_wrapper_test, a_get_reports_status_digest_and_the_test_ca_as_issuer) {
    const http_test_result result = probe_.perform(https("/bytes?n=100000"), L"GET", {}, L"", stopper_);
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(utf16_to_utf8(result.digest), fetched("/sha1?n=100000"));
    ASSERT_EQ(result.issuers.size(), 1u) << "the stand-in sends its own certificate only";
    EXPECT_NE(result.issuers[0].find(L"Caseloom ca test"), std::wstring::npos) << utf16_to_utf8(result.issuers[0]);
}

TEST_F(curl_wrapper_test, a_refused_certificate_fails_before_the_request) {
    net::CurlMessageHandler observer;
    const struct {
        const char* what;
        std::string url;
    } rows[] = {
        {"a forged certificate", standin::https_url("/echo", standin::standin()->forged)},
        {"a name the certificate does not hold", standin::https_url("/echo", standin::standin()->https_alt, "127.0.0.2")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const standin::forged_sessions before = standin::forged_after(observer, 0);
        const http_test_result result = probe_.perform(utf8_to_utf16(row.url), L"POST", {}, L"secret", stopper_);
        EXPECT_EQ(result.code, 60); // CURLE_PEER_FAILED_VERIFICATION
        EXPECT_EQ(result.status, 0);
        EXPECT_TRUE(result.digest.empty());
        EXPECT_TRUE(result.issuers.empty());
        if (row.url.find(std::to_string(standin::standin()->forged)) != std::string::npos) {
            const standin::forged_sessions after = standin::forged_after(observer, before.ended + 1);
            EXPECT_EQ(after.handshakes, before.handshakes + 1);
            EXPECT_EQ(after.bytes, before.bytes) << "the forged server got something of the request";
        }
    }
}

TEST_F(curl_wrapper_test, bodiless_answers_digest_no_bytes) {
    const struct {
        const char* path;
        const wchar_t* method;
        int32_t status;
    } rows[] = {
        {"/bytes?n=0", L"GET", 200},
        {"/status/404", L"HEAD", 404}, // no failure, and no wait for the body a HEAD answer announces
        {"/bytes?n=5000", L"HEAD", 200},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        const http_test_result result = probe_.perform(https(row.path), row.method, {}, L"", stopper_);
        EXPECT_EQ(result.code, 0);
        EXPECT_EQ(result.status, row.status);
        EXPECT_EQ(result.digest, L"da39a3ee5e6b4b0d3255bfef95601890afd80709");
    }
}

TEST_F(curl_wrapper_test, methods_headers_and_body_reach_the_server) {
    const struct {
        const wchar_t* method;
        const wchar_t* body;
        const char* sent_method;
        const char* sent_length;
    } rows[] = {
        {L"get", L"", "GET", "0"},
        {L"POST", L"h\u00e9llo", "POST", "6"}, // UTF-8, read to its end
        {L"DELETE", L"", "DELETE", "0"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.sent_method);
        const std::string key = standin::unique_key();
        const http_test_result result =
            probe_.perform(https("/echo?key=" + key), row.method, {{L"X-Test", L"1"}}, row.body, stopper_);
        EXPECT_EQ(result.code, 0);
        EXPECT_EQ(result.status, 200);
        net::CurlMessageHandler handler;
        auto seen = standin::recorded(handler, key);
        EXPECT_EQ(seen["method"], row.sent_method);
        EXPECT_EQ(seen["body-length"], row.sent_length);
        EXPECT_EQ(seen["header:x-test"], "1");
    }
}

TEST_F(curl_wrapper_test, a_refused_connection_is_libcurls_code) {
    // Port 1 of loopback: nothing listens in the sandbox.
    const http_test_result result = probe_.perform(L"https://127.0.0.1:1/", L"GET", {}, L"", stopper_);
    EXPECT_EQ(result.code, CURLE_COULDNT_CONNECT);
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(result.digest.empty());
    EXPECT_TRUE(result.issuers.empty());
}

// The stopper ends a probe whose server holds the body, whether it is stopped or only goes away
// (its callbacks then run without the stopped flag): either way the probe reports 42 and no
// status of the cut body.
TEST_F(curl_wrapper_test, a_stop_or_a_vanishing_stopper_during_the_body_gives_42) {
    for (const bool stop_first : {true, false}) {
        SCOPED_TRACE(stop_first ? "stopped" : "destroyed");
        const std::string key = standin::unique_key();
        auto stopper = std::make_unique<test_stopper>();
        http_test_result result;
        test_support::background_call call([&, stopper_ref = stopper.get()] {
            result = probe_.perform(https("/stall?ms=" + standin::held_answer_ms() + "&key=" + key), L"GET", {}, L"",
                                    *stopper_ref);
        });
        ASSERT_EQ(fetched("/arrived?key=" + key), "arrived");
        if (stop_first) {
            stopper->stop();
        }
        stopper.reset();
        ASSERT_TRUE(call.finished_within(5000));
        EXPECT_EQ(result.code, CURLE_ABORTED_BY_CALLBACK);
        EXPECT_EQ(result.status, 0);
        EXPECT_TRUE(result.digest.empty());
    }
}

// A server that trickles its answer faster than the low-speed limit (10 bytes a second), or never
// ends it, is left at the probe's time limit: the time-out's code, while the stand-in still sends.
TEST_F(curl_wrapper_test, a_trickled_or_endless_answer_ends_at_the_time_limit) {
    curl_wrapper probe(std::chrono::milliseconds(2000));
    const std::string held = "limit=" + standin::held_answer_seconds();
    for (const std::string& path : {"/trickle?ms=50&" + held, "/tricklehead?ms=50&" + held, "/endless?" + held}) {
        SCOPED_TRACE(path);
        const http_test_result result = probe.perform(utf8_to_utf16(standin::http_url(path)), L"GET", {}, L"", stopper_);
        EXPECT_EQ(result.code, CURLE_OPERATION_TIMEDOUT);
    }
}

TEST(to_hex, both_letter_cases) {
    const uint8_t bytes[] = {0x0A, 0xFF};
    EXPECT_EQ(to_hex(bytes, 2, true), L"0aff");
    EXPECT_EQ(to_hex(bytes, 2, false), L"0AFF");
}

} // namespace
} // namespace zel::net_diag
