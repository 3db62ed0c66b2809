#include "app/submission/https_post.h"

#include "app/submission/upload_pace.h"
#include "framework/core/exceptions/exceptions.h"
#include "framework/core/exceptions/format.h"
#include "framework/core/text/string_conversion.h"
#include "framework/net/model/answer_size.h"
#include "framework/net/winhttp/winhttp_head_meter.h"
#include "framework/tasks/threads/abandonable_step.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace zel::app {

namespace {

constexpr size_t chunk_size = 16 * 1024;

using post_clock = std::chrono::steady_clock;

// WinHTTP's codes have no system text, so every failure says what it ended.
[[noreturn]] void throw_last_error(const char* what) {
    throw exceptions::error(static_cast<int32_t>(GetLastError()), what);
}

void require(BOOL done, const char* what) {
    if (!done) {
        throw_last_error(what);
    }
}

// Rounded up: the allowance reads as whole seconds.
uint32_t whole_seconds(uint32_t ms) {
    return ms > UINT32_MAX - 999 ? UINT32_MAX / 1000 * 1000 : (ms + 999) / 1000 * 1000;
}

std::string seconds_or_ms(uint32_t ms) {
    return ms % 1000 == 0 ? zel::format("%u s", ms / 1000) : zel::format("%u ms", ms);
}

// Each wait for the server: the connection, a send, the answer's first byte and each read.
void bound_waits(HINTERNET request, uint32_t timeout_ms) {
    const int timeout = static_cast<int>(timeout_ms);
    require(WinHttpSetTimeouts(request, timeout, timeout, timeout, timeout), "the time-outs could not be set");
    DWORD response_timeout = timeout_ms;
    require(WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &response_timeout,
                             sizeof(response_timeout)),
            "the answer's time-out could not be set");
}

// Any certificate, but only from the loopback service itself: no redirect is followed (the
// session takes no proxy, open_ticket_session).
void relax_checks_for_loopback(HINTERNET request, const support_service& service) {
    if (!service.ignore_certificate_errors) {
        return;
    }
    DWORD flags = SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_DATE_INVALID |
                  SECURITY_FLAG_IGNORE_CERT_CN_INVALID | SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE;
    require(WinHttpSetOption(request, WINHTTP_OPTION_SECURITY_FLAGS, &flags, sizeof(flags)),
            "the certificate checks could not be relaxed");
    DWORD redirects = WINHTTP_DISABLE_REDIRECTS;
    require(WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &redirects, sizeof(redirects)),
            "redirects could not be turned off");
}

void throw_if_cancelled(const https_target& target) {
    if (target.cancelled && target.cancelled()) {
        throw exceptions::error(ERROR_OPERATION_ABORTED, "The submission was cancelled");
    }
}

void write_all(HINTERNET request, const char* data, size_t count) {
    size_t sent = 0;
    while (sent < count) {
        DWORD written = 0;
        require(WinHttpWriteData(request, data + sent, static_cast<DWORD>(count - sent), &written),
                "the request's body could not be sent");
        sent += written;
    }
}

// A file's body, as long as it progresses; the pace of its writes tells how much of it may still
// be on its way after the last.
upload_pace stream_body(HINTERNET request, const https_target& target, post_body& body) {
    std::vector<char> chunk(chunk_size);
    upload_pace pace;
    uint64_t sent = 0;
    for (;;) {
        throw_if_cancelled(target);
        const size_t count = body.read(chunk.data(), chunk.size());
        if (count == 0) {
            return pace;
        }
        write_all(request, chunk.data(), count);
        sent += count;
        pace.wrote(sent);
    }
}

std::string read_all(post_body& body) {
    std::string bytes(static_cast<size_t>(body.size()), '\0');
    size_t filled = 0;
    while (filled < bytes.size()) {
        const size_t count = body.read(bytes.data() + filled, bytes.size() - filled);
        if (count == 0) {
            break;
        }
        filled += count;
    }
    bytes.resize(filled);
    return bytes;
}

// A point in time by which a step must be done, and what its passing fails the post with.
struct bound {
    post_clock::time_point deadline;
    std::string what;

