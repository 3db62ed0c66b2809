// http_backend_test.cpp: every HTTP back end against the stand-in services: methods, status
// and headers, redirects, TLS, certificate checks, proxies, time-outs, cancellation and big
// bodies.
#include <winsock2.h> // first: the primary IP is printed through Windows Sockets

#include "framework/net/model/http_exceptions.h"
#include "framework/net/tests/backends.h"
#include "framework/net/tests/standin_client.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/tasks/cancellation/canceled_exception.h"
#include "framework/tasks/cancellation/cancellation.h"
#include "testing/hang_bound.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>


namespace zel::net {
namespace {

using namespace test_support;

// Counts the bytes taken from a string body; may end before its announced size.
class counting_input : public IInputStream {
public:
    // The announced size is kept apart from the text. Equal sizes make an honest body, as with
    // "never sent" and 10; a larger one makes a stream that dries up early.
    counting_input(std::string text, uint64_t announced) : text_(std::move(text)), announced_(announced) {}
    uint64_t size() const override { return announced_; }
    uint64_t read(void* buffer, uint64_t length) override {
        // Once the text is used up this yields 0, even while size() still promises more. A back
        // end has to take that 0 as the end of the stream.
        const uint64_t count = std::min<uint64_t>(length, text_.size() - position_);
        std::memcpy(buffer, text_.data() + position_, static_cast<size_t>(count));
        position_ += count;
        taken += count;
        return count;
    }
    // Public so that a test can see after the request how far the back end read.
    uint64_t taken = 0;

private:
    std::string text_;
    uint64_t announced_;
    uint64_t position_ = 0;
};

// Runs each test below once per back end. The parameter describes the back end under test: how to
// make its handler, and the values expected where the back ends may differ.
class HttpBackend : public testing::TestWithParam<const backend*> {
protected:
    static void SetUpTestSuite() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data); // the primary IP is printed through Windows Sockets
    }

    // A fatal failure here makes GoogleTest skip the test body, so the tests may use standin()
    // without a null check. The handler is made anew for each test, so settings changed in one
    // don't reach the next.
    void SetUp() override {
        ASSERT_NE(standin(), nullptr) << "run through tools/http_standin/standin.py";
        handler_ = GetParam()->make();
    }

    std::shared_ptr<HttpMessageHandler> handler_;
};

// A null body means that no input stream is passed at all, while "" passes a stream of length
// zero. Both must arrive as a body of length 0.
struct method_row {
    int32_t method;
    const char* body;
    bool body_read; // the response body reaches the output stream
};

TEST_P(HttpBackend, SendsEachMethod) {
    const method_row rows[] = {
        {http_method::get, nullptr, true},
        {http_method::get_without_body, nullptr, false},
        {http_method::post, "posted body", true},
        {http_method::post, "", true}, // an empty body: nothing to write
        {http_method::put, "put body", true},
    };
    for (const method_row& row : rows) {
        SCOPED_TRACE(testing::Message() << "method " << row.method);
        const std::string key = unique_key();
        std::string text = row.body ? row.body : "";
        auto body = row.body ? std::make_shared<ContainerRefInputStream<std::string>>(text) : nullptr;
        const exchange done = perform(*handler_, row.method, http_url("/echo?key=" + key), body);
        EXPECT_EQ(done.response.status, 200);
        EXPECT_EQ(done.response.status_text, "OK");
        EXPECT_EQ(done.body.empty(), !row.body_read);
        const auto seen = recorded(*handler_, key);
        // The verb of get_without_body depends on the back end, so it comes from the parameter as
        // the last case.
        const char* verb = row.method == http_method::post  ? "POST"
                           : row.method == http_method::put ? "PUT"
                           : row.method == http_method::get ? "GET"
                                                            : GetParam()->get_without_body_verb;
        EXPECT_EQ(seen.at("method"), verb);
        EXPECT_EQ(seen.at("body-length"), std::to_string(text.size()));
        EXPECT_EQ(seen.at("body-sha256"), sha256_hex(text.data(), text.size()));
    }
}

TEST_P(HttpBackend, RefusesOtherMethods) {
    try {
        // Method 4 is none of the implemented ones. The error text has to carry the number, and
        // the substring search leaves the rest of the wording open.
        perform(*handler_, 4, http_url("/echo"));
        FAIL();
    } catch (const exceptions::error& e) {
        EXPECT_NE(std::string(e.what()).find("Http request 4 is not implemented"), std::string::npos) << e.what();
    }
}

