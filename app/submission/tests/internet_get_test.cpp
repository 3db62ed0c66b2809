// The plain web GET against the stand-in support service's plain HTTP and HTTPS sides and its captive portal
// (tools/support_service, started by submission_service_check); skipped without
// CASELOOM_TEST_HTTP_PORT.
#include "app/submission/internet_get.h"
#include "app/submission/tests/stand_in_address.h"
#include "framework/net/tests/trusted_test_root.h"
#include "testing/hang_bound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include <windows.h>
#include <wininet.h>

namespace {

class InternetGet : public ::testing::Test {
protected:
    void SetUp() override {
        base_ = submission_test::stand_in_http_base();
        portal_ = submission_test::stand_in_portal_base();
        if (base_.empty() || portal_.empty()) {
            GTEST_SKIP() << "no stand-in service (run through submission_service_check)";
        }
    }

    // A target of the portal's that no other test run asks for.
    static std::wstring own_target(const wchar_t* head) {
        return std::wstring(head) + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64()) +
               L"/";
    }

    // How many requests the portal received for targets that begin with prefix, once there are
    // at least at_least of them or wait_s seconds have passed (by default a wait that only ends a
    // hang: the hang bound of 10 s).
    unsigned portal_count(const std::wstring& prefix, unsigned at_least, unsigned wait_s = hang_bound_s(10)) {
        std::string count;
        const std::wstring url = base_ + L"/portal/count?prefix=" + prefix + L"&at_least=" + std::to_wstring(at_least) +
                                 L"&wait=" + std::to_wstring(wait_s);
        const uint32_t code = zel::app::internet_get(
            url, {0, zel::test_support::hang_bound_ms(30000), zel::test_support::hang_bound_ms(60000), 1 << 20}, count);
        EXPECT_EQ(code, 0u);
        return static_cast<unsigned>(std::strtoul(count.c_str(), nullptr, 10));
    }

    static unsigned hang_bound_s(unsigned native_s) { return zel::test_support::hang_bound_ms(native_s * 1000) / 1000; }

    // The code of a GET that fails, leaving no answer (the code says which bound ended it: the
    // servers here go on for minutes).
    static uint32_t failing_get(const std::wstring& url, const zel::app::internet_bounds& bounds) {
        std::string answer = "left over";
        const uint32_t code = zel::app::internet_get(url, bounds, answer);
        EXPECT_TRUE(answer.empty());
        return code;
    }

    std::wstring base_;
    std::wstring portal_;
};

TEST_F(InternetGet, ReadsTheWholeAnswer) {
    std::string answer;
    EXPECT_EQ(zel::app::internet_get(base_ + L"/raw", {}, answer), 0u);
    EXPECT_EQ(answer, "203.0.113.7");
}

// The request follows redirects itself, up to its limit, to http and https addresses only; one
// more, one to another scheme or one without a Location fails it. /redirect/N answers with a 302
// to /redirect/N-1, and /redirect/0 as /raw.
TEST_F(InternetGet, RedirectsAreFollowedUpToTheLimit) {
    struct row {
        std::wstring path;
        uint32_t code;
        const char* answer;
    };
    const std::wstring limit = std::to_wstring(zel::app::internet_redirect_limit);
    const std::wstring past_limit = std::to_wstring(zel::app::internet_redirect_limit + 1);
    const row rows[] = {
        {L"/redirect/0", 0, "203.0.113.7"},
        {L"/redirect/" + limit, 0, "203.0.113.7"},
        {L"/redirect/" + past_limit, ERROR_HTTP_REDIRECT_FAILED, ""},
        {L"/redirect-ftp", ERROR_HTTP_REDIRECT_FAILED, ""},
        {L"/redirect-nowhere", ERROR_HTTP_REDIRECT_FAILED, ""},
    };
    for (const row& redirected : rows) {
        SCOPED_TRACE(testing::Message() << redirected.path);
        std::string answer = "left over";
        EXPECT_EQ(zel::app::internet_get(base_ + redirected.path, {}, answer), redirected.code);
        EXPECT_EQ(answer, redirected.answer);
    }
}

