// exit_code_launcher: runs a program and records its whole Windows exit code in a file, for
// tests that must know how the program ended. Under Wine a Linux caller sees only the low byte of
// a code, and under an emulator Wine's server may kill a process that has already ended, so its
// Linux status is lost; the file is written only once the program has ended, after all its
// exit-time code, with what GetExitCodeProcess says.
//
//   wine exit_code_launcher.exe Z:\tmp\code.txt --set TEMP=C:\t C:\Caseloom.exe -silent
//
// Each "--set NAME=VALUE" before the program sets a variable of its environment (Wine takes TEMP
// and TMP from the prefix, never from Linux). The program inherits the launcher's standard handles. The file holds the decimal code; when
// the program cannot be started it holds "start failed N" with the error, and the launcher exits
// with 255. Otherwise the launcher exits with the program's code.
#include "framework/core/handles/handle.h"

#include <cstdio>
#include <string>

#include <windows.h>

namespace {

// One argument as CommandLineToArgvW reads it back: quoted when it holds blanks or quotes or is
// empty, backslashes doubled where a quote follows them.
std::wstring quoted_argument(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        return argument;
    }
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

bool write_record(const wchar_t* path, const std::string& text) {
    const zel::win::unique_handle file(
        CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    return file && WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           written == text.size() && FlushFileBuffers(file.get());
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    int program = 2;
    for (; program + 1 < argc && std::wstring(argv[program]) == L"--set"; program += 2) {
        const std::wstring assignment = argv[program + 1];
        const size_t equals = assignment.find(L'=');
        if (equals == std::wstring::npos || equals == 0 ||
            !SetEnvironmentVariableW(assignment.substr(0, equals).c_str(), assignment.c_str() + equals + 1)) {
            std::fprintf(stderr, "exit_code_launcher: not a variable to set: %ls\n", assignment.c_str());
            return 2;
        }
    }
    if (program >= argc) {
        std::fprintf(stderr, "usage: exit_code_launcher CODE_FILE [--set NAME=VALUE]... PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    std::wstring command = quoted_argument(argv[program]);
    for (int i = program + 1; i < argc; ++i) {
        command += L" " + quoted_argument(argv[i]);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &started)) {
        const DWORD error = GetLastError();
        write_record(argv[1], "start failed " + std::to_string(error));
        std::fprintf(stderr, "exit_code_launcher: the program could not be started (%lu)\n", error);
        return 255;
    }
    const zel::win::unique_handle process(started.hProcess);
    const zel::win::unique_handle thread(started.hThread);
    DWORD code = 0;
    if (WaitForSingleObject(process.get(), INFINITE) != WAIT_OBJECT_0 || !GetExitCodeProcess(process.get(), &code)) {
        const DWORD error = GetLastError();
        write_record(argv[1], "wait failed " + std::to_string(error));
        return 255;
    }
    if (!write_record(argv[1], std::to_string(code))) {
        std::fprintf(stderr, "exit_code_launcher: the code %lu could not be recorded (%lu)\n", code, GetLastError());
        return 255;
    }
    return static_cast<int>(code);
}
