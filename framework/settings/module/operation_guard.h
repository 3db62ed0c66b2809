// operation_guard.h: how the settings module's operations turn failures into Win32-style codes,
// and how they hand texts out through callers' buffers.
//
// `guarded` runs the work and answers its code; an exception is logged under "settings" with the
// operation's text and answered with the zel error's code, else the thread's last error. A
// failure never answers 0: a code of 0 there (an error made without one, a last error nobody set)
// becomes 1359 (ERROR_INTERNAL_ERROR).
//
//   return zel::settings::guarded(zel::settings::read_failure_text, [&] { return typed.GetString(where, out); });
#pragma once
#include <cstdint>
#include <exception>
#include <string>

namespace zel::settings {

inline constexpr const char* read_failure_text = "Error getting property";
inline constexpr const char* write_failure_text = "Error setting property";
inline constexpr const char* provider_read_failure_text = "Error getting provider property";
inline constexpr const char* provider_write_failure_text = "Error setting provider property";
inline constexpr const char* rpc_failure_text = "Error in remote property access";

inline constexpr std::uint32_t internal_error = 1359;

// The code of the exception being handled (logged with the text); never 0.
std::uint32_t failure_code_of_current_exception(const char* text) noexcept;

template <class Work>
std::uint32_t guarded(const char* text, Work&& work) noexcept {
    try {
        return work();
    } catch (...) {
        return failure_code_of_current_exception(text);
    }
}

// Copies at most `size` characters and ends the buffer with a terminator at its last place at
// the latest: 0 when the whole text fits, 122 (not logged) when the buffer holds its first
// size - 1 characters. `size` must not be 0.
std::uint32_t copy_to_buffer(const std::wstring& text, wchar_t* buffer, std::uint32_t size) noexcept;

} // namespace zel::settings
