// scoped_environment.h: an environment variable of this process set (or removed) for one test
// and restored afterwards.
//
//   scoped_environment tmp(L"TMP", folder);          // set
//   scoped_environment gone(L"TEMP", std::nullopt);  // removed
#pragma once
#include <optional>
#include <string>

#include <windows.h>

namespace zel::test_support {

class scoped_environment {
public:
    scoped_environment(const std::wstring& name, const std::optional<std::wstring>& value)
        : name_(name), previous_(read(name)) {
        SetEnvironmentVariableW(name_.c_str(), value ? value->c_str() : nullptr);
    }
    ~scoped_environment() { SetEnvironmentVariableW(name_.c_str(), previous_ ? previous_->c_str() : nullptr); }
    scoped_environment(const scoped_environment&) = delete;
    scoped_environment& operator=(const scoped_environment&) = delete;

private:
    static std::optional<std::wstring> read(const std::wstring& name) {
        std::wstring value(32768, L'\0');
        SetLastError(ERROR_SUCCESS);
        const DWORD length = GetEnvironmentVariableW(name.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
            return std::nullopt;
        }
        value.resize(length);
        return value;
    }

    std::wstring name_;
    std::optional<std::wstring> previous_;
};

} // namespace zel::test_support
