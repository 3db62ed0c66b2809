// curl_test.cpp: what only the libcurl back end does: connection reuse through hints, size
// limits, SOCKS4, stalled transfers, chunked uploads, resumed downloads, real certificate
// checks, and the parsing of status and header lines.
#include "framework/net/curl/curl_message_handler.h" // first: libcurl brings Windows Sockets

#include "framework/net/curl/curl_callbacks.h"
#include "framework/net/curl/curl_exception.h"
#include "framework/net/model/http_exceptions.h"
#include "framework/net/tests/backends.h"
#include "framework/net/tests/standin_client.h"
#include "framework/tasks/cancellation/cancellation.h"

#include <gtest/gtest.h>

#include <thread>

namespace zel::net {
namespace {

using namespace test_support;

class CurlHandler : public testing::Test {
protected:
    // A fatal assertion in SetUp keeps the test body from running, so the tests may dereference
    // standin() without checking it again.
    void SetUp() override {
        ASSERT_NE(standin(), nullptr) << "run through tools/http_standin/standin.py";
        handler_ = std::make_shared<CurlMessageHandler>();
    }

    // The libcurl code the request fails with.
    CURLcode failure_code(const std::string& url, std::shared_ptr<IOutputStream> output = nullptr,
                          std::shared_ptr<tasklib::cancellation_ifc> cancellation = nullptr) {
        // A caller that does not look at the body gets a throwaway buffer as output. A null
        // cancellation goes to the request as it is.
        auto request = HttpRequest::makeGet(Url(url), nullptr, nullptr,
                                            output ? output : SimpleBufOutputStream::create(), cancellation);
        HttpResponse response;
        try {
            // Only CurlException is turned into a code. Another exception leaves this helper and
            // fails the test, so CURLE_OK means that Perform returned normally.
            handler_->Perform(response, request, nullptr);
        } catch (const CurlException& e) {
            // The exception carries the code twice, as a plain number and as libcurl's type; the
            // two must agree on each failure that passes through here.
            EXPECT_EQ(e.code(), static_cast<int32_t>(e.curl_code()));
            return e.curl_code();
        }
        return CURLE_OK;
    }

