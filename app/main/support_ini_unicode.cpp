// support_ini_unicode.cpp: Support.ini in UTF-16LE with its mark (see support_ini_unicode.h).
#include "app/main/support_ini_unicode.h"

#include "app/main/support_ini_reading.h"

#include "support/collection/log/support_log.h"

#include "framework/core/files/directories.h"
#include "framework/core/files/file_content.h"
#include "framework/core/files/path_text.h"
#include "framework/core/files/temp_files.h"
#include "framework/core/handles/handle.h"
#include "framework/core/log/log_file_handle.h"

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

void log_damage_left_as_it_is(support_ini_damage damage) {
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true)) {
        support_log("Support.ini is left as it is: it %s, so no key is written to it", damage_text(damage));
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

// The converted text goes into a file of its own first: a fresh unique name in the settings
// file's folder, created new, so that nothing already there (a file, or a link planted at a name
// the tool would use) is ever opened or written. Written whole, it is renamed over the settings
// file through its own handle; otherwise it is deleted, through that handle too, and nothing else.
DWORD replace_with(const std::wstring& path, const std::string& bytes) {
    // A rename by handle takes a full path (the file may be ".\Support.ini").
    wchar_t full[MAX_PATH] = {};
    const DWORD length = GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
    if (length == 0 || length >= MAX_PATH) {
        return length == 0 ? GetLastError() : static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE);
    }
    std::wstring staging;
    try {
        staging = files::make_unique_temp_name(files::get_parent_directory(full));
    } catch (const std::exception&) {
        return ERROR_PATH_NOT_FOUND;
    }
    const win::unique_handle file(CreateFileW(staging.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        return GetLastError();
    }
    DWORD error = ERROR_SUCCESS;
    if (!files::write_whole(file.get(), bytes.data(), static_cast<DWORD>(bytes.size())) ||
        !FlushFileBuffers(file.get()) || !log::detail::rename_by_handle(file.get(), full, true)) {
        error = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_WRITE_FAULT;
        files::delete_on_close(file.get());
    }
    return error;
}

} // namespace

DWORD make_support_ini_unicode(const std::wstring& path) {
    const support_ini_head head = read_support_ini_head(path);
    // Written anew, a file whose settings were lost would give every default, sending too, to
    // every later run.
    if (const support_ini_damage damage = damage_of(head); damage != support_ini_damage::none) {
        log_damage_left_as_it_is(damage);
        return head.error != 0 ? head.error : static_cast<DWORD>(ERROR_FILE_CORRUPT);
    }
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
    std::string converted;
    if (!to_unicode_form(head.bytes, converted)) {
        return GetLastError() != 0 ? GetLastError() : ERROR_NO_UNICODE_TRANSLATION;
    }
    return replace_with(path, converted);
}

} // namespace zel::app
