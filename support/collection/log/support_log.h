// support_log.h: the tool's own log, "support.log", as the collection engine writes it.
//
// Each line is appended with the local date and time in one write, one writer of any thread or
// process at a time (a turn on a named mutex of the file), so lines of many threads and runs at
// once all arrive whole; the file is opened per line, shared for reading and writing. The file
// must be the tool's own: a link in its place (symbolic, or a hard link: a file with another
// name too) is never written, read or packed, and a missing log is made only as a new file. A
// line that cannot be written (a link, a read-only or held file, the folder gone, the disk full)
// is lost, and standard error says so once in the process (standard_error_notice.h). The
// application names the folder that holds the file; until it does, lines go nowhere. The package
// packs the log as it stands while lines go on arriving (open_support_log_snapshot).
//
// The file is UTF-8 throughout: the date (the user's short date), the message and the system's
// texts are taken wide and converted, so a line never mixes in the ANSI code page (a Bulgarian
// date ends in "г.", a Russian system's error texts are Cyrillic).
//
// support_log_win32_error writes "Win32 error: %s %S" with the system's text for the code and
// the context. A code the system has no text for (-1 for framework errors without a system
// code, the WinHTTP and WinINet codes) is written as "Win32 error: code %lu %S", so the failure
// still leaves a trace.
//
//   zel::support_fwk::set_support_log_folder(L"C:\\Users\\me\\AppData\\Local\\VelmoraSupport");
//   support_log("Start generating support package: \"%S\"", path.c_str());
//   support_log_win32_error(ERROR_CALL_NOT_IMPLEMENTED, L"XmlProcessor::processItem");
#pragma once
#include "framework/core/handles/handle.h"

#include <cstdint>
#include <string>

// Non-zero when the line was written. The format is narrow printf in Microsoft's dialect ("%S"
// takes a wide text, which is written as UTF-8); the message is cut at 1023 bytes, before a
// character that would not fit whole.
int support_log(const char* format, ...) __attribute__((format(ms_printf, 1, 2)));

void support_log_win32_error(uint32_t code, const wchar_t* context);

namespace zel::support_fwk {

// The folder of "support.log"; an empty folder stops the writing.
void set_support_log_folder(std::wstring folder);
std::wstring support_log_path();

// A log file opened for reading while its writers go on appending to it: shared with them for
// reading and writing, and measured in their turn, so its first `size` bytes end after a whole
// line. An invalid handle when the file cannot be opened, or is refused as a link (symbolic,
// hard, or one that points nowhere), or held by another program that shares it with no one.
struct support_log_snapshot {
    win::unique_handle file;
    uint64_t size = 0;
    bool refused = false;  // the log is no file of the tool's own (a link): none to pack
    bool held = false;     // another program holds the log without sharing it: none to pack
};
support_log_snapshot open_support_log_snapshot(const std::wstring& path);

// The system's text for a Win32 code, in UTF-8, with its final CR LF turned into blanks; empty
// when the system has none.
std::string win32_error_text(uint32_t code);

// Test seam: the locale of the lines' dates and the language of the system's error texts, the
// user's own (LOCALE_USER_DEFAULT, 0x400) unless a test names another (Bulgarian 0x402).
void set_support_log_locale_for_test(uint32_t locale);

} // namespace zel::support_fwk
