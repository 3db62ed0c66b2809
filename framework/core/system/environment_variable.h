// environment_variable.h: reading one variable of the process environment.
//
// Returns the whole value or throws zel::exceptions::error "Unable to retrieve environment
// variable '<name>'!" with the last error: 203 (ERROR_ENVVAR_NOT_FOUND) for a missing variable,
// 0 for an existing but empty one. A value too long for a buffer of 32,768 characters is
// refused the same way rather than cut.
//
//   std::wstring program_files = zel::environment::get_environment_variable(L"ProgramW6432");
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace zel::environment {

std::wstring get_environment_variable(const std::wstring& name);

namespace detail {

// The characters GetEnvironmentVariableW's result leaves in a buffer of 32,768 characters:
// nothing when it failed (0) or asked for a larger buffer (above 32,768).
std::optional<uint32_t> environment_value_length(uint32_t result);

} // namespace detail

} // namespace zel::environment