TEST_P(HttpBackend, PostWithoutOutputStreamStillSendsItsBody) {
    const std::string key = unique_key();
    const std::string text = "body without a reader";
    auto request = HttpRequest::makeGet(Url(http_url("/echo?key=" + key)), nullptr, nullptr, nullptr, nullptr);
    request->method = http_method::post;
    request->body = std::make_shared<ContainerRefInputStream<std::string>>(text);
    HttpResponse response;
    handler_->Perform(response, request, nullptr);
    EXPECT_EQ(response.status, 200);
    const auto seen = recorded(*handler_, key);
    EXPECT_EQ(seen.at("method"), "POST");
    EXPECT_EQ(seen.at("body-length"), std::to_string(text.size()));
}

// An error status is an ordinary result, not an exception: the caller gets the status, its text
// and the whole body.
TEST_P(HttpBackend, ErrorStatusComesBackWithItsBody) {
    const exchange done = perform(*handler_, http_method::get, http_url("/status/404"));
    EXPECT_EQ(done.response.status, 404);
    EXPECT_EQ(done.response.status_text, "Not Found");
    EXPECT_EQ(done.body, "status body 404");
}

TEST_P(HttpBackend, CarriesHeadersBothWays) {
    const std::string key = unique_key();
    auto request = HttpRequest::makeGet(Url(http_url("/echo?key=" + key)), HttpHeaders::create(),
                                        HttpHeaders::create(), SimpleBufOutputStream::create(), nullptr);
    // The names differ only in case, which makes them the same header in HTTP. Both values must
    // arrive, in the order they were added.
    request->request_headers->add("X-Test", "one");
    request->request_headers->add("x-test", "two");
    HttpResponse response;
    handler_->Perform(response, request, nullptr);
    EXPECT_EQ(recorded(*handler_, key).at("header:x-test"), "one,two");

    const exchange cookies = perform(*handler_, http_method::get, http_url("/cookies"));
    // Repeated response headers are gathered under one name with a comma between the values. The
    // lookups here use lower case, elsewhere mixed case, so they must not depend on the server's
    // spelling.
    EXPECT_EQ(cookies.request->response_headers->find("set-cookie").second, "a=1,b=2");
    EXPECT_EQ(cookies.request->response_headers->find("content-length").second, "7");
    for (const auto& [name, value] : *cookies.request->response_headers) {
        EXPECT_EQ(name.find("HTTP/"), std::string::npos) << "status line taken for a header";
    }
}

TEST_P(HttpBackend, ModificationTimeTravelsBothWays) {
    const std::string key = unique_key();
    auto request = HttpRequest::makeGet(Url(http_url("/echo?key=" + key)), nullptr, HttpHeaders::create(),
                                        SimpleBufOutputStream::create(), nullptr);
    // The field works in both directions, in seconds since 1970. Before the request it is the
    // condition to send: 1000000000 becomes Sun, 09 Sep 2001 01:46:40 GMT. Afterwards it holds
    // what the response said, so a caller who needs the old value must keep a copy.
    request->modification_time = 1000000000;
    HttpResponse response;
    handler_->Perform(response, request, nullptr);
    EXPECT_EQ(recorded(*handler_, key).at(GetParam()->conditional_header), "Sun, 09 Sep 2001 01:46:40 GMT");
    EXPECT_EQ(request->modification_time, GetParam()->time_without_last_modified);

    const exchange dated = perform(*handler_, http_method::get, http_url("/lastmod"));
    // 784111777 is Sun, 06 Nov 1994 08:49:37 GMT, read from the response and turned back into
    // seconds.
    EXPECT_EQ(dated.request->modification_time, 784111777);

    // A time that is no date sends no condition.
    const std::string undated_key = unique_key();
    auto undated = HttpRequest::makeGet(Url(http_url("/echo?key=" + undated_key)), nullptr, HttpHeaders::create(),
                                        SimpleBufOutputStream::create(), nullptr);
    undated->modification_time = -1;
    handler_->Perform(response, undated, nullptr);
    EXPECT_EQ(recorded(*handler_, undated_key).count(GetParam()->conditional_header), 0u);
}

TEST_P(HttpBackend, BasicServerCredentials) {
    // The refusal without credentials comes first, since it shows that the later 200 is due to
    // them. The same handler is then given its credentials, so settings have to be taken up per
    // request and not fixed when the handler is made.
    EXPECT_EQ(perform(*handler_, http_method::get, http_url("/auth")).response.status, 401);
    handler_->http_settings->auth_scheme = 2;
    handler_->http_settings->user_name = L"u";
    handler_->http_settings->password = L"p";
    const exchange admitted = perform(*handler_, http_method::get, http_url("/auth"));
    EXPECT_EQ(admitted.response.status, 200);
    EXPECT_EQ(admitted.body, "welcome");
}

