#include "app/submission/internet_get.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/handles/basic_unique_handle.h"
#include "framework/core/text/string_conversion.h"
#include "framework/net/model/answer_size.h"
#include "framework/tasks/threads/abandonable_step.h"

#include <atomic>
#include <chrono>
#include <iterator>
#include <memory>

#include <windows.h>
#include <wininet.h>

namespace zel::app {

namespace {

using get_clock = std::chrono::steady_clock;

struct internet_handle_traits {
    using handle_type = HINTERNET;
    static handle_type empty() noexcept { return nullptr; }
    static void close(handle_type handle) noexcept { InternetCloseHandle(handle); }
};

using internet_handle = win::basic_unique_handle<internet_handle_traits>;

// The bytes of the status line and headers as WinINet keeps them.
uint64_t head_bytes(HINTERNET request) {
    DWORD size = 0;
    HttpQueryInfoW(request, HTTP_QUERY_RAW_HEADERS_CRLF, nullptr, &size, nullptr);
    return size / sizeof(wchar_t);
}

void set_timeout(HINTERNET handle, DWORD option, uint32_t milliseconds) {
    if (milliseconds != 0) {
        DWORD value = milliseconds;
        InternetSetOptionW(handle, option, &value, sizeof(value));
    }
}

// What the request's thread hands back; it outlives a caller that left at the time limit.
struct get_outcome {
    uint32_t code = 0;
    std::string answer;
};

// Thrown by the caller's wait at the time limit.
struct time_limit_reached {};

// The whole request, on its own thread: stops at its next read once the deadline has passed or
// the caller has left.
uint32_t fetch(const std::wstring& url, const internet_bounds& bounds, get_clock::time_point deadline,
               const std::atomic<bool>& abandoned, std::string& answer) {
    // The request is opened and sent in separate steps (not InternetOpenUrlW), so that its
    // receive time-out is in place before the wait for the answer begins.
    wchar_t host[256] = {};
    wchar_t path[2048] = {};
    wchar_t extra[2048] = {};
    URL_COMPONENTSW parts{};
    parts.dwStructSize = sizeof(parts);
    parts.lpszHostName = host;
    parts.dwHostNameLength = static_cast<DWORD>(std::size(host));
    parts.lpszUrlPath = path;
    parts.dwUrlPathLength = static_cast<DWORD>(std::size(path));
    parts.lpszExtraInfo = extra;
    parts.dwExtraInfoLength = static_cast<DWORD>(std::size(extra));
    if (!InternetCrackUrlW(url.c_str(), 0, 0, &parts)) {
        return GetLastError();
    }
    const internet_handle session(InternetOpenW(L"Caseloom", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    if (!session) {
        return GetLastError();
    }
    set_timeout(session.get(), INTERNET_OPTION_CONNECT_TIMEOUT, bounds.connect_timeout_ms);
    set_timeout(session.get(), INTERNET_OPTION_RECEIVE_TIMEOUT, bounds.receive_timeout_ms);
    const internet_handle connection(
        InternetConnectW(session.get(), host, parts.nPort, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0));
    if (!connection) {
        return GetLastError();
    }
    set_timeout(connection.get(), INTERNET_OPTION_RECEIVE_TIMEOUT, bounds.receive_timeout_ms);
    const std::wstring object = std::wstring(path) + extra;
    const DWORD secure = parts.nScheme == INTERNET_SCHEME_HTTPS ? INTERNET_FLAG_SECURE : 0;
    const internet_handle request(HttpOpenRequestW(connection.get(), L"GET", object.c_str(), nullptr, nullptr,
                                                   nullptr,
                                                   INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | secure, 0));
    if (!request) {
        return GetLastError();
    }
    set_timeout(request.get(), INTERNET_OPTION_RECEIVE_TIMEOUT, bounds.receive_timeout_ms);
    if (!HttpSendRequestW(request.get(), nullptr, 0, nullptr, 0)) {
        return GetLastError();
    }
    net::answer_size size(bounds.size_limit);
    if (!size.add(head_bytes(request.get()))) {
        return ERROR_INTERNET_TIMEOUT;
    }
    char piece[2000];
    for (;;) {
        if (abandoned || get_clock::now() >= deadline) {
            return ERROR_INTERNET_TIMEOUT;
        }
        DWORD count = 0;
        if (!InternetReadFile(request.get(), piece, sizeof(piece), &count)) {
            return GetLastError();
        }
        if (count == 0) {
            return 0;
        }
        if (!size.add(count)) {
            return ERROR_INTERNET_TIMEOUT;
        }
        answer.append(piece, count);
    }
}

} // namespace

uint32_t internet_get(const std::wstring& url, const internet_bounds& bounds, std::string& answer) {
    answer.clear();
    const get_clock::time_point deadline = get_clock::now() + std::chrono::milliseconds(bounds.time_limit_ms);
    const auto outcome = std::make_shared<get_outcome>();
    try {
        tasklib::run_abandonable_step(
            [outcome, url, bounds, deadline](const std::atomic<bool>& abandoned) {
                outcome->code = fetch(url, bounds, deadline, abandoned, outcome->answer);
            },
            [deadline] {
                if (get_clock::now() >= deadline) {
                    throw time_limit_reached{};
                }
            });
    } catch (const time_limit_reached&) {
        return ERROR_INTERNET_TIMEOUT;
    } catch (const exceptions::error& no_thread) {
        return no_thread.code() != 0 ? static_cast<uint32_t>(no_thread.code()) : ERROR_NO_SYSTEM_RESOURCES;
    }
    if (outcome->code == 0) {
        answer = std::move(outcome->answer);
    }
    return outcome->code;
}

std::wstring percent_encode(const std::wstring& text) {
    static constexpr wchar_t digits[] = L"0123456789ABCDEF";
    std::wstring encoded;
    for (unsigned char byte : to_narrow(text)) {
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                                byte == '~';
        if (unreserved) {
            encoded.push_back(static_cast<wchar_t>(byte));
        } else {
            encoded.push_back(L'%');
            encoded.push_back(digits[byte >> 4]);
            encoded.push_back(digits[byte & 0x0F]);
        }
    }
    return encoded;
}

} // namespace zel::app