    // A reused connection travels in the response's hint and not in this handler: a request
    // without a hint connects anew even on the same handler.
    std::shared_ptr<CurlMessageHandler> handler_;
};

// The port of the client's end identifies the TCP connection. The same port seen by the server
// twice means that the second request went over the first one's connection.
TEST_F(CurlHandler, ReusedHintKeepsTheConnection) {
    const exchange first = perform(*handler_, http_method::get, http_url("/echo"));
    ASSERT_NE(first.response.hint, nullptr);
    const exchange second = perform(*handler_, http_method::get, http_url("/echo"), nullptr, first.response.hint);
    EXPECT_EQ(echo_fields(second.body).at("client-port"), echo_fields(first.body).at("client-port"));
    // The hint gave its handle up to the second transfer.
    EXPECT_EQ(static_cast<CurlMessageHandlerHint&>(*first.response.hint).handle, nullptr);
    // The same handler without a hint must open a connection of its own, which shows as another
    // client port.
    const exchange fresh = perform(*handler_, http_method::get, http_url("/echo"));
    EXPECT_NE(echo_fields(fresh.body).at("client-port"), echo_fields(first.body).at("client-port"));
}

// libcurl hands trailer fields of a chunked answer to the header callback as well, after the body.
// They must neither replace the status line nor join the headers of the head.
TEST_F(CurlHandler, TrailerKeepsStatusAndHeaders) {
    const exchange done = perform(*handler_, http_method::get, http_url("/trailer"));
    EXPECT_EQ(done.response.status, 200);
    EXPECT_EQ(done.response.status_text, "Fine");
    EXPECT_EQ(done.body, "hello");
    EXPECT_EQ(done.request->response_headers->find("X-Head").second, "yes");
    EXPECT_FALSE(done.request->response_headers->contains("X-Check"));
}

// Options set on a libcurl easy handle stay until they are reset. A handle passed on through a
// hint could therefore carry the user name and password of one transfer into the next.
TEST_F(CurlHandler, CredentialsStayWithTheirTransfer) {
    handler_->http_settings->auth_scheme = 2; // basic: sent with the first request
    handler_->http_settings->user_name = L"u";
    handler_->http_settings->password = L"p";
    const exchange first = perform(*handler_, http_method::get, http_url("/auth"));
    ASSERT_EQ(first.body, "welcome");

    // The same easy handle, to another host, without credentials.
    handler_->http_settings = std::make_shared<HttpSettings>();
    // The hint comes from the transfer with credentials; without it a fresh handle would pass this
    // test trivially.
    const exchange second = perform(*handler_, http_method::get, http_alt_url("/echo"), nullptr, first.response.hint);
    EXPECT_EQ(second.response.status, 200);
    EXPECT_EQ(echo_fields(second.body).count("header:authorization"), 0u) << second.body;
}

TEST_F(CurlHandler, ProxyCredentialsStayWithTheirTransfer) {
    // A reference into the handler's settings, so the later change of proxy.auth acts on the next
    // request without being stored back.
    ProxySettings& proxy = *handler_->proxy_settings;
    proxy.mode = proxy_mode::http;
    proxy.host = L"127.0.0.1";
    proxy.port = standin()->proxy;
    proxy.auth = 1;
    proxy.user_name = L"pu";
    proxy.password = L"pp";
    const exchange first = perform(*handler_, http_method::get, http_url("/echo"));
    ASSERT_EQ(echo_fields(first.body).at("header:x-via-proxy"), "Basic cHU6cHA="); // "pu:pp"

    // Only the scheme is turned off; name and password stay in the settings. The second request
    // thus shows that auth 0 alone keeps them from being sent.
    proxy.auth = 0;
    const exchange second = perform(*handler_, http_method::get, http_url("/echo"), nullptr, first.response.hint);
    EXPECT_EQ(echo_fields(second.body).at("header:x-via-proxy"), "yes") << second.body;
}

// The limit counts the status line and headers with the body: /bighead's head has exactly the
// bytes asked for, its body "hello" five.
TEST_F(CurlHandler, SizeLimitAcceptsItsOwnSize) {
    // The limit is inclusive: 60000 bytes of head and 5 of body make 60005, which is accepted.
    // With 60004 the body takes the count one byte over, the piece is refused, and libcurl reports
    // that as CURLE_WRITE_ERROR.
    handler_->http_settings->size_limit = 60005;
    EXPECT_EQ(perform(*handler_, http_method::get, http_url("/bighead?n=60000")).body, "hello");
    handler_->http_settings->size_limit = 60004;
    EXPECT_EQ(failure_code(http_url("/bighead?n=60000")), CURLE_WRITE_ERROR);
}

// No limit is set here, so the announced length has to fail against the handler's default
// settings. The refusal comes out of a callback, hence the same code as for a body that grows too
// large.
TEST_F(CurlHandler, OversizedLowerCaseContentLengthFailsBeforeTheBody) {
    EXPECT_EQ(failure_code(http_url("/hugelength?lower=1")), CURLE_WRITE_ERROR);
}

TEST_F(CurlHandler, Socks4Proxy) {
    // Gives the statistics text from "socks=" to its end, compared as text. If the field were
    // absent, substr would throw and fail the test.
    const auto socks_count = [&] {
        const std::string stats = perform(*handler_, http_method::get, http_url("/stats")).body;
        return stats.substr(stats.find("socks="));
    };
    // Read while no proxy is set, so this request does not itself add to the SOCKS count.
    const std::string before = socks_count();
    handler_->proxy_settings->mode = proxy_mode::socks4;
    handler_->proxy_settings->host = L"127.0.0.1";
    handler_->proxy_settings->port = standin()->socks;
    EXPECT_EQ(perform(*handler_, http_method::get, http_url("/echo")).response.status, 200);
    // The proxy is off again before the second reading. Otherwise the statistics request would
    // raise the count itself, and the check would pass even if /echo had gone out directly.
    handler_->proxy_settings->mode = proxy_mode::none;
    EXPECT_NE(socks_count(), before);
}

TEST_F(CurlHandler, TimeOutEndsAStalledTransfer) {
    // This must stay below the time the server holds its answer, or the request would simply
    // succeed.
    handler_->http_settings->timeout_ms = 1500;
    EXPECT_EQ(failure_code(http_url("/stall?ms=" + held_answer_ms())), CURLE_OPERATION_TIMEDOUT);
}

// Cancels its request as soon as the first body bytes arrive.
class cancelling_output : public IOutputStream {
public:
    // The stream shares the cancellation with the request, so cancelling here is seen by the
    // callbacks of the running transfer.
    explicit cancelling_output(std::shared_ptr<tasklib::cancellation_ifc> cancellation)
        : cancellation_(std::move(cancellation)) {}
    // The bytes are dropped and the call returns normally. The transfer therefore ends because the
    // handler looks at the cancellation, not because the stream fails.
    void write(const void*, uint64_t) override { cancellation_->cancel(); }
    // An empty size matters: a stream that already holds bytes would make the handler ask for the
    // rest of a download.
    uint64_t size() const override { return 0; }

private:
    std::shared_ptr<tasklib::cancellation_ifc> cancellation_;
};

TEST_F(CurlHandler, CancellationEndsAStalledTransfer) {
    auto cancellation = std::make_shared<tasklib::cancellation_base>();
    const CURLcode code =
        failure_code(http_url("/stall?ms=" + held_answer_ms()), std::make_shared<cancelling_output>(cancellation),
                     cancellation);
    // Which code comes out depends on the callback that sees the cancellation first. A refusing
    // write callback gives CURLE_WRITE_ERROR, an aborting progress callback
    // CURLE_ABORTED_BY_CALLBACK.
    EXPECT_TRUE(code == CURLE_ABORTED_BY_CALLBACK || code == CURLE_WRITE_ERROR) << code;
}

TEST_F(CurlHandler, CancellationFromAnotherThreadDuringTheUpload) {
    auto cancellation = std::make_shared<tasklib::cancellation_base>();
    // 8 MiB is far more than libcurl reads in one piece, so much of the body is still unsent when
    // the cancellation comes.
    std::string big(8u << 20, 'u');
    // Built as a GET and then changed: the method and the body are set on the request before it is
    // performed.
    auto request = HttpRequest::makeGet(Url(http_url("/echo")), nullptr, nullptr, nullptr, cancellation);
    request->method = http_method::post;
    // A body that cancels the request from another thread once the first piece has gone.
    class body_that_cancels : public ContainerRefInputStream<std::string> {
    public:
        // The cancellation is held by reference. The test's own shared pointer keeps it alive
        // while the request runs.
        body_that_cancels(const std::string& text, tasklib::cancellation_ifc& cancellation)
            : ContainerRefInputStream(text), cancellation_(cancellation) {}
        uint64_t read(void* buffer, uint64_t length) override {
            if (!canceller_.joinable()) {
                canceller_ = std::thread([this] { cancellation_.cancel(); });
                // Joined before the read goes on, so the cancellation is in place by the time
                // these bytes reach libcurl. The outcome does not hang on how the threads are
                // scheduled.
                canceller_.join();
            }
            return ContainerRefInputStream::read(buffer, length);
        }
        ~body_that_cancels() override {
            if (canceller_.joinable()) {
                canceller_.join();
            }
        }

    private:
        tasklib::cancellation_ifc& cancellation_;
        std::thread canceller_;
    };
    request->body = std::make_shared<body_that_cancels>(big, *cancellation);
    HttpResponse response;
    try {
        handler_->Perform(response, request, nullptr);
        FAIL();
    } catch (const CurlException& e) {
        // Only one code is right here, where the stalled download allows two: the upload is
        // aborted by a callback, not by the refusal of a received piece.
        EXPECT_EQ(e.curl_code(), CURLE_ABORTED_BY_CALLBACK);
    }
}

// Without a size there can be no Content-Length, so HTTP/1.1 needs chunked encoding to mark the
// end of the body.
TEST_F(CurlHandler, UnknownSizeIsSentChunked) {
    class unknown_size_body : public ContainerRefInputStream<std::string> {
    public:
        using ContainerRefInputStream::ContainerRefInputStream;
        // Only the announced size changes; read still delivers the whole text. The length and hash
        // below show that nothing was lost or added in the chunks.
        uint64_t size() const override { return unknown_size; }
    };
    const std::string text(200000, 'c');
    const exchange done =
        perform(*handler_, http_method::post, http_url("/echo"), std::make_shared<unknown_size_body>(text));
    const auto seen = echo_fields(done.body);
    EXPECT_EQ(seen.at("header:transfer-encoding"), "chunked");
    // libcurl can add an Expect field by itself to a post of unknown size, so its absence is
    // checked separately.
    EXPECT_EQ(seen.count("header:expect"), 0u);
    EXPECT_EQ(seen.at("body-length"), "200000");
    EXPECT_EQ(seen.at("body-sha256"), sha256_hex(text.data(), text.size()));
}

TEST_F(CurlHandler, EmptyExpectOnlyWhenAsked) {
    const std::string text(2u << 20, 'e'); // big enough for libcurl to ask "100-continue"
    const auto expect_of = [&] {
        const exchange done = perform(*handler_, http_method::post, http_url("/echo"),
                                      std::make_shared<ContainerRefInputStream<std::string>>(text));
        const auto seen = echo_fields(done.body);
        // The whole body must arrive in both cases, whether libcurl waited for the server's
        // go-ahead or not.
        EXPECT_EQ(seen.at("body-length"), std::to_string(text.size()));
        // "none" stands for a field that is absent. With the empty_expect option nothing arrives
        // at all, since an Expect without a value in libcurl's header list removes the field
        // instead of sending it empty.
        return seen.count("header:expect") ? seen.at("header:expect") : std::string("none");
    };
    EXPECT_EQ(expect_of(), "100-continue");
    handler_->http_settings->options = http_option::empty_expect;
    EXPECT_EQ(expect_of(), "none");
}

// A stream that already holds bytes is taken as a download broken off: the handler asks for the
// part after them and appends it.
TEST_F(CurlHandler, DownloadContinuesAfterWhatTheStreamHolds) {
    const exchange whole = perform(*handler_, http_method::get, http_url("/bytes?n=1000"));
    auto partial = std::make_shared<ContainerOutputStream<std::string>>();
    // 400 of 1000 bytes are there already, so the server should send the other 600 with status
    // 206. A restart from zero would leave 1400 bytes and fail the comparison. The server must
    // give the same bytes for the same n.
    partial->container = whole.body.substr(0, 400);
    auto request = HttpRequest::makeGet(Url(http_url("/bytes?n=1000")), nullptr, nullptr, partial, nullptr);
    HttpResponse response;
    handler_->Perform(response, request, nullptr);
    EXPECT_EQ(response.status, 206);
    EXPECT_EQ(partial->container, whole.body);

    // An empty stream asks for no range.
    const std::string key = unique_key();
    perform(*handler_, http_method::get, http_url("/echo?key=" + key));
    EXPECT_EQ(recorded(*handler_, key).count("header:range"), 0u);
}

// The server's certificate is checked with the system's roots before anything of the request goes
// out, also under Wine, whose Schannel checks nothing by itself: a certificate from no trusted
// root, or one that names another host, gets neither the request line nor the body.
struct peer_row {
    const char* what;
    bool forged_server;    // the stand-in whose self-signed certificate no root trusts
    bool via_proxy;        // through the proxy, which answers CONNECT and forges the TLS session
    const char* host;      // of the request (127.0.0.2 is a name the certificates do not hold)
    // Both flags go into the handler's settings. Row 4 turns off the name check alone, so the
    // chain is still verified there; row 5 turns off both.
    bool verify_peer;
    bool verify_host;
    CURLcode expected;
};

// Each row posts a body over TLS and compares the libcurl code. Where a forged party is involved,
// the row also compares what that party saw before and after, which shows whether any byte of the
// request left before the certificate was judged.
TEST_F(CurlHandler, ServerCertificateIsVerifiedBeforeTheRequest) {
    const peer_row rows[] = {
        /*0*/ {"the test CA's certificate", false, false, "127.0.0.1", true, true, CURLE_OK},
        /*1*/ {"a name the certificate does not hold", false, false, "127.0.0.2", true, true,
               CURLE_PEER_FAILED_VERIFICATION},
        /*2*/ {"a forged certificate", true, false, "127.0.0.1", true, true, CURLE_PEER_FAILED_VERIFICATION},
        /*3*/ {"a forged certificate behind a proxy", false, true, "127.0.0.1", true, true,
               CURLE_PEER_FAILED_VERIFICATION},
        /*4*/ {"another name, host verification off", false, false, "127.0.0.2", true, false, CURLE_OK},
        /*5*/ {"a forged certificate, peer verification off", true, false, "127.0.0.1", false, false, CURLE_OK},
    };
    // A sizeable body, so that a client which sent before checking would show clearly in the
    // forged party's byte count.
    const std::string body(100000, 's');
    // It keeps its own default settings, so its requests pass neither through the row's proxy nor
    // to the forged server and do not change the counts they read.
    CurlMessageHandler observer; // asks the stand-in what the forged party saw
    for (size_t i = 0; i < std::size(rows); ++i) {
        const peer_row& row = rows[i];
        SCOPED_TRACE(testing::Message() << "row " << i << ": " << row.what);
        // A new handler for each row: proxy settings and switched-off checks of one row must not
        // reach the next.
        handler_ = std::make_shared<CurlMessageHandler>();
        handler_->http_settings->verify_peer = row.verify_peer;
        handler_->http_settings->verify_host = row.verify_host;
        if (row.via_proxy) {
            handler_->proxy_settings->mode = proxy_mode::http;
            handler_->proxy_settings->host = L"127.0.0.1";
            handler_->proxy_settings->port = standin()->proxy;
        }
        const bool forged = row.forged_server || row.via_proxy;
        // Earlier rows add to the same counters, so only the differences from these values are
        // compared below.
        const forged_sessions before = forged_after(observer, 0);
        const uint16_t port = row.forged_server                       ? standin()->forged
                              : std::string(row.host) == "127.0.0.2" ? standin()->https_alt
                                                                       : standin()->https;
        auto request = HttpRequest::makeGet(Url(https_url("/echo", port, row.host)), nullptr, HttpHeaders::create(),
                                            std::make_shared<ContainerOutputStream<std::string>>(), nullptr);
        request->method = http_method::post;
        request->body = std::make_shared<ContainerRefInputStream<std::string>>(body);
        HttpResponse response;
        CURLcode code = CURLE_OK;
        std::string text;
        try {
            handler_->Perform(response, request, nullptr);
        } catch (const CurlException& e) {
            code = e.curl_code();
            text = e.what();
        }
        EXPECT_EQ(code, row.expected) << text;
        if (row.expected == CURLE_PEER_FAILED_VERIFICATION) {
            // The text tells a refused certificate from other failures that might end in the same
            // code.
            EXPECT_NE(text.find("The server's certificate is refused: "), std::string::npos) << text;
        } else {
            EXPECT_EQ(response.status, 200);
        }
        if (forged) {
            // The forged party completed its handshake; a refused client sent it nothing at all.
            const forged_sessions after = forged_after(observer, before.ended + 1);
            // Exactly one more session: after a refusal the handler must not try again, for
            // instance with weaker checks.
            EXPECT_EQ(after.ended, before.ended + 1);
            EXPECT_EQ(after.handshakes, before.handshakes + 1);
            if (row.expected == CURLE_OK) {
                EXPECT_GT(after.bytes, before.bytes);
            } else {
                // Equal counts mean that neither the request line nor any of the 100000 body bytes
                // was sent.
                EXPECT_EQ(after.bytes, before.bytes);
            }
        }
    }
}

// (The retry over IPv6 after IPv4 could not resolve a name needs a name lookup; with an
// address literal libcurl resolves nothing and fails to connect.)
TEST_F(CurlHandler, IpVersionChoosesTheAddressFamily) {
    // An IPv6 literal needs brackets in a URL; primary_ip below reports the address without them.
    const std::string url = "http://[::1]:" + std::to_string(standin()->http6) + "/echo";
    handler_->http_settings->ip_version = 2;
    const exchange over_ipv6 = perform(*handler_, http_method::get, url);
    EXPECT_EQ(over_ipv6.response.status, 200);
    EXPECT_EQ(over_ipv6.request->primary_ip, L"::1");
    handler_->http_settings->ip_version = 1;
    EXPECT_EQ(failure_code(url), CURLE_COULDNT_CONNECT);
}

// Three different outcomes: a version that works, one the handler passes on and libcurl refuses,
// and one the handler does not know.
TEST_F(CurlHandler, HttpVersions) {
    handler_->http_settings->http_version = http_version::v1_0;
    EXPECT_EQ(perform(*handler_, http_method::get, http_url("/echo")).response.status, 200);
    handler_->http_settings->http_version = http_version::v2_0; // this libcurl has no HTTP/2
    EXPECT_THROW(perform(*handler_, http_method::get, http_url("/echo")), CurlException);
    handler_->http_settings->http_version = 0x102;
    try {
        perform(*handler_, http_method::get, http_url("/echo"));
        FAIL();
    } catch (const exceptions::error& e) {
        // An unknown version fails in the handler itself with this fixed text, which carries no
        // libcurl code.
        EXPECT_STREQ(e.what(), "Unsupported HTTP version requested");
    }
}

TEST_F(CurlHandler, FailureTextNamesUrlCodeAndDetail) {
    try {
        // Nothing is expected to listen on this port, so the connection is refused and libcurl
        // gives code 7, CURLE_COULDNT_CONNECT.
        perform(*handler_, http_method::get, "http://127.0.0.1:9/x");
        FAIL();
    } catch (const CurlException& e) {
        const std::string prefix = "CURL request failed (http://127.0.0.1:9/x). CURL error code: 7. ";
        // Only the beginning is compared, because the detail after it is libcurl's wording and can
        // vary.
        EXPECT_EQ(std::string(e.what()).substr(0, prefix.size()), prefix) << e.what();
    }
    // An empty URL drops the bracketed part, and an empty detail is replaced by the general text
    // for the code.
    EXPECT_STREQ(CurlException("", CURLE_OK, "").what(), "CURL failed. CURL error code: 0. No error.");
}

struct status_row {
    const char* line;
    const char* version;
    const char* code;
    const char* reason;
};

// The line is split at its first two spaces only, so "Not Found" stays whole. Missing parts become
// empty strings, also when the line ends after the version and has no line break (row 3).
TEST(CurlParsing, StatusLines) {
    const status_row rows[] = {
        /*0*/ {"HTTP/1.1 200 OK\r\n", "HTTP/1.1", "200", "OK"},
        /*1*/ {"HTTP/1.1 200\r\n", "HTTP/1.1", "200", ""},
        /*2*/ {"HTTP/1.1 404 Not Found\r\n", "HTTP/1.1", "404", "Not Found"},
        /*3*/ {"HTTP/1.1", "HTTP/1.1", "", ""},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(testing::Message() << "row " << i);
        const StatusLine parsed = parse_status_line(rows[i].line);
        EXPECT_EQ(parsed.version, rows[i].version);
        EXPECT_EQ(parsed.code, rows[i].code);
        EXPECT_EQ(parsed.reason, rows[i].reason);
    }
}

// Spaces before the value and the line end are dropped. A line without a colon becomes a name with
// an empty value, and the blank line that ends a head gives two empty strings.
TEST(CurlParsing, HeaderLines) {
    EXPECT_EQ(parse_header_line("X:   b\r\n"), (std::pair<std::string, std::string>("X", "b")));
    EXPECT_EQ(parse_header_line("X:\r\n"), (std::pair<std::string, std::string>("X", "")));
    EXPECT_EQ(parse_header_line("NoColon\r\n"), (std::pair<std::string, std::string>("NoColon", "")));
    EXPECT_EQ(parse_header_line("\r\n"), (std::pair<std::string, std::string>("", "")));
}

// A body that cannot seek: the stream's default Seek.
class forward_only_body : public IInputStream {
public:
    // As long as the text of the seekable body below, so the two differ only in whether they can
    // seek.
    uint64_t size() const override { return 6; }
    uint64_t read(void*, uint64_t) override { return 0; }
};

// Each row calls the callback on a context that has sent 5 bytes. Only a seek that worked may
// change that count: row 0 moves it to 2, the others leave it at 5.
TEST(CurlParsing, SeekCallbackAnswersForTheBody) {
    // libcurl seeks to send a body again (a redirect, an authentication round): a body that
    // cannot must fail the transfer rather than send something else.
    struct row {
        bool seekable;
        bool cancelled;
        curl_off_t offset;
        int expected;
        uint64_t sent_after;
    };
    // The two failures differ for libcurl: after CANTSEEK it may look for another way, while FAIL
    // ends the transfer. A cancelled request (row 3) therefore gives FAIL although its body could
    // seek.
    const row rows[] = {
        /*0*/ {true, false, 2, CURL_SEEKFUNC_OK, 2},
        /*1*/ {true, false, 7, CURL_SEEKFUNC_FAIL, 5}, // beyond the end: the stream refuses
        /*2*/ {false, false, 0, CURL_SEEKFUNC_CANTSEEK, 5},
        /*3*/ {true, true, 0, CURL_SEEKFUNC_FAIL, 5},
    };
    const std::string text = "abcdef";
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(testing::Message() << "row " << i);
        ContainerRefInputStream<std::string> seekable(text);
        forward_only_body forward_only;
        auto cancellation = std::make_shared<tasklib::cancellation_base>();
        if (rows[i].cancelled) {
            cancellation->cancel();
        }
        CurlTransfer transfer;
        BodyContext context{&transfer, rows[i].seekable ? static_cast<IInputStream*>(&seekable) : &forward_only,
                            cancellation.get(), 5};
        EXPECT_EQ(seek_callback(&context, rows[i].offset, SEEK_SET), rows[i].expected);
        EXPECT_EQ(context.sent, rows[i].sent_after);
    }
}

class reserve_recorder : public IOutputStream {
public:
    // Keeps the last size asked for. It stays 0 when reserve is never called, which is what the
    // rows without a usable length expect.
    void reserve(uint64_t size) override { reserved = size; }
    void write(const void*, uint64_t) override {}
    uint64_t size() const override { return 0; }
    uint64_t reserved = 0;
};

// The lower-case spelling with a number reserves space. The other spelling and a value that is no
// number reserve nothing, yet the field is still stored as a header.
TEST(CurlParsing, OnlyLowerCaseContentLengthReserves) {
    const std::pair<const char*, uint64_t> rows[] = {
        {"content-length: 100\r\n", 100}, {"Content-Length: 100\r\n", 0}, {"content-length: abc\r\n", 0}};
    for (const auto& [line, reserved] : rows) {
        SCOPED_TRACE(line);
        CurlTransfer transfer;
        reserve_recorder output;
        HttpHeaders headers;
        // A limit of 0 means none, so no line here can be refused for its size.
        ResponseContext context{&transfer, &output, answer_size(0), {}, false, &headers, nullptr};
        std::string status = "HTTP/1.1 200 OK\r\n";
        std::string header = line;
        // libcurl takes a returned count other than the one it passed as a failure, so an accepted
        // line must return its full size.
        EXPECT_EQ(header_callback(status.data(), 1, status.size(), &context), status.size());
        EXPECT_EQ(header_callback(header.data(), 1, header.size(), &context), header.size());
        EXPECT_EQ(output.reserved, reserved);
        // One header and not two: the status line is kept apart from the fields.
        EXPECT_EQ(headers.size(), 1u);
    }
}

// After a redirect libcurl passes the head of each response to the same callback. A new status
// line must start afresh, or Location of the 302 would appear among the headers of the final 200.
TEST(CurlParsing, LaterResponsesReplaceStatusAndHeaders) {
    CurlTransfer transfer;
    HttpHeaders headers;
    // The output may be null here: no line announces a length to reserve and no body follows.
    ResponseContext context{&transfer, nullptr, answer_size(0), {}, false, &headers, nullptr};
    // Copied into a string of its own because the callback takes a pointer to mutable characters.
    for (std::string line : {"HTTP/1.1 302 Found\r\n", "Location: /x\r\n", "\r\n", "HTTP/1.1 200 OK\r\n",
                             "X-Final: yes\r\n", "\r\n"}) {
        ASSERT_EQ(header_callback(line.data(), 1, line.size(), &context), line.size());
    }
    EXPECT_EQ(parse_status_line(context.status_line).reason, "OK");
    EXPECT_EQ(headers.to_lines(), std::vector<std::string>{"X-Final: yes"});
}

} // namespace
} // namespace zel::net