TEST_P(HttpBackend, ReportsThePrimaryAddress) {
    const exchange done = perform(*handler_, http_method::get, http_url("/echo"));
    EXPECT_EQ(done.request->primary_ip, GetParam()->primary_ip(standin()->http));
}

TEST_P(HttpBackend, FollowsRedirectsUnlessTold) {
    // The path counts down: /redirect/2 leads to /redirect/1 and so on to the final page. Status,
    // body and headers must be those of the last answer alone. Looking up X-Hop has to give an
    // empty value, so a header of that name from an answer on the way must not linger.
    const exchange followed = perform(*handler_, http_method::get, http_url("/redirect/2"));
    EXPECT_EQ(followed.response.status, 200);
    EXPECT_EQ(followed.response.status_text, "OK");
    EXPECT_EQ(followed.body, "arrived");
    EXPECT_EQ(followed.request->response_headers->find("X-Final").second, "yes");
    EXPECT_EQ(followed.request->response_headers->find("X-Hop").second, "");

    // A redirect that never arrives has to end in an error instead of going round for good.
    EXPECT_THROW(perform(*handler_, http_method::get, http_url("/loop")), exceptions::error);

    // With following switched off the 302 itself is the result, and Location names the next hop
    // for the caller to use.
    handler_->http_settings->follow_redirects = false;
    const exchange stopped = perform(*handler_, http_method::get, http_url("/redirect/2"));
    EXPECT_EQ(stopped.response.status, 302);
    EXPECT_EQ(stopped.request->response_headers->find("Location").second, "/redirect/1");
}

TEST_P(HttpBackend, UpperCaseHttpsGoesOverTls) {
    const exchange done = perform(*handler_, http_method::get, https_url("/echo"));
    EXPECT_EQ(done.response.status, 200);
    std::string upper = https_url("/echo");
    // Replaces the five letters of the scheme and leaves host, port and path alone. The scheme
    // must be compared without regard to case, or this request would not go out over TLS.
    upper.replace(0, 5, "HTTPS");
    const exchange shouted = perform(*handler_, http_method::get, upper);
    EXPECT_EQ(shouted.response.status, 200);
    EXPECT_EQ(echo_fields(shouted.body).at("method"), "GET");
}

TEST_P(HttpBackend, RejectedCertificateStopsBeforeTheBody) {
    bool asked = false;
    handler_->certificate_check = std::make_shared<CertificateCheck>([&](PCCERT_CONTEXT certificate) {
        // True only if the check was called and was also handed a certificate.
        asked = certificate != nullptr;
        return false;
    });
    // The announced size matches the ten characters, so nothing about the stream itself can make
    // the request fail.
    auto body = std::make_shared<counting_input>("never sent", 10);
    try {
        perform(*handler_, http_method::post, https_url("/echo"), body);
        FAIL();
    } catch (const CertificatePinningFailed& e) {
        EXPECT_EQ(e.code(), 12045);
    }
    EXPECT_TRUE(asked);
    // The check must run before the first read of the body. A back end that filled a buffer ahead
    // of the verdict would leave a count above 0 here.
    EXPECT_EQ(body->taken, 0u);

    // Plain HTTP never asks the check.
    asked = false;
    // The check still answers false, so a back end that asked it here would also lose this
    // request.
    EXPECT_EQ(perform(*handler_, http_method::get, http_url("/echo")).response.status, 200);
    EXPECT_FALSE(asked);
}

TEST_P(HttpBackend, AcceptedCertificateLetsTheRequestThrough) {
    // Each back end has to pass a usable Windows certificate context, libcurl's included, because
    // the callback reads the subject's display name from it. A context without that name would be
    // refused and the request would fail.
    handler_->certificate_check = std::make_shared<CertificateCheck>([](PCCERT_CONTEXT certificate) {
        char name[128] = {};
        CertGetNameStringA(certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name, sizeof name);
        return std::string(name) == "127.0.0.1";
    });
    EXPECT_EQ(perform(*handler_, http_method::get, https_url("/echo")).response.status, 200);
}

