// url.cpp: the URL record and its parser (see url.h).
#include "framework/net/model/url.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/text/string_conversion.h"

#include <cwctype>

#include <windows.h>

namespace zel::net {

namespace {

// The format must hold exactly one %ls, which receives the whole URL text. ERROR_INVALID_PARAMETER
// is the 87 that callers see.
[[noreturn]] void refuse(const std::wstring& text, const wchar_t* format) {
    throw exceptions::error(ERROR_INVALID_PARAMETER, format, text.c_str());
}

constexpr const wchar_t* not_a_url = L"Unable to crack the URL '%ls' into components!";

// The second argument must already be in lower case, since only the first is folded. Only A to Z
// are changed, by adding 32 ('H' 72 becomes 'h' 104), so the locale plays no part.
bool equals_ignoring_case(std::wstring_view text, std::wstring_view lower) {
    if (text.size() != lower.size()) {
        return false;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i] >= L'A' && text[i] <= L'Z' ? static_cast<wchar_t>(text[i] + 32) : text[i];
        if (c != lower[i]) {
            return false;
        }
    }
    return true;
}

// Control characters would end up in a request line or a header; no URL carries them.
bool has_control_character(std::wstring_view text) {
    for (const wchar_t c : text) {
        if (c < 0x20 || c == 0x7F) {
            return true;
        }
    }
    return false;
}

// A colon needs no mention here because parse has already cut the host at the first one.
// Characters beyond ASCII pass.
bool is_host_character(wchar_t c) {
    return c > 0x20 && c != L'[' && c != L']' && c != L'@' && c != L'\\';
}

// The inside of "[...]": IPv6 digits, colons, dots, and a zone after "%".
bool is_bracketed_host_character(wchar_t c) {
    return std::iswxdigit(c) || c == L':' || c == L'.' || c == L'%' || (c < 0x80 && std::iswalnum(c));
}

// Port digits (1 to 5, value up to 65535); false for anything else.
bool parse_port(std::wstring_view digits, uint16_t& port) {
    // Five digits keep the value at 99999 or less, so the sum cannot overflow before the range
    // check. 65535 passes and 65536 is refused, and port is written only on success.
    if (digits.empty() || digits.size() > 5) {
        return false;
    }
    uint32_t value = 0;
    for (const wchar_t c : digits) {
        if (c < L'0' || c > L'9') {
            return false;
        }
        value = value * 10 + static_cast<uint32_t>(c - L'0');
    }
    if (value > 0xFFFF) {
        return false;
    }
    port = static_cast<uint16_t>(value);
    return true;
}

} // namespace

Url::Url(const std::string& text) {
    parse(to_wide(text));
}

void Url::parse(const std::wstring& text) {
    const std::wstring_view url(text);
    if (has_control_character(url)) {
        refuse(text, not_a_url);
    }
    const size_t scheme_end = url.find(L"://");
    if (scheme_end == std::wstring_view::npos || url.find_first_of(L"/?#") < scheme_end) {
        refuse(text, not_a_url);
    }
    if (scheme_end == 0) {
        refuse(text, L"Unable to crack the URL '%ls' into components! Scheme is missing.");
    }
    const std::wstring_view scheme_text = url.substr(0, scheme_end);
    const bool https = equals_ignoring_case(scheme_text, L"https");
    if (!https && !equals_ignoring_case(scheme_text, L"http")) {
        refuse(text, not_a_url);
    }
    scheme = https ? "https" : "http";

    const size_t authority_start = scheme_end + 3;
    // Without a path, query or fragment the search gives npos, which min turns into the end of the
    // text.
    const size_t authority_end = std::min(url.find_first_of(L"/?#", authority_start), url.size());
    std::wstring_view authority = url.substr(authority_start, authority_end - authority_start);
    // Cut before any colon is looked for, because user information may hold one. The last "@"
    // counts, so "u:p@q@host" leaves "host".
    if (const size_t at = authority.rfind(L'@'); at != std::wstring_view::npos) {
        authority.remove_prefix(at + 1); // user name and password are not kept
    }

    std::wstring_view host_text;
    std::wstring_view port_text;
    bool has_port = false;
    if (!authority.empty() && authority.front() == L'[') {
        const size_t close = authority.find(L']');
        // A closing bracket at index 1 means the empty host "[]".
        if (close == std::wstring_view::npos || close == 1) {
            refuse(text, not_a_url);
        }
        for (const wchar_t c : authority.substr(1, close - 1)) {
            if (!is_bracketed_host_character(c)) {
                refuse(text, not_a_url);
            }
        }
        // For "[::1]:8443" the bracket closes at 4, so the host is "[::1]" and the rest is
        // ":8443". Only a port may follow the bracket.
        host_text = authority.substr(0, close + 1);
        const std::wstring_view rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != L':') {
                refuse(text, not_a_url);
            }
            port_text = rest.substr(1);
            has_port = true;
        }
    } else {
        // Without a colon, substr receives npos and takes the whole authority. In "a:b:80" the
        // host is "a" and the port text "b:80", which parse_port then refuses.
        const size_t colon = authority.find(L':');
        host_text = authority.substr(0, colon);
        if (colon != std::wstring_view::npos) {
            port_text = authority.substr(colon + 1);
            has_port = true;
        }
        for (const wchar_t c : host_text) {
            if (!is_host_character(c)) {
                refuse(text, not_a_url);
            }
        }
    }
    if (host_text.empty()) {
        refuse(text, L"Unable to crack the URL '%ls' into components! Hostname is missing.");
    }
    host = to_narrow(host_text);

    port = 0;
    if (has_port && !port_text.empty() && !parse_port(port_text, port)) {
        refuse(text, not_a_url);
    }
    if ((https && port == 443) || (!https && port == 80)) {
        port = 0;
    }

    const size_t extra_start = std::min(url.find_first_of(L"?#", authority_end), url.size());
    path = to_narrow(url.substr(authority_end, extra_start - authority_end));
    query.clear();
    const std::wstring_view extra = url.substr(extra_start);
    // A fragment that comes first hides any later "?", so "#a?b" gives no query. A lone "?" gives
    // none either.
    if (extra.size() > 1 && extra.front() == L'?') {
        const size_t fragment = extra.find(L'#');
        // The length is one less than the index of "#" because the copy starts after the "?". In
        // "?x=1#top" the "#" is at 4, so 3 characters give "x=1".
        query = to_narrow(extra.substr(1, fragment == std::wstring_view::npos ? fragment : fragment - 1));
    }
}

std::string Url::toString() const {
    std::string text = is_https() ? "https://" : "http://";
    text += host;
    if (port != 0) {
        text += ':';
        text += std::to_string(port);
    }
    if (path.empty() || path.front() != '/') {
        text += '/';
    }
    text += path;
    if (!query.empty()) {
        text += '?';
        text += query;
    }
    return text;
}

} // namespace zel::net
