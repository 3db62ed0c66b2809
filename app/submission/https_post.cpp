#include "app/submission/https_post.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/exceptions/format.h"
#include "framework/core/text/string_conversion.h"
#include "framework/tasks/threads/abandonable_step.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace zel::app {

namespace {

constexpr size_t chunk_size = 16 * 1024;

// WinHTTP's codes have no system text, so every failure says what it ended.
[[noreturn]] void throw_last_error(const char* what) {
    throw exceptions::error(static_cast<int32_t>(GetLastError()), what);
}

void require(BOOL done, const char* what) {
    if (!done) {
        throw_last_error(what);
    }
}

void bound_waits(HINTERNET request, const https_target& target) {
    const int timeout = static_cast<int>(target.timeout_ms);
    require(WinHttpSetTimeouts(request, timeout, timeout, timeout, timeout), "the time-outs could not be set");
    DWORD response_timeout = target.timeout_ms;
    require(WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &response_timeout,
                             sizeof(response_timeout)),
            "the answer's time-out could not be set");
}

void throw_if_cancelled(const https_target& target) {
    if (target.cancelled && target.cancelled()) {
        throw exceptions::error(ERROR_OPERATION_ABORTED, "The submission was cancelled");
    }
}

void send_body(HINTERNET request, const https_target& target, post_body& body) {
    std::vector<char> chunk(chunk_size);
    for (;;) {
        throw_if_cancelled(target);
        const size_t count = body.read(chunk.data(), chunk.size());
        if (count == 0) {
            return;
        }
        size_t sent = 0;
        while (sent < count) {
            DWORD written = 0;
            require(WinHttpWriteData(request, chunk.data() + sent, static_cast<DWORD>(count - sent), &written),
                    "the request's body could not be sent");
            sent += written;
        }
    }
}

void require_status_200(HINTERNET request) {
    wchar_t status[16] = {};
    DWORD size = sizeof(status);
    require(WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE, WINHTTP_HEADER_NAME_BY_INDEX, status, &size,
                                WINHTTP_NO_HEADER_INDEX),
            "the answer has no status");
    if (std::wstring(status) != L"200") {
        throw exceptions::error(ERROR_WINHTTP_INVALID_SERVER_RESPONSE, "the service answered %ls", status);
    }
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

using answer_clock = std::chrono::steady_clock;

// The bounds of one answer, checked by the thread that reads it and by the caller waiting for it.
struct answer_bounds {
    answer_clock::time_point deadline;
    uint32_t time_limit_ms = 0;
    uint32_t size_limit = 0;

    static answer_bounds from_now(const https_target& target) {
        return {answer_clock::now() + std::chrono::milliseconds(target.answer_time_limit_ms),
                target.answer_time_limit_ms, target.answer_size_limit};
    }

    void throw_if_past() const {
        if (answer_clock::now() >= deadline) {
            const std::string limit = time_limit_ms % 1000 == 0 ? zel::format("%u s", time_limit_ms / 1000)
                                                                : zel::format("%u ms", time_limit_ms);
            throw exceptions::error(ERROR_WINHTTP_TIMEOUT, "the answer did not come whole within " + limit);
        }
    }

    void throw_if_above(uint64_t size) const {
        if (size > size_limit) {
            throw exceptions::error(ERROR_WINHTTP_TIMEOUT,
                                    zel::format("the answer is longer than %u bytes", size_limit));
        }
    }
};

// Reads until the answer ends, its bounds are broken, or nobody waits for it any more.
void read_answer(HINTERNET request, const answer_bounds& bounds, const std::atomic<bool>& abandoned,
                 std::string& response) {
    response.clear();
    const std::optional<DWORD> expected = announced_length(request);
    if (expected) {
        bounds.throw_if_above(*expected);
    }
    std::vector<char> chunk(chunk_size);
    for (;;) {
        if (abandoned) {
            throw exceptions::error(ERROR_OPERATION_ABORTED, "nobody waits for the answer any more");
        }
        bounds.throw_if_past();
        DWORD count = 0;
        require(WinHttpReadData(request, chunk.data(), static_cast<DWORD>(chunk.size()), &count),
                "the answer could not be read");
        if (count == 0) {
            break;
        }
        bounds.throw_if_above(response.size() + count);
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

// One post's handles, its answer and the answer's bounds. The wait for the answer may outlive
// the post (a cancel or the time limit does not wait for it), so whoever waits owns them too;
// the request goes before its connection and session.
struct exchange {
    std::shared_ptr<const net::winhttp_handle> session;
    net::winhttp_handle connection;
    net::winhttp_handle request;
    answer_bounds bounds;
    std::string answer;

    void receive(const std::atomic<bool>& abandoned) {
        require(WinHttpReceiveResponse(request.get(), nullptr), "no answer came");
        require_status_200(request.get());
        read_answer(request.get(), bounds, abandoned, answer);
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
    return opened;
}

} // namespace

std::shared_ptr<const net::winhttp_handle> open_ticket_session() {
    auto session = std::make_shared<net::winhttp_handle>(WinHttpOpen(
        ticket_user_agent, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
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
    const std::shared_ptr<exchange> post = open_exchange(session, target, path);
    const HINTERNET request = post->request.get();
    bound_waits(request, target);
    if (target.service.ignore_certificate_errors) {
        DWORD flags = SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_DATE_INVALID |
                      SECURITY_FLAG_IGNORE_CERT_CN_INVALID | SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE;
        require(WinHttpSetOption(request, WINHTTP_OPTION_SECURITY_FLAGS, &flags, sizeof(flags)),
                "the certificate checks could not be relaxed");
    }
    require(WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0,
                               static_cast<DWORD>(body.size()), 0),
            "the request could not be sent");
    send_body(request, target, body);
    post->bounds = answer_bounds::from_now(target);
    const answer_bounds bounds = post->bounds;
    tasklib::run_abandonable_step([post](const std::atomic<bool>& abandoned) { post->receive(abandoned); },
                                  [&target, &bounds] {
                                      throw_if_cancelled(target);
                                      bounds.throw_if_past();
                                  });
    response = std::move(post->answer);
}

} // namespace zel::app
