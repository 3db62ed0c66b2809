// winhttp_handle.h: the owner of a WinHTTP handle (session, connection or request).
//
//   zel::net::winhttp_handle session(WinHttpOpen(...));
//   if (!session) throw zel::net::WinHttpException(L"WinHttpOpen failed.", GetLastError());
#pragma once
#include <utility>

#include <windows.h>
#include <winhttp.h>

namespace zel::net {

// Owns one WinHTTP handle and closes it on destruction, on reset and when another is moved in.
// Moving leaves the source null, so each handle has a single owner, and null means there is
// nothing to close.
class winhttp_handle {
public:
    winhttp_handle() noexcept = default;
    explicit winhttp_handle(HINTERNET handle) noexcept : handle_(handle) {}
    ~winhttp_handle() { reset(); }
    winhttp_handle(winhttp_handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    winhttp_handle& operator=(winhttp_handle&& other) noexcept {
        if (this != &other) {
            reset(std::exchange(other.handle_, nullptr));
        }
        return *this;
    }
    winhttp_handle(const winhttp_handle&) = delete;
    winhttp_handle& operator=(const winhttp_handle&) = delete;

    HINTERNET get() const noexcept { return handle_; }
    explicit operator bool() const noexcept { return handle_ != nullptr; }
    // Closes the old handle before storing the new one. The argument must not be the handle
    // already held, which would be closed and then kept.
    void reset(HINTERNET handle = nullptr) noexcept {
        if (handle_ != nullptr) {
            WinHttpCloseHandle(handle_);
        }
        handle_ = handle;
    }

private:
    HINTERNET handle_ = nullptr;
};

} // namespace zel::net
