#include "app/submission/internet_get.h"

#include "app/submission/internet_handles.h"
#include "framework/core/exceptions/exceptions.h"
#include "framework/core/text/string_conversion.h"
#include "framework/net/model/answer_size.h"
#include "framework/tasks/threads/abandonable_step.h"

#include <atomic>
#include <chrono>
#include <cwchar>
#include <iterator>
#include <memory>

#include <windows.h>
#include <wininet.h>

namespace zel::app {

namespace {

using get_clock = std::chrono::steady_clock;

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

// One request's way through its redirects, on the request's own thread. Every handle goes into
// the request's shared set, which the caller closes when it gives the request up: nothing more
// goes out for it then.
class get_request {
public:
    get_request(const internet_bounds& bounds, get_clock::time_point deadline, internet_handles& handles)
        : bounds_(bounds), deadline_(deadline), handles_(handles), size_(bounds.size_limit) {}

    uint32_t fetch(const std::wstring& url, std::string& answer) {
        session_ = handles_.keep(InternetOpenW(L"Caseloom", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
        if (session_ == nullptr) {
            return failure();
        }
        set_timeout(session_, INTERNET_OPTION_CONNECT_TIMEOUT, bounds_.connect_timeout_ms);
        set_timeout(session_, INTERNET_OPTION_RECEIVE_TIMEOUT, bounds_.receive_timeout_ms);
        std::wstring target = url;
        for (uint32_t redirects = 0;; ++redirects) {
            HINTERNET request = nullptr;
            if (const uint32_t code = send(target, request); code != 0) {
                return code;
            }
            if (!size_.add(head_bytes(request))) {
                return ERROR_INTERNET_TIMEOUT;
            }
            const DWORD status = status_code(request);
            if (status == 0) {
                return over() ? ERROR_INTERNET_TIMEOUT : ERROR_HTTP_INVALID_SERVER_RESPONSE;
            }
            if (!is_redirect(status)) {
                return read(request, answer);
            }
            const std::wstring next = redirect_target(request, target);
            if (next.empty() || redirects == internet_redirect_limit) {
                return ERROR_HTTP_REDIRECT_FAILED;
            }
            // What was asked over https is never fetched in the clear, as WinINet's own following
            // refuses.
            if (is_https(target) && !is_https(next)) {
                return ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR;
            }
            target = next;
        }
    }

private:
    bool over() const { return handles_.given_up() || get_clock::now() >= deadline_; }

    // The code of the call that just failed; the time-out when the failure is the caller's give-up.
    uint32_t failure() const {
        const DWORD code = GetLastError();
        return over() || code == 0 ? ERROR_INTERNET_TIMEOUT : code;
    }

    // Opens and sends one request, without following its redirects. The request is opened and
    // sent in separate steps (not InternetOpenUrlW), so that its receive time-out is in place
    // before the wait for the answer begins.
    uint32_t send(const std::wstring& url, HINTERNET& request) {
        if (over()) {
            return ERROR_INTERNET_TIMEOUT;
        }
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
        if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) {
            return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
        }
        const HINTERNET connection = handles_.keep(
            InternetConnectW(session_, host, parts.nPort, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0));
        if (connection == nullptr) {
            return failure();
        }
        set_timeout(connection, INTERNET_OPTION_RECEIVE_TIMEOUT, bounds_.receive_timeout_ms);
        const std::wstring object = std::wstring(path) + extra;
        const DWORD secure = parts.nScheme == INTERNET_SCHEME_HTTPS ? INTERNET_FLAG_SECURE : 0;
        // WinINet would follow redirects inside HttpSendRequestW without end (under Wine a 302 to
        // the same address is followed for ever) and without looking back at the caller.
        request = handles_.keep(HttpOpenRequestW(
            connection, L"GET", object.c_str(), nullptr, nullptr, nullptr,
            INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_AUTO_REDIRECT | secure, 0));
        if (request == nullptr) {
            return failure();
        }
        set_timeout(request, INTERNET_OPTION_RECEIVE_TIMEOUT, bounds_.receive_timeout_ms);
        if (over() || !HttpSendRequestW(request, nullptr, 0, nullptr, 0)) {
            return failure();
        }
        return 0;
    }

    // The answer's status code; 0 when there is no status line: Wine's WinINet lets a request
    // whose connection ended before any answer succeed, and that is no answer.
    static DWORD status_code(HINTERNET request) {
        DWORD status = 0;
        DWORD size = sizeof(status);
        if (!HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr)) {
            return 0;
        }
        return status;
    }

    static bool is_https(const std::wstring& url) { return _wcsnicmp(url.c_str(), L"https://", 8) == 0; }

    static bool is_redirect(DWORD status) {
        return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    }

    // Where a redirect points, made absolute against the address it answered; empty for one
    // without a Location or to another scheme than http and https.
    static std::wstring redirect_target(HINTERNET request, const std::wstring& url) {
        wchar_t location[2048] = {};
        DWORD size = sizeof(location);
        if (!HttpQueryInfoW(request, HTTP_QUERY_LOCATION, location, &size, nullptr)) {
            return std::wstring();
        }
        wchar_t target[4096] = {};
        DWORD length = static_cast<DWORD>(std::size(target));
        if (!InternetCombineUrlW(url.c_str(), location, target, &length, ICU_NO_ENCODE) ||
            (_wcsnicmp(target, L"http://", 7) != 0 && _wcsnicmp(target, L"https://", 8) != 0)) {
            return std::wstring();
        }
        return std::wstring(target, length);
    }

    uint32_t read(HINTERNET request, std::string& answer) {
        char piece[2000];
        for (;;) {
            if (over()) {
                return ERROR_INTERNET_TIMEOUT;
            }
            DWORD count = 0;
            if (!InternetReadFile(request, piece, sizeof(piece), &count)) {
                return failure();
            }
            if (count == 0) {
                return 0;
            }
            if (!size_.add(count)) {
                return ERROR_INTERNET_TIMEOUT;
            }
            answer.append(piece, count);
        }
    }

    const internet_bounds& bounds_;
    const get_clock::time_point deadline_;
    internet_handles& handles_;
    net::answer_size size_;
    HINTERNET session_ = nullptr;
};

} // namespace

uint32_t internet_get(const std::wstring& url, const internet_bounds& bounds, std::string& answer) {
    answer.clear();
    const get_clock::time_point deadline = get_clock::now() + std::chrono::milliseconds(bounds.time_limit_ms);
    const auto outcome = std::make_shared<get_outcome>();
    const auto handles = std::make_shared<internet_handles>();
    try {
        tasklib::run_abandonable_step(
            [outcome, handles, url, bounds, deadline](const std::atomic<bool>&) {
                outcome->code = get_request(bounds, deadline, *handles).fetch(url, outcome->answer);
                // An answer left before its end would be read to it as its request is closed.
                if (outcome->code == 0) {
                    handles->close();
                } else {
                    handles->give_up();
                }
            },
            [deadline, handles] {
                if (get_clock::now() >= deadline) {
                    handles->give_up();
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
