// http_client_test.cpp: the process-wide client's POST against the stand-in.
#include "framework/net/curl/http_client.h" // first: libcurl brings Windows Sockets

#include "framework/net/tests/standin_client.h"

#include <gtest/gtest.h>

namespace zel::net {
namespace {

using namespace test_support;

TEST(HttpClient, PostsThroughTheDefaultLibcurlHandler) {
    ASSERT_NE(standin(), nullptr) << "run through tools/http_standin/standin.py";
    // The cast gives null for a handler of another kind, so this pins libcurl as the default.
    EXPECT_NE(dynamic_cast<CurlMessageHandler*>(HttpClient::instance().handler.get()), nullptr);
    EXPECT_EQ(&HttpClient::instance(), &HttpClient::instance());

    auto headers = HttpHeaders::create();
    headers->add("Vexa-Version", "0");
    const std::string body = "network-diagnostics";
    const PostResult first = HttpClient::post(Url(http_url("/echo")), body, nullptr, headers);
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.status_text, "OK");
    const auto seen = echo_fields(first.body->container);
    EXPECT_EQ(seen.at("method"), "POST");
    EXPECT_EQ(seen.at("header:vexa-version"), "0");
    EXPECT_EQ(seen.at("body-sha256"), sha256_hex(body.data(), body.size()));
    // The length announced by the server must equal what was stored, so the body arrived whole.
    EXPECT_EQ(first.request->response_headers->find("Content-Length").second,
              std::to_string(first.body->container.size()));

    // The hint carries the connection to the next post.
    const PostResult second = HttpClient::post(Url(http_url("/echo")), body, first.hint, nullptr);
    // An equal client port means that the same TCP connection served both posts; a new one would
    // normally come from another port.
    EXPECT_EQ(echo_fields(second.body->container).at("client-port"), seen.at("client-port"));

    // As with the handlers, a server error is returned with its body and not thrown.
    const PostResult missing = HttpClient::post(Url(http_url("/status/500")), body, nullptr, nullptr);
    EXPECT_EQ(missing.status, 500);
    EXPECT_EQ(missing.body->container, "status body 500");
}

TEST(HttpClient, SettingsStartFromTheProcessDefaults) {
    auto defaults = std::make_shared<HttpSettings>();
    defaults->timeout_ms = 1234;
    defaults->user_agent = L"pelterra client";
    set_default_http_settings(defaults);
    auto proxy = std::make_shared<ProxySettings>();
    proxy->port = 3128;
    set_default_proxy_settings(proxy);
    // Both objects are made while the defaults are in force and checked after these are cleared,
    // so construction must take the values over and not look them up later.
    const HttpSettings made;
    const ProxySettings made_proxy;
    // The defaults belong to the whole process, so they are cleared before other tests can pick
    // them up. Null brings back the built-in values: a time-out of 3600000 ms, which is one hour,
    // and port 8080.
    set_default_http_settings(nullptr);
    set_default_proxy_settings(nullptr);
    EXPECT_EQ(made.timeout_ms, 1234);
    EXPECT_EQ(made.user_agent, L"pelterra client");
    EXPECT_EQ(made_proxy.port, 3128);
    EXPECT_EQ(HttpSettings().timeout_ms, 3600000);
    EXPECT_EQ(ProxySettings().port, 8080);
}

} // namespace
} // namespace zel::net
