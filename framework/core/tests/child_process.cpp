// child_process.cpp: running test children (see child_process.h).
#include "framework/core/tests/child_process.h"

#include "framework/core/tests/temp_test_file.h"
#include "framework/core/tests/test_threads.h"

#include "framework/core/handles/handle.h"

#include <gtest/gtest.h>

#include <memory>

#include <shellapi.h>

namespace zel::test_support {

namespace {

// Runs child processes for tests and carries a report path from parent to child on the command
// line. On the parent's side child_test_report calls run_child_test, which builds the arguments
// for run_child, and that captures the output and waits. On the child's side child_report_path
// looks for the same prefix in its own command line, so both sides must agree on this text.
constexpr std::wstring_view report_prefix = L"--child-report=";
constexpr DWORD not_finished = 0xFFFFFFFF;

std::string read_to_end(HANDLE pipe) {
    std::string output;
    char buffer[4096];
    DWORD read = 0;
    // Once the last write end is closed and the pipe is empty, ReadFile fails; that is the normal
    // end of the loop.
    while (ReadFile(pipe, buffer, sizeof buffer, &read, nullptr) && read != 0) {
        output.append(buffer, read);
    }
    return output;
}

} // namespace

std::wstring own_executable_path() {
    // The buffer holds the longest path Windows allows, and the returned length, which leaves out
    // the terminator, cuts it to size.
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return path;
}

std::wstring beside_own_executable(const std::wstring& name) {
    std::wstring path = own_executable_path();
    // Keeps the backslash: in C:\t\a.exe the last one is at index 4, so 5 characters stay and the
    // name follows them.
    path.resize(path.find_last_of(L'\\') + 1);
    return path + name;
}

child_outcome run_child(const std::wstring& program, const std::wstring& arguments, DWORD native_ms) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inheritable, 0)) {
        return {not_finished, {}};
    }
    const win::unique_handle reader(read_end);
    win::unique_handle writer(write_end);
    SetHandleInformation(reader.get(), HANDLE_FLAG_INHERIT, 0); // only the write end goes to the child

    // CreateProcessW may write into its command line, so it gets a local, mutable string.
    std::wstring command_line = L"\"" + program + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writer.get();
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION started{};
    const BOOL created = CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &started);
    writer.reset(); // the child's copy is the only write end left: its exit ends the read
    if (!created) {
        return {not_finished, {}};
    }
    const win::unique_handle process(started.hProcess);
    const win::unique_handle thread(started.hThread);

    std::string output;
    DWORD exit_code = not_finished;
    {
        const background_call read_all([&] { output = read_to_end(reader.get()); });
        if (WaitForSingleObject(process.get(), hang_bound_ms(native_ms)) == WAIT_OBJECT_0) {
            GetExitCodeProcess(process.get(), &exit_code);
        } else {
            // Without this the child would keep its write end open and the background read would
            // not end.
            TerminateProcess(process.get(), not_finished);
        }
    }
    return {exit_code, output};
}

child_outcome run_child_test(const std::wstring& child_test, const std::wstring& report_path,
                             const std::wstring& program, DWORD native_ms) {
    // The quotes enclose the whole argument, so a report path with spaces arrives as one:
    // --gtest_filter=child.report "--child-report=C:\t\r.txt".
    return run_child(program,
                     L"--gtest_filter=" + child_test + L" \"" + std::wstring(report_prefix) + report_path + L"\"",
                     native_ms);
}

std::string child_test_report(const std::wstring& child_test, const std::wstring& report_name, DWORD native_ms) {
    const temp_test_file report(report_name);
    const child_outcome child = run_child_test(child_test, report.path(), own_executable_path(), native_ms);
    // A failed EXPECT does not leave the function, so the report is still read, before the
    // temporary file is destroyed.
    EXPECT_EQ(child.exit_code, 0u) << child.output;
    return report.read();
}

std::optional<std::wstring> command_line_value(std::wstring_view prefix) {
    int count = 0;
    const std::unique_ptr<wchar_t*, decltype(&LocalFree)> arguments(CommandLineToArgvW(GetCommandLineW(), &count),
                                                                    &LocalFree);
    // Index 0 is the program's name. If the command line could not be split, the pointer is null
    // and the loop does not run.
    for (int index = 1; arguments && index < count; ++index) {
        const std::wstring_view argument = arguments.get()[index];
        if (argument.starts_with(prefix)) {
            // The view points into the block that LocalFree releases on return, so the value is
            // copied. An argument equal to the prefix gives an empty string, not nullopt.
            return std::wstring(argument.substr(prefix.size()));
        }
    }
    return std::nullopt;
}

std::optional<std::wstring> child_report_path() {
    return command_line_value(report_prefix);
}

std::optional<std::wstring> without_rights_folder() {
    return command_line_value(L"--without-rights=");
}

} // namespace zel::test_support
