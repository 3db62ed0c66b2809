// The plain web GET against the stand-in support service's plain HTTP side (tools/support_service,
// started by submission_service_check); skipped without CASELOOM_TEST_HTTP_PORT.
#include "app/submission/internet_get.h"
#include "app/submission/tests/stand_in_address.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <windows.h>
#include <wininet.h>

namespace {

class InternetGet : public ::testing::Test {
protected:
    void SetUp() override {
        base_ = submission_test::stand_in_http_base();
        if (base_.empty()) {
            GTEST_SKIP() << "no stand-in service (run through submission_service_check)";
        }
    }
    std::wstring base_;
};

TEST_F(InternetGet, ReadsTheWholeAnswer) {
    std::string answer;
    EXPECT_EQ(zel::app::internet_get(base_ + L"/raw", {}, answer), 0u);
    EXPECT_EQ(answer, "203.0.113.7");
}

// An answer that is not whole in time, or too long, ends the request at its bound (12002),
// however the server sends it: one byte a second of a long body, the status line and headers
// so, or a chunked body without end. Each byte renews the wait for single reads.
TEST_F(InternetGet, HostileAnswersEndAtTheirBounds) {
    const zel::app::internet_bounds bounds{0, 5000, 2000, 1 << 20};
    for (const wchar_t* path : {L"/hostile/trickle", L"/hostile/tricklehead", L"/hostile/endless"}) {
        SCOPED_TRACE(testing::Message() << path);
        std::string answer = "left over";
        const ULONGLONG start = GetTickCount64();
        EXPECT_EQ(zel::app::internet_get(base_ + path, bounds, answer), static_cast<uint32_t>(ERROR_INTERNET_TIMEOUT));
        EXPECT_TRUE(answer.empty());
        // The server goes on for minutes.
        EXPECT_LT(GetTickCount64() - start, 10000u);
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
