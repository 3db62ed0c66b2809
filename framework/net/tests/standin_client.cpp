// standin_client.cpp: see standin_client.h.
#include "framework/net/tests/standin_client.h"

#include "framework/core/digest/sha256_hash.h"
#include "framework/net/tests/trusted_root_environment.h"
#include "testing/hang_bound.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace zel::net::test_support {

namespace {

standin_ports parse(const std::string& text) {
    standin_ports ports;
    std::stringstream items(text);
    std::string item;
    while (std::getline(items, item, ';')) {
        const size_t equals = item.find('=');
        const std::string name = item.substr(0, equals);
        const std::string value = item.substr(equals + 1);
        // Text that is no number gives 0, the same as a port that is not listed.
        const auto number = [&] { return static_cast<uint16_t>(std::strtoul(value.c_str(), nullptr, 10)); };
        if (name == "http") ports.http = number();
        else if (name == "http6") ports.http6 = number();
        else if (name == "https") ports.https = number();
        else if (name == "https_own") ports.https_own = number();
        else if (name == "https_alt") ports.https_alt = number();
        else if (name == "http_alt") ports.http_alt = number();
        else if (name == "proxy") ports.proxy = number();
        else if (name == "socks") ports.socks = number();
        else if (name == "forged") ports.forged = number();
        else if (name == "ca") ports.ca = value;
    }
    return ports;
}

} // namespace

const standin_ports* standin() {
    // The static is initialized once, even with several threads calling, so later changes to the
    // environment go unseen and the returned pointer stays valid while the tests run.
    static const std::unique_ptr<standin_ports> ports = [] {
        const char* text = std::getenv("CASELOOM_HTTP_STANDIN");
        return text ? std::make_unique<standin_ports>(parse(text)) : nullptr;
    }();
    return ports.get();
}

// The requests verify certificates against the system's roots: the stand-in's CA is one while
// the tests run.
[[maybe_unused]] testing::Environment* const standin_root =
    trust_root_during_tests([] { return standin() != nullptr ? standin()->ca : std::string(); });

std::string http_url(const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(standin()->http) + path;
}

std::string http_alt_url(const std::string& path) {
    return "http://127.0.0.2:" + std::to_string(standin()->http_alt) + path;
}

std::string https_url(const std::string& path, uint16_t port, const char* host) {
    // Port 0 stands for the usual HTTPS port. The path is appended as it is, so it must bring its
    // own leading slash.
    return std::string("https://") + host + ":" + std::to_string(port ? port : standin()->https) + path;
}

std::string unique_key() {
    // The process id keeps parent and child processes apart and the atomic counter keeps threads
    // apart: process 1234 starts with "k1234-1".
    static std::atomic<int> next{0};
    return "k" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++next);
}

namespace {

// Both text forms below come from this one duration, so they cannot drift apart.
std::chrono::milliseconds held_answer() {
    return zel::test_support::hang_bound(std::chrono::seconds(20));
}

} // namespace

std::string held_answer_ms() {
    return std::to_string(held_answer().count());
}

std::string held_answer_seconds() {
    // The cast cuts off a fraction: 20500 ms would give "20".
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(held_answer()).count());
}

std::map<std::string, std::string> echo_fields(const std::string& text) {
    std::map<std::string, std::string> fields;
    std::stringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t colon = line.find(": ");
        if (colon == std::string::npos) {
            continue;
        }
        std::string name = line.substr(0, colon);
        std::string value = line.substr(colon + 2);
        if (name == "header") {
            // Header lines carry a second name inside the value: "header: Accept: a" is stored as
            // "header:accept" with the value "a". With no inner separator the whole value is the
            // name and the stored value is empty.
            const size_t inner = value.find(": ");
            name = value.substr(0, inner);
            for (char& c : name) {
                // The cast to unsigned char is needed because std::tolower is undefined for
                // negative values, which bytes above 0x7F can have as char.
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            name = "header:" + name;
            value = inner == std::string::npos ? "" : value.substr(inner + 2);
        }
        // A repeated name overwrites the earlier entry, so the last one counts.
        fields[name] = value;
    }
    return fields;
}

exchange perform(HttpMessageHandler& handler, int32_t method, const std::string& url,
                 std::shared_ptr<IInputStream> body, std::shared_ptr<HttpMessageHandlerHint> hint) {
    exchange result;
    auto output = std::make_shared<ContainerOutputStream<std::string>>();
    result.request = HttpRequest::makeGet(Url(url), nullptr, HttpHeaders::create(), output, nullptr);
    // The request starts as a GET and is then changed; method and body have to be in place before
    // Perform runs.
    result.request->method = method;
    result.request->body = std::move(body);
    handler.Perform(result.response, result.request, hint);
    // The body is copied only after Perform, when the output stream holds what was received.
    result.body = output->container;
    return result;
}

std::map<std::string, std::string> recorded(HttpMessageHandler& handler, const std::string& key) {
    const exchange fetched = perform(handler, http_method::get, http_url("/recorded?key=" + key));
    // Any status other than 200 gives an empty map, so callers see missing fields and no error.
    return fetched.response.status == 200 ? echo_fields(fetched.body) : std::map<std::string, std::string>{};
}

forged_sessions forged_after(HttpMessageHandler& handler, int sessions) {
    const exchange answer = perform(handler, http_method::get, http_url("/forged?after=" + std::to_string(sessions)));
    const auto fields = echo_fields(answer.body);
    // A field the answer lacks becomes -1, which a test can tell from a real count of 0.
    const auto number = [&](const char* name) { return fields.count(name) ? std::stoll(fields.at(name)) : -1; };
    return {static_cast<int>(number("ended")), static_cast<int>(number("handshakes")), number("bytes")};
}

std::string sha256_hex(const void* data, size_t size) {
    root::sha256 hash;
    hash.init();
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size != 0) {
        // Pieces of at most 16 MiB keep the cast to 32 bits lossless: 40 MiB goes in as 16, 16 and
        // 8. With size 0 the loop is skipped and the digest is that of empty input.
        const auto piece = static_cast<uint32_t>(std::min<size_t>(size, 1u << 24));
        hash.update(bytes, piece);
        bytes += piece;
        size -= piece;
    }
    uint8_t digest[32];
    hash.final(digest);
    std::string text;
    // Room for two hex digits and the terminator; the 32 bytes give 64 characters.
    char pair[3];
    for (const uint8_t byte : digest) {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        text += pair;
    }
    return text;
}

} // namespace zel::net::test_support
