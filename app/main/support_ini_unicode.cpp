// support_ini_unicode.cpp: Support.ini in UTF-16LE with its mark (see support_ini_unicode.h).
#include "app/main/support_ini_unicode.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/files/file_content.h"
#include "framework/core/files/temp_files.h"
#include "framework/core/handles/handle.h"

#include <string>
#include <string_view>

namespace zel::app {

namespace {

constexpr std::string_view utf16_le_mark = "\xFF\xFE";

bool has_mark(std::string_view bytes) {
    return bytes.starts_with(utf16_le_mark) || bytes.starts_with("\xFE\xFF") || bytes.starts_with("\xEF\xBB\xBF");
}

// The whole file, or nothing with the code in `error` (2 when it does not exist).
std::string read_bytes(const std::wstring& path, DWORD& error) {
    error = 0;
    const win::unique_handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        error = GetLastError();
        return {};
    }
    std::string bytes;
    char chunk[4096];
    for (DWORD read = 1; read != 0;) {
        if (!ReadFile(file.get(), chunk, sizeof chunk, &read, nullptr)) {
            error = GetLastError();
            return {};
        }
        bytes.append(chunk, read);
    }
    return bytes;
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
    DWORD error = 0;
    const std::string bytes = read_bytes(path, error);
    if (error != 0 && error != ERROR_FILE_NOT_FOUND) {
        return error;
    }
    if (has_mark(bytes)) {
        return 0;
    }
    std::string converted;
    if (!to_unicode_form(bytes, converted)) {
        return GetLastError() != 0 ? GetLastError() : ERROR_NO_UNICODE_TRANSLATION;
    }
    return replace_with(path, converted);
}

} // namespace zel::app
