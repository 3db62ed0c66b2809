// standard_error_notice.cpp: one line per kind on standard error (see standard_error_notice.h).
#include "support/collection/log/standard_error_notice.h"

#include "framework/core/text/utf8.h"

#include <atomic>

#include <windows.h>

namespace zel::support_fwk {

namespace {

std::atomic<bool> told[static_cast<int>(notice::count)];

} // namespace

void tell_once_on_standard_error(notice kind, const std::wstring& text) noexcept {
    if (told[static_cast<int>(kind)].exchange(true)) {
        return;
    }
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (error == nullptr || error == INVALID_HANDLE_VALUE) {
        return;
    }
    try {
        const std::string line = utf16_to_utf8(text) + "\r\n";
        DWORD written = 0;
        WriteFile(error, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    } catch (...) {
        // No memory for the line: the notice is lost as the log was.
    }
}

namespace detail {

void forget_told_notices() noexcept {
    for (std::atomic<bool>& kind : told) {
        kind.store(false);
    }
}

} // namespace detail

} // namespace zel::support_fwk
