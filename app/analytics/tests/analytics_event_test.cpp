// Analytics events: the request address, the client id, and the requests against the stand-in
// collector (skipped without CASELOOM_TEST_HTTP_PORT; submission_service_check sets it).
#include "app/analytics/analytics_event.h"
#include "app/main/support_ini.h"
#include "app/submission/internet_get.h"
#include "app/submission/tests/stand_in_address.h"

#include <gtest/gtest.h>

#include <string>

#include <windows.h>
#include <wininet.h>

namespace {

TEST(AnalyticsEvent, ValuesArePercentEncoded) {
    SetEnvironmentVariableW(L"CASELOOM_ANALYTICS_URL", L"http://127.0.0.1:1/collect");
    const std::wstring url = zel::app::analytics_event_url(L"{GUID-1}", L"Step1", L"CheckAnotherAV",
                                                           L"True: A & B, C#1 100% \u00fc", 4294967295u);
    EXPECT_EQ(url, L"http://127.0.0.1:1/collect?v=1&tid=UA-00000000-1&t=event&cid=%7BGUID-1%7D&ec=Step1"
                   L"&ea=CheckAnotherAV&el=True%3A%20A%20%26%20B%2C%20C%231%20100%25%20%C3%BC&ev=4294967295");
    EXPECT_EQ(zel::app::percent_encode(L"AZaz09-._~"), L"AZaz09-._~");
}

TEST(AnalyticsEvent, ClientIdIsKeptOnceMade) {
    // No product is installed in the test prefix: the id lives in Support.ini.
    const bool existed = !zel::app::read_support_string(L"GUID").empty();
    const std::wstring first = zel::app::analytics_client_id();
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.find_first_not_of(L"0123456789"), std::wstring::npos);
    EXPECT_EQ(zel::app::read_support_string(L"GUID"), first);
    EXPECT_EQ(zel::app::analytics_client_id(), first);
    if (!existed) {
        WritePrivateProfileStringW(L"Common", L"GUID", nullptr, zel::app::support_ini_path().c_str());
    }
}

// The refused connection ends the request, not one of its time-outs.
TEST(AnalyticsEvent, ClosedCollectorFailsAtOnce) {
    SetEnvironmentVariableW(L"CASELOOM_ANALYTICS_URL", L"http://127.0.0.1:9/collect");
    const uint32_t code = zel::app::send_analytics_event(L"Step1", L"IsVelmoraInstalled", L"False", 0);
    EXPECT_NE(code, 0u);
    EXPECT_NE(code, static_cast<uint32_t>(ERROR_INTERNET_TIMEOUT));
}

class AnalyticsCollector : public ::testing::Test {
protected:
    void SetUp() override {
        base_ = submission_test::stand_in_http_base();
        if (base_.empty()) {
            GTEST_SKIP() << "no stand-in collector (run through submission_service_check)";
        }
    }
    std::wstring base_;
};

TEST_F(AnalyticsCollector, EventsArriveInOrder) {
    SetEnvironmentVariableW(L"CASELOOM_ANALYTICS_URL", (base_ + L"/collect").c_str());
    // The service check reads these from the collector's log, in this order.
    EXPECT_EQ(zel::app::send_analytics_event(L"Step2", L"GeneratingPackage", L"Start", 0), 0u);
    EXPECT_EQ(zel::app::send_analytics_event(L"Step1", L"CheckAnotherAV", L"True: A & B, C#1 100%", 7), 0u);
}

// The collector holds its answer far longer than the 5 s receive time-out, which ends the request:
// the answer, had the request waited for it, would have made it succeed. Wine's WinINet names a
// time-out that ends the wait for the answer's headers the time-out or, on a loaded machine, an
// aborted connection.
TEST_F(AnalyticsCollector, SilentCollectorIsLeftAfterTheReceiveTimeOut) {
    SetEnvironmentVariableW(L"CASELOOM_ANALYTICS_URL", (base_ + L"/slow/collect").c_str());
    const uint32_t code = zel::app::send_analytics_event(L"Step1", L"IsServiceRunning", L"True", 0);
    EXPECT_TRUE(code == ERROR_INTERNET_TIMEOUT || code == ERROR_INTERNET_CONNECTION_ABORTED) << code;
}

} // namespace
