// log_test_support.h: fixtures of the logging tests.
//
// temp_folder: a fresh folder under the temporary path, removed with its content.
// debugger_capture: collects the texts sent to OutputDebugStringA (a vectored handler sees the
//   DBG_PRINTEXCEPTION_C that the call raises) while it lives.
// log_lines / message_of: the lines of a log file and the text after a line's header.
// pending_renames_guard: removes the restart-time delete list that rotations may write.
// scoped_log_context: gives the calling thread a log context for its lifetime, publishing the
//   process's context slot in the process storage on first use.
//
//   zel::test_support::temp_folder folder;
//   zel::test_support::debugger_capture debugger;
//   logger->open_log_file(folder.file(L"x.log").c_str(), 0x400000, zel::log::level::info);
//   auto lines = zel::test_support::log_lines(zel::test_support::read_shared(folder.file(L"x.log")));
#pragma once
#include "framework/core/tests/temp_test_file.h"

#include <string>
#include <vector>

#include <windows.h>

namespace zel::test_support {

class temp_folder {
public:
    temp_folder();
    ~temp_folder();
    temp_folder(const temp_folder&) = delete;
    temp_folder& operator=(const temp_folder&) = delete;

    const std::wstring& path() const { return path_; }
    std::wstring file(const std::wstring& name) const { return path_ + L"\\" + name; }
    // Names of the files in the folder, sorted.
    std::vector<std::wstring> names() const;

private:
    std::wstring path_;
};

class debugger_capture {
public:
    debugger_capture();
    ~debugger_capture();
    debugger_capture(const debugger_capture&) = delete;
    debugger_capture& operator=(const debugger_capture&) = delete;

    std::vector<std::string> texts() const;

private:
    void* handler_;
};

// The file's lines after the byte-order mark, split at CR LF (without the empty rest after the last line end).
std::vector<std::string> log_lines(const std::string& file_bytes);

// The line's text after its header; empty when the line has no header.
std::string message_of(const std::string& line);

// Deletes HKLM\System\CurrentControlSet\Control\Session Manager\PendingFileRenameOperations
// when it goes, and reads it on request.
class pending_renames_guard {
public:
    pending_renames_guard() = default;
    ~pending_renames_guard();
    pending_renames_guard(const pending_renames_guard&) = delete;
    pending_renames_guard& operator=(const pending_renames_guard&) = delete;

    // The value's strings (REG_MULTI_SZ), empty when absent.
    static std::vector<std::wstring> entries();
};

class scoped_log_context {
public:
    explicit scoped_log_context(const char* text);
    ~scoped_log_context();
    scoped_log_context(const scoped_log_context&) = delete;
    scoped_log_context& operator=(const scoped_log_context&) = delete;

private:
    DWORD slot_;
};

} // namespace zel::test_support
