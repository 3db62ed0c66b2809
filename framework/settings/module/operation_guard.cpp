// operation_guard.cpp: see operation_guard.h.
#include "framework/settings/module/operation_guard.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/settings/access/property_store_access.h"
#include "framework/settings/paths/settings_log.h"

#include <algorithm>

#include <windows.h>

namespace zel::settings {

namespace {

// Turns the exception being handled into a nonzero code and copies texts into callers' fixed
// buffers. Both functions are noexcept and report through their return value.
std::uint32_t never_success(std::uint32_t code) noexcept {
    return code == result_code::success ? internal_error : code;
}

} // namespace

std::uint32_t failure_code_of_current_exception(const char* text) noexcept {
    // Taken before logging, which may set another last error.
    const DWORD last_error = GetLastError();
    try {
        // Rethrown only to sort it by type, so this must run inside a catch handler; with no
        // exception in flight, throw ends the process through std::terminate.
        throw;
    } catch (const exceptions::error& e) {
        log_exception(settings_tag, e, text);
        return never_success(static_cast<std::uint32_t>(e.code()));
    } catch (const std::exception& e) {
        log_exception(settings_tag, e, text);
        return never_success(last_error);
    } catch (...) {
        log_printf(log::level::error, settings_tag, "%s: unknown exception", text);
        return never_success(last_error);
    }
}

std::uint32_t copy_to_buffer(const std::wstring& text, wchar_t* buffer, std::uint32_t size) noexcept {
    // With size 4, "hello" first fills the buffer with "hell", then the last place is overwritten,
    // leaving "hel" and buffer_too_small. "abc" fits exactly with its terminator. A size of 0
    // would make size - 1 wrap round.
    const std::size_t copied = std::min<std::size_t>(text.size(), size);
    std::copy_n(text.data(), copied, buffer);
    if (copied < size) {
        buffer[copied] = L'\0';
    }
    buffer[size - 1] = L'\0';
    return text.size() >= size ? result_code::buffer_too_small : result_code::success;
}

} // namespace zel::settings
