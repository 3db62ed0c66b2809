// environment_variable.cpp: reading an environment variable (see environment_variable.h).
#include "framework/core/system/environment_variable.h"

#include "framework/core/exceptions/exceptions.h"

#include <windows.h>

namespace zel::environment {

namespace {

// The largest environment value Windows supports, terminating NUL included.
constexpr DWORD buffer_characters = 32768;

} // namespace

namespace detail {

std::optional<uint32_t> environment_value_length(uint32_t result) {
    if (result == 0 || result > buffer_characters) {
        return std::nullopt;
    }
    return result;
}

} // namespace detail

std::wstring get_environment_variable(const std::wstring& name) {
    std::wstring value(buffer_characters, L'\0');
    // An existing empty variable yields 0 without touching the last error; clear it, so the
    // error reports 0 rather than a stale code from earlier calls.
    SetLastError(ERROR_SUCCESS);
    const std::optional<uint32_t> length =
        detail::environment_value_length(GetEnvironmentVariableW(name.c_str(), value.data(), buffer_characters));
    if (!length) {
        throw exceptions::error(static_cast<int32_t>(GetLastError()), L"Unable to retrieve environment variable '%ls'!",
                                name.c_str());
    }
    value.resize(*length);
    return value;
}

} // namespace zel::environment
