#include "app/submission/internet_get.h"

#include "framework/core/handles/basic_unique_handle.h"
#include "framework/core/text/string_conversion.h"

#include <iterator>

#include <windows.h>
#include <wininet.h>

namespace zel::app {

namespace {

struct internet_handle_traits {
    using handle_type = HINTERNET;
    static handle_type empty() noexcept { return nullptr; }
    static void close(handle_type handle) noexcept { InternetCloseHandle(handle); }
};

using internet_handle = win::basic_unique_handle<internet_handle_traits>;

void set_timeout(HINTERNET handle, DWORD option, uint32_t milliseconds) {
    if (milliseconds != 0) {
        DWORD value = milliseconds;
        InternetSetOptionW(handle, option, &value, sizeof(value));
    }
}

} // namespace

uint32_t internet_get(const std::wstring& url, const internet_timeouts& timeouts,
                      const std::function<bool(const char* bytes, size_t count)>& sink) {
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
    set_timeout(session.get(), INTERNET_OPTION_CONNECT_TIMEOUT, timeouts.connect_timeout_ms);
    set_timeout(session.get(), INTERNET_OPTION_RECEIVE_TIMEOUT, timeouts.receive_timeout_ms);
    const internet_handle connection(
        InternetConnectW(session.get(), host, parts.nPort, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0));
    if (!connection) {
        return GetLastError();
    }
    set_timeout(connection.get(), INTERNET_OPTION_RECEIVE_TIMEOUT, timeouts.receive_timeout_ms);
    const std::wstring object = std::wstring(path) + extra;
    const DWORD secure = parts.nScheme == INTERNET_SCHEME_HTTPS ? INTERNET_FLAG_SECURE : 0;
    const internet_handle request(HttpOpenRequestW(connection.get(), L"GET", object.c_str(), nullptr, nullptr,
                                                   nullptr,
                                                   INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | secure, 0));
    if (!request) {
        return GetLastError();
    }
    set_timeout(request.get(), INTERNET_OPTION_RECEIVE_TIMEOUT, timeouts.receive_timeout_ms);
    if (!HttpSendRequestW(request.get(), nullptr, 0, nullptr, 0)) {
        return GetLastError();
    }
    char piece[2000];
    for (;;) {
        DWORD count = 0;
        if (!InternetReadFile(request.get(), piece, sizeof(piece), &count)) {
            return GetLastError();
        }
        if (count == 0) {
            return 0;
        }
        if (!sink(piece, count)) {
            return GetLastError() != 0 ? GetLastError() : ERROR_WRITE_FAULT;
        }
    }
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
