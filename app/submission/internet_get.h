// internet_get.h: one plain web GET through WinINet, for analytics events and the version list.
//
// The session uses the agent "Caseloom" and the system's proxy settings, never the cache. The
// connection waits at most connect_timeout_ms; each read at most receive_timeout_ms, so a
// collector or version server that stops answering cannot hold the pre-check, the window or
// the package thread for ever.
//
//   DWORD code = zel::app::internet_get(url, {2000, 5000}, [](const char*, size_t) {});
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace zel::app {

struct internet_timeouts {
    uint32_t connect_timeout_ms = 0;  // 0: WinINet's default
    uint32_t receive_timeout_ms = 5000;
};

// Reads the answer in pieces of at most 2,000 bytes into sink, which returns false when it
// cannot take them (a failed write).
// Returns 0 when the request was made and its answer read to the end, otherwise the code of the
// first failing call.
uint32_t internet_get(const std::wstring& url, const internet_timeouts& timeouts,
                      const std::function<bool(const char* bytes, size_t count)>& sink);

// Text as a query value: every byte of its UTF-8 form except the unreserved characters
// (letters, digits, "-", ".", "_", "~") as %XX, so blanks, commas, "&", "#" and "%" in labels
// can neither break nor add parameters.
std::wstring percent_encode(const std::wstring& text);

} // namespace zel::app
