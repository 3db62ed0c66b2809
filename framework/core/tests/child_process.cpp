// child_process.cpp: running test children (see child_process.h).
#include "child_process.h"

#include "captured_output.h"

#include <memory>

#include <shellapi.h>

namespace zel::test_support {

namespace {

constexpr std::wstring_view report_prefix = L"--child-report=";

} // namespace

std::wstring own_executable_path() {
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return path;
}

DWORD run_child(const std::wstring& program, const std::wstring& arguments, DWORD timeout_ms) {
    return run_capturing_output(program, arguments, timeout_ms).exit_code;
}

std::wstring beside_own_executable(const std::wstring& name) {
    std::wstring path = own_executable_path();
    path.resize(path.find_last_of(L'\\') + 1);
    return path + name;
}

std::optional<std::wstring> child_report_path() {
    int count = 0;
    const std::unique_ptr<wchar_t*, decltype(&LocalFree)> arguments(CommandLineToArgvW(GetCommandLineW(), &count),
                                                                    &LocalFree);
    for (int index = 1; arguments && index < count; ++index) {
        const std::wstring_view argument = arguments.get()[index];
        if (argument.starts_with(report_prefix)) {
            return std::wstring(argument.substr(report_prefix.size()));
        }
    }
    return std::nullopt;
}

} // namespace zel::test_support
