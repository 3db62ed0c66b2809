// captured_output.cpp: running a child with its standard output captured (see captured_output.h).
#include "captured_output.h"

#include "test_threads.h"

#include "framework/core/handle.h"

namespace zel::test_support {

namespace {

// Starts a program with its standard output redirected into a pipe and returns its exit code with
// the collected bytes. run_capturing_output creates the pipe, closes its own write end after the
// start, then waits for the process while read_to_end drains the pipe in a background call. This
// value takes the place of the exit code when the start fails or the wait runs out.
constexpr DWORD not_finished = 0xFFFFFFFF;

std::string read_to_end(HANDLE pipe) {
    std::string output;
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &read, nullptr) && read != 0) {
        output.append(buffer, read);
    }
    return output;
}

} // namespace

captured_child run_capturing_output(const std::wstring& program, const std::wstring& arguments, DWORD timeout_ms) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inheritable, 0)) {
        return {not_finished, {}};
    }
    const win::unique_handle reader(read_end);
    win::unique_handle writer(write_end);
    SetHandleInformation(reader.get(), HANDLE_FLAG_INHERIT, 0); // only the write end goes to the child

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
        // Reading runs beside the wait because a pipe holds a limited amount: a child that writes
        // more would block and not exit until someone reads.
        const background_call read_all([&] { output = read_to_end(reader.get()); });
        if (WaitForSingleObject(process.get(), timeout_ms) == WAIT_OBJECT_0) {
            GetExitCodeProcess(process.get(), &exit_code);
        } else {
            // Ending the child closes its write end, which lets read_to_end finish; exit_code
            // keeps not_finished.
            TerminateProcess(process.get(), not_finished);
        }
    }
    return {exit_code, output};
}

} // namespace zel::test_support
