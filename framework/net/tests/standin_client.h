// standin_client.h: what the HTTP back-end tests know of the stand-in services
// (tools/http_standin/standin.py, which runs the test executable with their ports in
// CASELOOM_HTTP_STANDIN), and small helpers to perform requests against them. While the tests
// run, the stand-in's test CA is a trusted root of the prefix.
#pragma once
#include "framework/net/client/http_message_handler.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zel::net::test_support {

struct standin_ports {
    uint16_t http = 0;
    uint16_t http6 = 0; // on [::1]
    uint16_t https = 0;
    uint16_t https_own = 0; // for the one request that verifies with WinHTTP
    uint16_t https_alt = 0; // on 127.0.0.2, whose address the certificate does not name
    uint16_t http_alt = 0;  // on 127.0.0.2: another host for the same client
    uint16_t proxy = 0;
    uint16_t socks = 0;
    uint16_t forged = 0;    // TLS with a self-signed certificate for 127.0.0.1 that no root trusts
    std::string ca; // Windows path of the test CA (PEM)
};

// What the forged server and the proxy's forged tunnels (CONNECT, then TLS with the forged
// certificate) saw, once `sessions` of them have ended in all (waits about 10 s at most):
// handshakes completed, and bytes received after a handshake. Asked over plain HTTP through the
// handler.
struct forged_sessions {
    int ended = 0;
    int handshakes = 0;
    long long bytes = 0;
};
forged_sessions forged_after(HttpMessageHandler& handler, int sessions);

// The parsed environment; null when the tests run without the stand-in.
const standin_ports* standin();

std::string http_url(const std::string& path);
// The same path on the plain HTTP server of 127.0.0.2.
std::string http_alt_url(const std::string& path);
std::string https_url(const std::string& path, uint16_t port = 0, const char* host = "127.0.0.1");

// A key no other request of this process uses, for /echo?key= and /recorded?key=.
std::string unique_key();

// How long the stand-in holds an answer back (/slow?ms=, /stall?ms=, the hostile answers'
// limit=): far beyond any bound under test, however slow the machine, so that a bound that ends
// the request strikes while the stand-in still holds the answer.
std::string held_answer_ms();
std::string held_answer_seconds();

// The lines of an echo text: "method", "target", "client-port", "body-length", "body-sha256",
// and "header:<lower-case name>" for every header.
std::map<std::string, std::string> echo_fields(const std::string& text);

struct exchange {
    HttpResponse response;
    std::shared_ptr<HttpRequest> request;
    std::string body;
};

// Performs one request; the output is an in-memory stream, the response headers a new map.
exchange perform(HttpMessageHandler& handler, int32_t method, const std::string& url,
                 std::shared_ptr<IInputStream> body = nullptr,
                 std::shared_ptr<HttpMessageHandlerHint> hint = nullptr);

// GET /recorded for the key through a fresh handler of the same kind's plain HTTP path.
std::map<std::string, std::string> recorded(HttpMessageHandler& handler, const std::string& key);

std::string sha256_hex(const void* data, size_t size);

} // namespace zel::net::test_support