TEST_P(HttpBackend, HttpProxyWithBasicCredentials) {
    handler_->proxy_settings->mode = proxy_mode::http;
    handler_->proxy_settings->host = L"127.0.0.1";
    handler_->proxy_settings->port = standin()->proxy;
    const exchange plain = perform(*handler_, http_method::get, http_url("/echo"));
    // The echo lists the headers that reached the server, so this one shows that the request went
    // by way of the proxy and not directly.
    EXPECT_EQ(echo_fields(plain.body).at("header:x-via-proxy"), "yes");

    // The two settings number their schemes differently: Basic is 1 for the proxy here and 2 for
    // the server in BasicServerCredentials.
    handler_->proxy_settings->auth = 1;
    handler_->proxy_settings->user_name = L"u";
    handler_->proxy_settings->password = L"p";
    const exchange authorised = perform(*handler_, http_method::get, http_url("/echo?need-proxy-auth"));
    EXPECT_EQ(authorised.response.status, 200);
    // dTpw is the Base64 form of "u:p", the user name and password joined by a colon.
    EXPECT_EQ(echo_fields(authorised.body).at("header:x-via-proxy"), "Basic dTpw");
}

TEST_P(HttpBackend, TimeOutEndsAWaitForHeaders) {
    // The held answer must take longer than these 1000 ms, or the request would succeed and
    // nothing would be thrown.
    handler_->http_settings->timeout_ms = 1000;
    EXPECT_THROW(perform(*handler_, http_method::get, http_url("/slow?ms=" + held_answer_ms())), exceptions::error);
}

// A server that trickles its answer or never ends it holds a request no longer than the whole
// request's time-out, nor beyond the size limit: each byte renews the waits for single reads
// (and under Wine for the headers too), and the trickles come faster than libcurl's low-speed
// limit (10 bytes a second). The stand-in goes on far longer than the bound under test, so the
// bound's own code shows that it struck first; where the size limit is under test, the time-out
// only ends a hang.
TEST_P(HttpBackend, HostileAnswersEndWithinTheRequestsBounds) {
    struct row {
        std::string path;
        int64_t timeout_ms;
        int64_t size_limit;
        int32_t code;
    };
    const std::string held = "limit=" + held_answer_seconds();
    const int64_t ample_ms = zel::test_support::hang_bound_ms(60000);
    // At 50 ms a byte the trickle brings 20 bytes a second, so about 40 bytes have come when the
    // 2000 ms run out. In the last row a byte comes each second: counting up to the limit of 1000
    // would take over a quarter of an hour, so the size error can come in time only from the
    // announced length.
    const row rows[] = {
        {"/trickle?ms=50&" + held, 2000, 0, GetParam()->time_out_code},
        {"/tricklehead?ms=50&" + held, 2000, 0, GetParam()->time_out_code},
        {"/endless?" + held, ample_ms, 65536, GetParam()->size_limit_code},
        // Announced beyond the limit: refused before the body.
        {"/trickle?ms=1000&" + held, ample_ms, 1000, GetParam()->size_limit_code},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.path);
        // A handler for each row keeps one row's bounds out of the next.
        auto handler = GetParam()->make();
        handler->http_settings->timeout_ms = r.timeout_ms;
        handler->http_settings->size_limit = r.size_limit;
        try {
            perform(*handler, http_method::get, http_url(r.path));
            ADD_FAILURE() << "the answer was taken";
        } catch (const exceptions::error& e) {
            // The code tells which bound struck. A time-out in a size row would be an exception
            // too, but the wrong one.
            EXPECT_EQ(e.code(), r.code) << e.what();
        }
    }
}

// The size limit counts the status line and headers with the body: a server may send its bulk
// there, in one long line (which Wine's WinHTTP keeps only the start of) or in many.
TEST_P(HttpBackend, HeadersCountTowardsTheSizeLimit) {
    struct row {
        const char* path;
        bool taken;
    };
    // The limit is 65536. A head of 60000 leaves 5536 bytes for the status line, the other headers
    // and the five of "hello"; 70000 is over before the body starts. The rows with line=1000
    // spread the same bulk over many lines, so a count that misses either shape shows up.
    const row rows[] = {
        {"/bighead?n=60000", true},
        {"/bighead?n=60000&line=1000", true},
        {"/bighead?n=70000", false},
        {"/bighead?n=70000&line=1000", false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.path);
        auto handler = GetParam()->make();
        handler->http_settings->size_limit = 65536;
        try {
            const exchange done = perform(*handler, http_method::get, http_url(r.path));
            EXPECT_TRUE(r.taken) << "an answer above the limit was taken";
            EXPECT_EQ(done.body, "hello");
        } catch (const exceptions::error& e) {
            EXPECT_FALSE(r.taken) << e.what();
            EXPECT_EQ(e.code(), GetParam()->size_limit_code) << e.what();
        }
    }
}

