// support_log.cpp: the lines of "support.log" (see support_log.h).
#include "support/collection/log/support_log.h"

#include "support/collection/log/standard_error_notice.h"

#include "framework/core/files/foreign_file.h"
#include "framework/core/files/handle_paths.h"
#include "framework/core/handles/handle.h"
#include "framework/core/handles/named_mutex_turn.h"
#include "framework/core/log/log_message_format.h"
#include "framework/core/text/system_message.h"
#include "framework/core/text/utf8.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include <windows.h>

namespace {

std::mutex folder_lock;
std::wstring log_folder;
std::atomic<LCID> text_locale{LOCALE_USER_DEFAULT};
constexpr DWORD turn_timeout_ms = 5000;
constexpr size_t message_limit = 1023;
// A link was found in place of the log of the current folder. Wine shows a link that points
// nowhere as no file at all, so only the writer, whose new file the name refused, can tell.
std::atomic<bool> refused_as_link{false};

bool is_utf8_continuation(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// Cuts a long message to the limit, before the character the limit would split.
void cut_to_limit(std::string& message) {
    if (message.size() <= message_limit) {
        return;
    }
    size_t cut = message_limit;
    while (cut > 0 && is_utf8_continuation(message[cut])) {
        --cut;
    }
    message.resize(cut);
}

// "<short date> hh:mm:ss:mmm  \t", or only the tab when the date cannot be formatted. The date
// is taken wide and written as UTF-8, as the message is: in the ANSI code page a short date such
// as the Bulgarian one, ending in "г.", would mix two encodings in one line.
std::string line_prefix() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    wchar_t date[128];
    const int length = GetDateFormatW(text_locale.load(), DATE_SHORTDATE, &now, nullptr, date, ARRAYSIZE(date));
    if (length == 0) {
        return "\t";
    }
    char time[32];
    _snprintf(time, sizeof time, "%02d:%02d:%02d:%03d", now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
    return zel::utf16_to_utf8(std::wstring_view(date, length - 1)) + " " + time + "  \t";
}

// The turn on the log file that its writers of every thread and process take for each line.
std::wstring writers_turn(const std::wstring& path) {
    return zel::win::file_mutex_name(L"caseloom-log", path);
}


void tell_log_not_kept(const std::wstring& path, const std::wstring& why) {
    zel::support_fwk::tell_once_on_standard_error(zel::support_fwk::notice::log_not_kept,
                                                  L"The tool's log \"" + path + L"\" " + why);
}

void refuse_as_link(const std::wstring& path) {
    refused_as_link.store(true);
    tell_log_not_kept(path, L"is a link to another file: this run keeps no log there, and its package holds none");
}

// The log opened for appending, never through a link: a missing log is made as a new file, which
// fails on any name that exists, a link that points nowhere included (opening that with
// OPEN_ALWAYS would make the file it points to). Invalid when it cannot be had.
zel::win::unique_handle open_for_appending(const std::wstring& path) {
    const auto open = [&](DWORD disposition) {
        return zel::win::unique_handle(CreateFileW(path.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    };
    zel::win::unique_handle file = open(OPEN_EXISTING);
    if (!file && GetLastError() == ERROR_FILE_NOT_FOUND) {
        file = open(CREATE_NEW);
        // Made by another writer meanwhile, or a link that points nowhere (never followed here).
        if (!file && GetLastError() == ERROR_FILE_EXISTS) {
            file = open(OPEN_EXISTING);
            if (!file && GetLastError() == ERROR_FILE_NOT_FOUND) {
                refuse_as_link(path);
                return file;
            }
        }
    }
    if (!file) {
        tell_log_not_kept(path, L"cannot be written (error " + std::to_wstring(GetLastError()) +
                                    L"): this run's log is lost");
        return file;
    }
    if (!zel::files::is_file_itself(file.get(), path)) {
        refuse_as_link(path);
        file.reset();
    }
    return file;
}

int append_line(const std::string& message) {
    const std::wstring path = zel::support_fwk::support_log_path();
    if (path.empty()) {
        return 0;
    }
    // Task threads and other runs of the tool log at once. Wine appends by moving to the end and
    // writing there, which two writers can do at the same moment, so each line is written in a
    // turn on the file that every process takes; one write per line keeps it whole. Without
    // the turn (a writer hung for seconds) the line is still written. Sharing read and write
    // access lets a reader hold the file meanwhile.
    const zel::win::named_mutex_turn turn(writers_turn(path), turn_timeout_ms);
    const zel::win::unique_handle file = open_for_appending(path);
    if (!file) {
        return 0;
    }
    const std::string line = line_prefix() + message + "\r\n";
    DWORD written = 0;
    if (!WriteFile(file.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr) ||
        written != line.size()) {
        tell_log_not_kept(path, L"cannot be written (error " + std::to_wstring(GetLastError()) +
                                    L"): lines of this run are lost");
        return 0;
    }
    return 1;
}

} // namespace

int support_log(const char* format, ...) {
    // The runtime's own "%S" goes through the C locale and ends the message at the first
    // character outside it (a Cyrillic user name in a path); the log formatter writes wide
    // texts as UTF-8 and formats everything else as the runtime does.
    va_list arguments;
    va_start(arguments, format);
    std::string message = zel::log::detail::format_message_v(format, arguments);
    va_end(arguments);
    cut_to_limit(message);
    return append_line(message);
}

void support_log_win32_error(uint32_t code, const wchar_t* context) {
    const std::string text = zel::support_fwk::win32_error_text(code);
    if (text.empty()) {
        support_log("Win32 error: code %lu %S", static_cast<unsigned long>(code), context ? context : L"");
    } else {
        support_log("Win32 error: %s %S", text.c_str(), context ? context : L"");
    }
}

namespace zel::support_fwk {

namespace {

// What the door into other programs' files left alone is said here, once, in its own words.
void log_refusal(const std::wstring& line) noexcept {
    try {
        support_log("%S", line.c_str());
    } catch (...) {
        // No memory for the line: the caller's code still tells.
    }
}

} // namespace

void set_support_log_folder(std::wstring folder) {
    files::set_foreign_refusal_reporter(&log_refusal);
    const std::lock_guard guard(folder_lock);
    log_folder = std::move(folder);
    refused_as_link.store(false);
}

std::wstring support_log_path() {
    const std::lock_guard guard(folder_lock);
    return log_folder.empty() ? std::wstring() : log_folder + L"\\support.log";
}

support_log_snapshot open_support_log_snapshot(const std::wstring& path) {
    support_log_snapshot snapshot;
    // Each line is one write in the writers' turn: in the turn the file ends after a whole line.
    const win::named_mutex_turn turn(writers_turn(path), turn_timeout_ms);
    const HANDLE opened = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    const DWORD open_error = GetLastError();
    snapshot.file.reset(opened);
    // What a link leads to is someone else's: it is never read into a package.
    if (!snapshot.file) {
        snapshot.refused = open_error == ERROR_FILE_NOT_FOUND && refused_as_link.load();
        snapshot.held = open_error == ERROR_SHARING_VIOLATION || open_error == ERROR_LOCK_VIOLATION;
        return snapshot;
    }
    if (!zel::files::is_file_itself(snapshot.file.get(), path)) {
        snapshot.file.reset();
        snapshot.refused = true;
        return snapshot;
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(snapshot.file.get(), &size)) {
        snapshot.file.reset();
    }
    snapshot.size = static_cast<uint64_t>(size.QuadPart);
    return snapshot;
}

void set_support_log_locale_for_test(uint32_t locale) {
    text_locale = locale;
}

std::string win32_error_text(uint32_t code) {
    // Wide and then UTF-8, as the rest of the line: a Russian system's text is Cyrillic.
    const std::wstring text = system_message(code, LANGIDFROMLCID(text_locale.load()));
    if (text.empty()) {
        return {};
    }
    // The final CR LF becomes two blanks, as the log has always shown it.
    return utf16_to_utf8(text) + "  ";
}

} // namespace zel::support_fwk