    static bound from_now(uint32_t ms, std::string what) {
        return {post_clock::now() + std::chrono::milliseconds(ms), std::move(what)};
    }

    void throw_if_past() const {
        if (post_clock::now() >= deadline) {
            throw exceptions::error(ERROR_WINHTTP_TIMEOUT, what);
        }
    }
};

void require_status_200(HINTERNET request) {
    wchar_t status[16] = {};
    DWORD size = sizeof(status);
    require(WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE, WINHTTP_HEADER_NAME_BY_INDEX, status, &size,
                                WINHTTP_NO_HEADER_INDEX),
            "the answer has no status");
    if (std::wstring(status) == L"200") {
        return;
    }
    wchar_t location[512] = {};
    DWORD location_size = sizeof(location);
    if (status[0] == L'3' && WinHttpQueryHeaders(request, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX,
                                                 location, &location_size, WINHTTP_NO_HEADER_INDEX)) {
        throw exceptions::error(ERROR_WINHTTP_INVALID_SERVER_RESPONSE, L"the service answered " + std::wstring(status) +
                                                                           L", a redirect to " + location +
                                                                           L", which is not followed");
    }
    throw exceptions::error(ERROR_WINHTTP_INVALID_SERVER_RESPONSE, "the service answered %ls", status);
}

// The length the answer's headers announce; nullopt when they announce none (a chunked body, or
// one that ends with the connection).
std::optional<DWORD> announced_length(HINTERNET request) {
    DWORD length = 0;
    DWORD size = sizeof(length);
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &length, &size, WINHTTP_NO_HEADER_INDEX)) {
        return std::nullopt;
    }
    return length;
}

[[noreturn]] void throw_too_long(uint32_t size_limit) {
    throw exceptions::error(ERROR_WINHTTP_TIMEOUT, zel::format("the answer is longer than %u bytes", size_limit));
}

// Reads until the answer ends, its bounds are broken, or nobody waits for it any more.
void read_answer(HINTERNET request, uint64_t head_bytes, const bound& whole, uint32_t size_limit,
                 const std::atomic<bool>& abandoned, std::string& response) {
    response.clear();
    net::answer_size size(size_limit);
    const std::optional<DWORD> expected = announced_length(request);
    if (!size.add(head_bytes) || (expected && !size.fits_still(*expected))) {
        throw_too_long(size_limit);
    }
    std::vector<char> chunk(chunk_size);
    for (;;) {
        if (abandoned) {
            throw exceptions::error(ERROR_OPERATION_ABORTED, "nobody waits for the answer any more");
        }
        whole.throw_if_past();
        DWORD count = 0;
        require(WinHttpReadData(request, chunk.data(), static_cast<DWORD>(chunk.size()), &count),
                "the answer could not be read");
        if (count == 0) {
            break;
        }
        if (!size.add(count)) {
            throw_too_long(size_limit);
        }
        response.append(chunk.data(), count);
    }
    // A connection closed or reset after the headers ends the read as a clean end would (so under
    // Wine): only the announced length tells a cut answer from a whole one.
    if (expected && response.size() != *expected) {
        throw exceptions::error(ERROR_WINHTTP_CONNECTION_ERROR,
                                zel::format("the answer ended after %u of %lu bytes",
                                            static_cast<unsigned>(response.size()),
                                            static_cast<unsigned long>(*expected)));
    }
}

// One post's handles, what its steps send and receive, and the answer's bounds. A step may
// outlive the post (a cancel or a time limit does not wait for it), so whoever waits owns them
// too; the request goes before its connection and session, the meter after the request.
struct exchange {
    std::shared_ptr<const net::winhttp_handle> session;
    net::winhttp_handle connection;
    std::shared_ptr<net::winhttp_head_meter> meter;
    net::winhttp_handle request;
    DWORD total_length = 0;
    std::string body_in_memory;
    bound answer_bound;
    uint32_t size_limit = 0;
    std::string answer;