TEST_P(HttpBackend, CancelledRequestDoesNotStart) {
    const std::string key = unique_key();
    auto cancellation = std::make_shared<tasklib::cancellation_base>();
    cancellation->cancel();
    auto request = HttpRequest::makeGet(Url(http_url("/echo?key=" + key)), nullptr, nullptr, nullptr, cancellation);
    HttpResponse response;
    // WinHTTP notices at its registration (canceled_exception); libcurl at its first progress
    // report (aborted by callback).
    bool failed = false;
    try {
        handler_->Perform(response, request, nullptr);
    } catch (const tasklib::canceled_exception&) {
        failed = true;
    } catch (const exceptions::error& e) {
        EXPECT_EQ(e.code(), 42) << e.what();
        failed = true;
    }
    EXPECT_TRUE(failed);
    // The query goes through the same handler, which must therefore still work after a cancelled
    // request.
    EXPECT_TRUE(recorded(*handler_, key).empty());
}

// Tells the test when the request under way has asked it often enough: by then the back end
// is inside the exchange.
class watched_cancellation : public tasklib::cancellation_base {
public:
    // The event is manual-reset and starts unsignalled, so the waiting thread sees it even if it
    // begins to wait after the signal.
    explicit watched_cancellation(int checks) : checks_left_(checks), asked_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~watched_cancellation() override { CloseHandle(asked_); }
    bool is_cancelled() const noexcept override {
        // The signal is given once, on the call that brings the count to zero: with 3 checks it is
        // the third, and later calls go below zero. The counter is atomic because a back end may
        // ask from another thread, and mutable because the query is const.
        if (--checks_left_ == 0) {
            SetEvent(asked_);
        }
        return cancellation_base::is_cancelled();
    }
    HANDLE asked() const { return asked_; }

private:
    mutable std::atomic<int> checks_left_;
    HANDLE asked_;
};

TEST_P(HttpBackend, CancellationDuringTheExchangeFailsIt) {
    // The number of checks made before the exchange is a property of the back end. If a back end
    // starts asking more or less often, its number has to follow, or the cancellation comes at
    // another stage.
    auto cancellation = std::make_shared<watched_cancellation>(GetParam()->checks_before_exchange);
    auto request = HttpRequest::makeGet(Url(http_url("/slow?ms=" + held_answer_ms())), nullptr, nullptr,
                                        SimpleBufOutputStream::create(), cancellation);
    std::thread canceller([&] {
        // The wait is bounded. If the count is never reached, the request is cancelled anyway and
        // the test can end.
        WaitForSingleObject(cancellation->asked(), zel::test_support::hang_bound_ms(10000));
        cancellation->cancel();
    });
    HttpResponse response;
    bool failed = false;
    try {
        handler_->Perform(response, request, nullptr);
    } catch (const exceptions::error&) {
        failed = true;
    } catch (const tasklib::canceled_exception&) {
        failed = true;
    }
    // The thread uses cancellation by reference, so it must be finished before the test's locals
    // go away.
    canceller.join();
    EXPECT_TRUE(failed);
}

TEST_P(HttpBackend, MovesSixtyFourMebibytesEachWay) {
    // 64 << 20 is 67108864 bytes.
    constexpr size_t size = 64u << 20;
    const exchange down = perform(*handler_, http_method::get, http_url("/bytes?n=" + std::to_string(size)));
    ASSERT_EQ(down.body.size(), size);
    EXPECT_EQ(sha256_hex(down.body.data(), down.body.size()),
              down.request->response_headers->find("X-Body-Sha256").second);

    // The downloaded bytes are sent back, so the one hash given by the server checks both
    // directions.
    const exchange up = perform(*handler_, http_method::post, http_url("/echo"),
                                std::make_shared<ContainerRefInputStream<std::string>>(down.body));
    const auto seen = echo_fields(up.body);
    EXPECT_EQ(seen.at("body-length"), std::to_string(size));
    EXPECT_EQ(seen.at("body-sha256"), down.request->response_headers->find("X-Body-Sha256").second);
}

TEST_P(HttpBackend, ShortBodyStreamFailsInsteadOfWaiting) {
    // The stream promises 100 bytes and gives 50. A back end that trusted the size would leave the
    // server waiting for the other 50, so the early end has to fail the request. The kind of
    // exception is left open.
    auto body = std::make_shared<counting_input>(std::string(50, 'x'), 100);
    EXPECT_ANY_THROW(perform(*handler_, http_method::post, http_url("/echo"), body));
    EXPECT_EQ(body->taken, 50u);
}

// The pointers are taken while the program starts, before main, so both functions must be callable
// then and return objects that last until the tests end.
const backend* const all_backends[] = {&winhttp_backend(), &curl_backend()};

// The name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Backends, HttpBackend, testing::ValuesIn(all_backends),
                         [](const testing::TestParamInfo<const backend*>& info) { return info.param->name; });

} // namespace
} // namespace zel::net
