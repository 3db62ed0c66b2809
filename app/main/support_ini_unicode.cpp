// support_ini_unicode.cpp: Support.ini in UTF-16LE with its mark (see support_ini_unicode.h).
#include "app/main/support_ini_unicode.h"

#include "app/main/support_ini_reading.h"

#include "support/collection/log/support_log.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/files/file_content.h"
#include "framework/core/files/temp_files.h"
#include "framework/core/handles/handle.h"

#include <atomic>
#include <string>
#include <string_view>

namespace zel::app {

namespace {

constexpr std::string_view utf16_le_mark = "\xFF\xFE";

void log_left_as_it_is() {
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true)) {
        support_log("Support.ini is left as it is: it has no byte-order mark and more than %u bytes, far more than a "
                    "settings file holds, so no key is written to it",
                    static_cast<unsigned>(support_ini_conversion_limit));
    }
}

void log_null_bytes_left_as_they_are() {
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true)) {
        support_log("Support.ini is left as it is: it holds nothing but null bytes, where the user's settings were, "
                    "so no key is written to it");
    }
}

// The ANSI text as UTF-16LE bytes behind the mark (the profile functions read such a file in
// the same code page); false when the text cannot be converted.
bool to_unicode_form(std::string_view ansi, std::string& bytes) {
    std::wstring text(ansi.size(), L'\0');
    const int length = ansi.empty() ? 0
                                    : MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()),
                                                          text.data(), static_cast<int>(text.size()));
    if (length == 0 && !ansi.empty()) {
        return false;
    }
    text.resize(static_cast<std::size_t>(length));
    bytes.assign(utf16_le_mark);
    bytes.append(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
    return true;
}

DWORD write_new_file(const std::wstring& path, const std::string& bytes) {
    const win::unique_handle file(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        return GetLastError();
    }
    try {
        files::overwrite_file_content(file.get(), bytes.data(), bytes.size());
    } catch (const exceptions::error& failure) {
        return failure.code() > 0 ? static_cast<DWORD>(failure.code()) : ERROR_WRITE_FAULT;
    }
    return 0;
}

DWORD replace_with(const std::wstring& path, const std::string& bytes) {
    const std::wstring staging = path + L".new";
    DWORD error = write_new_file(staging, bytes);
    if (error == 0 && !MoveFileExW(staging.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = GetLastError();
    }
    if (error != 0) {
        files::delete_file(staging);
    }
    return error;
}

} // namespace

DWORD make_support_ini_unicode(const std::wstring& path) {
    const support_ini_head head = read_support_ini_head(path);
    if (head.error != 0 && head.error != ERROR_FILE_NOT_FOUND) {
        return head.error;
    }
    if (has_byte_order_mark(head.bytes)) {
        return 0;
    }
    if (!head.whole) {
        log_left_as_it_is();
        return ERROR_FILE_TOO_LARGE;
    }
    // Written anew, the file would give every default, sending too, to every later run.
    if (holds_only_null_bytes(head)) {
        log_null_bytes_left_as_they_are();
        return ERROR_FILE_CORRUPT;
    }
    std::string converted;
    if (!to_unicode_form(head.bytes, converted)) {
        return GetLastError() != 0 ? GetLastError() : ERROR_NO_UNICODE_TRANSLATION;
    }
    return replace_with(path, converted);
}

} // namespace zel::app