// Between http and https: a redirect to https and one within a scheme are followed; one from an
// https address to an http one fails the request as WinINet's own following does (12040).
TEST_F(InternetGet, AnHttpsAddressIsNeverRedirectedToHttp) {
    const char* port = std::getenv("CASELOOM_TEST_SERVICE_PORT");
    const char* state = std::getenv("CASELOOM_TEST_SERVICE_STATE");
    if (port == nullptr || state == nullptr) {
        GTEST_SKIP() << "no stand-in https port (run through submission_service_check)";
    }
    // The service's test CA, in its folder as Wine shows it (Z: is the Unix root).
    std::wstring ca = L"Z:" + std::wstring(state, state + std::strlen(state)) + L"\\ca.pem";
    std::replace(ca.begin(), ca.end(), L'/', L'\\');
    const zel::net::test_support::trusted_test_root root(ca);
    ASSERT_TRUE(root.trusted());
    const std::wstring secure = L"https://127.0.0.1:" + std::wstring(port, port + std::strlen(port));
    struct row {
        std::wstring url;
        uint32_t code;
        std::string answer;
    };
    const row rows[] = {
        {base_ + L"/redirect-to-https", 0, "203.0.113.7"},
        {secure + L"/redirect/2", 0, "203.0.113.7"},
        {base_ + L"/redirect/2", 0, "203.0.113.7"},
        {secure + L"/redirect-to-http", ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR, ""},
    };
    for (const row& redirected : rows) {
        SCOPED_TRACE(testing::Message() << redirected.url);
        std::string answer;
        EXPECT_EQ(zel::app::internet_get(redirected.url, {}, answer), redirected.code);
        EXPECT_EQ(answer, redirected.answer);
    }
}

// A captive portal that answers every request with a 302 to itself: the request ends by itself,
// not at its time limit, after a handful of requests.
TEST_F(InternetGet, CaptivePortalCostsAHandfulOfRequests) {
    const std::wstring target = own_target(L"/loop-");
    EXPECT_EQ(failing_get(portal_ + target + L"collect?ec=Step1", {2000, 5000, 120000, 1 << 20}),
              static_cast<uint32_t>(ERROR_HTTP_REDIRECT_FAILED));
    EXPECT_EQ(portal_count(target, zel::app::internet_redirect_limit + 1), zel::app::internet_redirect_limit + 1);
}

// A request given up at its time limit sends nothing more: the portal holds the first answer
// past the limit, then lets it go; no second request follows it. Where the first request did not
// even go out within the limit (a slow machine), the request is made again with a longer one.
TEST_F(InternetGet, RequestGivenUpSendsNothingMore) {
    for (uint32_t limit_ms = 1000;; limit_ms *= 4) {
        const std::wstring target = own_target(L"/held/");
        EXPECT_EQ(failing_get(portal_ + target + L"version.xml", {2000, 120000, limit_ms, 1 << 20}),
                  static_cast<uint32_t>(ERROR_INTERNET_TIMEOUT));
        if (portal_count(target, 1) == 0) {
            ASSERT_LT(limit_ms, zel::test_support::hang_bound_ms(64000)) << "the request never reached the portal";
            continue;
        }
        std::string released;
        ASSERT_EQ(zel::app::internet_get(base_ + L"/portal/release?prefix=" + target, {}, released), 0u);
        // A request that went on would send its next one at once; this waits for it a while.
        EXPECT_EQ(portal_count(target, 2, 3), 1u);
        return;
    }
}

// An answer that is not whole in time, or too long, ends the request at its bound (12002),
// however the server sends it: one byte a second of a long body, the status line and headers
// so, or a chunked body without end. Each byte renews the wait for single reads.
TEST_F(InternetGet, HostileAnswersEndAtTheirBounds) {
    // The wait for single reads only ends a hang; the time limit is under test.
    const zel::app::internet_bounds bounds{0, zel::test_support::hang_bound_ms(5000), 2000, 1 << 20};
    for (const wchar_t* path : {L"/hostile/trickle", L"/hostile/tricklehead", L"/hostile/endless"}) {
        SCOPED_TRACE(testing::Message() << path);
        // The server goes on for minutes.
        EXPECT_EQ(failing_get(base_ + path, bounds), static_cast<uint32_t>(ERROR_INTERNET_TIMEOUT));
    }
}

// A connection that ends with no answer at all, however it ends, fails the request: an answer
// without a status line is no answer.
TEST_F(InternetGet, ConnectionEndedWithoutAnswerFails) {
    for (const wchar_t* path : {L"/hostile/closed", L"/hostile/reset"}) {
        SCOPED_TRACE(testing::Message() << path);
        EXPECT_NE(failing_get(base_ + path, {0, 5000, 60000, 1 << 20}), 0u);
    }
}

// The status line and headers count with the body: 100,000 bytes of headers in lines of 1000
// bytes before a short body are above a limit of 65536, however soon they come.
TEST_F(InternetGet, HeadersCountTowardsTheSizeLimit) {
    std::string answer = "left over";
    EXPECT_EQ(zel::app::internet_get(base_ + L"/hostile/bigheadlines", {0, 5000, 60000, 65536}, answer),
              static_cast<uint32_t>(ERROR_INTERNET_TIMEOUT));
    EXPECT_TRUE(answer.empty());
    EXPECT_EQ(zel::app::internet_get(base_ + L"/hostile/bigheadlines", {0, 5000, 60000, 200000}, answer), 0u);
}

} // namespace