    // The connection, the handshake, the request's headers and a body held in memory.
    void send() {
        require(WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0,
                                   total_length, 0),
                "the request could not be sent");
        write_all(request.get(), body_in_memory.data(), body_in_memory.size());
    }

    void receive(const std::atomic<bool>& abandoned) {
        require(WinHttpReceiveResponse(request.get(), nullptr), "no answer came");
        require_status_200(request.get());
        read_answer(request.get(), meter->head_bytes(request.get()), answer_bound, size_limit, abandoned, answer);
    }
};

std::shared_ptr<exchange> open_exchange(const std::shared_ptr<const net::winhttp_handle>& session,
                                        const https_target& target, const std::string& path) {
    auto opened = std::make_shared<exchange>();
    opened->session = session;
    opened->connection.reset(WinHttpConnect(session->get(), target.service.host.c_str(), target.service.port, 0));
    if (!opened->connection) {
        throw_last_error("the connection to the service could not be made");
    }
    const std::wstring wide_path = to_wide(path);
    opened->request.reset(WinHttpOpenRequest(opened->connection.get(), L"POST", wide_path.c_str(), L"HTTP/1.1",
                                             WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE));
    if (!opened->request) {
        throw_last_error("the request could not be opened");
    }
    opened->meter = net::winhttp_head_meter::install(opened->request.get());
    opened->size_limit = target.answer_size_limit;
    return opened;
}

// Runs step on a thread of its own until it ends, the bound passes or the post is cancelled.
void run_within(const std::shared_ptr<exchange>& post, void (*step)(exchange&, const std::atomic<bool>&),
                const https_target& target, const bound& limit) {
    tasklib::run_abandonable_step([post, step](const std::atomic<bool>& abandoned) { step(*post, abandoned); },
                                  [&target, &limit] {
                                      throw_if_cancelled(target);
                                      limit.throw_if_past();
                                  });
}

} // namespace

std::shared_ptr<const net::winhttp_handle> open_ticket_session(const support_service& service) {
    // A proxy would carry the TLS session, so relaxed checks would apply to its certificate.
    const DWORD access = service.ignore_certificate_errors ? WINHTTP_ACCESS_TYPE_NO_PROXY
                                                           : WINHTTP_ACCESS_TYPE_DEFAULT_PROXY;
    auto session = std::make_shared<net::winhttp_handle>(
        WinHttpOpen(ticket_user_agent, access, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!*session) {
        throw_last_error("the WinHTTP session could not be opened");
    }
    return session;
}

void https_post(const std::shared_ptr<const net::winhttp_handle>& session, const https_target& target,
                const std::string& path, post_body& body, std::string& response) {
    if (body.size() > MAXDWORD) {
        throw exceptions::error(ERROR_FILE_TOO_LARGE, "The body is too large to post: %llu bytes",
                                static_cast<unsigned long long>(body.size()));
    }
    const bound connecting = bound::from_now(target.connect_time_limit_ms,
                                             "the connection and the request were not made within " +
                                                 seconds_or_ms(target.connect_time_limit_ms));
    const std::shared_ptr<exchange> post = open_exchange(session, target, path);
    const HINTERNET request = post->request.get();
    bound_waits(request, target.timeout_ms);
    relax_checks_for_loopback(request, target.service);
    post->total_length = static_cast<DWORD>(body.size());
    if (body.held_in_memory()) {
        post->body_in_memory = read_all(body);
    }
    run_within(post, [](exchange& sending, const std::atomic<bool>&) { sending.send(); }, target, connecting);
    std::string what = "the answer did not come whole within " + seconds_or_ms(target.answer_time_limit_ms);
    uint32_t in_flight_ms = 0;
    if (!body.held_in_memory()) {
        in_flight_ms = whole_seconds(stream_body(request, target, body).in_flight_ms());
        bound_waits(request, target.timeout_ms + in_flight_ms);
        if (in_flight_ms != 0) {
            what += " (and " + seconds_or_ms(in_flight_ms) + " allowed for the body still on its way)";
        }
    }
    post->answer_bound = bound::from_now(target.answer_time_limit_ms + in_flight_ms, std::move(what));
    run_within(post, [](exchange& receiving, const std::atomic<bool>& abandoned) { receiving.receive(abandoned); },
               target, post->answer_bound);
    response = std::move(post->answer);
}

} // namespace zel::app
