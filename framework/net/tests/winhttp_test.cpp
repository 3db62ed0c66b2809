// winhttp_test.cpp: what only the WinHTTP back end does: proxy configuration, refused settings,
// the request-handle text, and a verified connection to an IP-literal host.
#include "framework/net/model/http_exceptions.h"
#include "framework/net/tests/standin_client.h"
#include "framework/net/winhttp/winhttp_proxy.h"
#include "framework/net/winhttp/winhttp_session.h"
#include "framework/net/winhttp/winhttp_sync_message_handler.h"

#include <gtest/gtest.h>

#include <winhttp.h>

namespace zel::net {
namespace {

using namespace test_support;

struct proxy_row {
    int32_t mode;
    const wchar_t* host;
    uint16_t port;
    bool automatic_available;
    DWORD access_type;
    const wchar_t* name;
};

// The rows cover what is ignored as well as what is used. Mode 0 drops a given host (row 1), mode
// 3 drops the port (row 6), port 0 adds no ":port" (row 5), and modes 2 and 3 without a host fall
// back to no proxy (rows 7 and 8).
TEST(WinHttpProxy, SettingsBecomeAccessTypeAndName) {
    const proxy_row rows[] = {
        /*0*/ {0, L"", 8080, true, WINHTTP_ACCESS_TYPE_NO_PROXY, L""},
        /*1*/ {0, L"p", 8080, true, WINHTTP_ACCESS_TYPE_NO_PROXY, L""},
        /*2*/ {1, L"", 8080, true, 4 /* automatic */, L""},
        /*3*/ {1, L"", 8080, false, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, L""},
        /*4*/ {2, L"P", 3128, true, WINHTTP_ACCESS_TYPE_NAMED_PROXY, L"P:3128"},
        /*5*/ {2, L"P", 0, true, WINHTTP_ACCESS_TYPE_NAMED_PROXY, L"P"},
        /*6*/ {3, L"S", 1080, true, WINHTTP_ACCESS_TYPE_NAMED_PROXY, L"S"},
        /*7*/ {2, L"", 3128, true, WINHTTP_ACCESS_TYPE_NO_PROXY, L""},
        /*8*/ {3, L"", 3128, true, WINHTTP_ACCESS_TYPE_NO_PROXY, L""},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(testing::Message() << "row " << i);
        ProxySettings proxy;
        proxy.mode = rows[i].mode;
        proxy.host = rows[i].host;
        proxy.port = rows[i].port;
        // Whether automatic configuration is available is passed in, so rows 2 and 3 can test both
        // answers on one system.
        const winhttp_proxy_config config = make_winhttp_proxy_config(proxy, rows[i].automatic_available);
        EXPECT_EQ(config.access_type, rows[i].access_type);
        EXPECT_EQ(config.name, rows[i].name);
    }
}

TEST(WinHttpSession, NamesOpenRequestFlagsInMemoryOrder) {
    // The four bytes are written lowest first: 0x00800040 lies in memory as 40 00 80 00, which
    // gives "40008000".
    EXPECT_EQ(flags_in_memory_order(0x800040), L"40008000");
    EXPECT_EQ(flags_in_memory_order(0x40), L"40000000");
}

class WinHttpHandler : public testing::Test {
protected:
    void SetUp() override { ASSERT_NE(standin(), nullptr) << "run through tools/http_standin/standin.py"; }
    WinHttpSyncMessageHandler handler_;
};

TEST_F(WinHttpHandler, DefaultsFollowTheSettings) {
    EXPECT_EQ(handler_.http_settings->timeout_ms, 3600000);
    EXPECT_EQ(handler_.http_settings->user_agent, L"Velmora Antivirus");
    EXPECT_TRUE(handler_.http_settings->verify_peer);
    EXPECT_TRUE(handler_.http_settings->verify_host);
    EXPECT_TRUE(handler_.http_settings->follow_redirects);
    EXPECT_EQ(handler_.proxy_settings->mode, proxy_mode::none);
    const std::string key = unique_key();
    const exchange done = perform(handler_, http_method::get, http_url("/echo?key=" + key));
    EXPECT_EQ(recorded(handler_, key).at("header:user-agent"), "Velmora Antivirus");
    EXPECT_EQ(done.response.hint, nullptr);
}

TEST_F(WinHttpHandler, RefusesAResolveListBeforeSending) {
    const std::string key = unique_key();
    handler_.http_settings->resolve_list.push_back({L"h", 80, L"127.0.0.1"});
    try {
        perform(handler_, http_method::get, http_url("/echo?key=" + key));
        FAIL();
    } catch (const WinHttpException& e) {
        EXPECT_STREQ(e.what(), "Resolve list is not supported by WinHTTP.");
        // Code 0 tells this refusal apart from a failed WinHTTP call, which carries its error
        // number.
        EXPECT_EQ(e.code(), 0);
    }
    // recorded() is given the same handler, so the list has to be empty again before it is called;
    // the empty record then shows that the refused request never reached the server.
    handler_.http_settings->resolve_list.clear();
    EXPECT_TRUE(recorded(handler_, key).empty());
}

TEST_F(WinHttpHandler, RefusesUnknownHttpVersions) {
    handler_.http_settings->http_version = 0x102;
    try {
        perform(handler_, http_method::get, http_url("/echo"));
        FAIL();
    } catch (const exceptions::error& e) {
        EXPECT_STREQ(e.what(), "Unsupported HTTP version requested");
    }
}

TEST_F(WinHttpHandler, ClosedPortFailsAtOnceWithTheStep) {
    try {
        perform(handler_, http_method::get, "http://127.0.0.1:9/echo");
        FAIL();
    } catch (const WinHttpException& e) {
        // Only the start of the message is compared, because the error number that follows can
        // differ between systems; the next check just asks that the code is not 0.
        EXPECT_EQ(std::string(e.what()).rfind("WinHttpSendRequest failed. WinHTTP error code: ", 0), 0u) << e.what();
        EXPECT_NE(e.code(), 0);
    }
}

TEST_F(WinHttpHandler, OversizedContentLengthFailsBeforeTheBody) {
    // The expected type is std::bad_alloc, not WinHttpException: download_body hands the announced
    // length to the output stream's reserve before it reads any data, and the failure comes from
    // there.
    EXPECT_THROW(perform(handler_, http_method::get, http_url("/hugelength")), std::bad_alloc);
}

// The one request that verifies the certificate, on a port no other request uses (WinHTTP
// pools connections per host and port). Verifying an IP-literal host fails here whatever the
// trust; on Windows with the test CA trusted and a host name this succeeds.
TEST_F(WinHttpHandler, VerifyingAnUntrustedCertificateFails) {
    // Nothing switches verification on here, because a new handler already has verify_peer and
    // verify_host set, as DefaultsFollowTheSettings checks.
    EXPECT_THROW(perform(handler_, http_method::get, https_url("/echo", standin()->https_own)), WinHttpException);
}

} // namespace
} // namespace zel::net
