#include "app/main/support_ini.h"

#include "app/main/support_ini_unicode.h"
#include "framework/core/files/shell_folders.h"

#include <algorithm>
#include <exception>
#include <shlobj.h>
#include <windows.h>

namespace zel::app {

namespace {

constexpr const wchar_t* section = L"Common";

// Far longer than any profile call takes, short enough that a hung holder cannot stall a run.
constexpr DWORD turn_timeout_ms = 10000;

std::wstring local_application_data() {
    try {
        return files::get_shell_folder_path(CSIDL_LOCAL_APPDATA);
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace

std::wstring support_ini_path_in(const std::wstring& folder) {
    return (folder.empty() ? std::wstring(L".") : folder) + L"\\Support.ini";
}

const std::wstring& support_ini_path() {
    static const std::wstring path = support_ini_path_in(local_application_data());
    return path;
}

support_ini_turn::support_ini_turn()
    : named_mutex_turn(win::file_mutex_name(L"caseloom-settings", support_ini_path()), turn_timeout_ms) {}

bool has_control_character(std::wstring_view text) noexcept {
    return std::any_of(text.begin(), text.end(),
                       [](wchar_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); });
}

int read_support_int(const wchar_t* key, int default_value) {
    const support_ini_turn turn;
    return static_cast<int>(GetPrivateProfileIntW(section, key, default_value, support_ini_path().c_str()));
}

std::wstring read_support_string(const wchar_t* key) {
    const support_ini_turn turn;
    wchar_t buffer[261] = {};
    GetPrivateProfileStringW(section, key, L"", buffer, 261, support_ini_path().c_str());
    return buffer;
}

bool write_support_string(const wchar_t* key, const std::wstring& value) {
    if (has_control_character(value)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    const support_ini_turn turn;
    if (!turn.held()) {
        SetLastError(turn.error());
        return false;
    }
    if (const DWORD error = make_support_ini_unicode(support_ini_path()); error != 0) {
        SetLastError(error);
        return false;
    }
    return WritePrivateProfileStringW(section, key, value.c_str(), support_ini_path().c_str()) != FALSE;
}

} // namespace zel::app
