#include "app/main/support_ini.h"

#include "framework/core/files/shell_folders.h"

#include <exception>
#include <shlobj.h>
#include <windows.h>

namespace zel::app {

namespace {

constexpr const wchar_t* section = L"Common";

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

int read_support_int(const wchar_t* key, int default_value) {
    return static_cast<int>(GetPrivateProfileIntW(section, key, default_value, support_ini_path().c_str()));
}

std::wstring read_support_string(const wchar_t* key) {
    wchar_t buffer[261] = {};
    GetPrivateProfileStringW(section, key, L"", buffer, 261, support_ini_path().c_str());
    return buffer;
}

bool write_support_string(const wchar_t* key, const std::wstring& value) {
    return WritePrivateProfileStringW(section, key, value.c_str(), support_ini_path().c_str()) != FALSE;
}

} // namespace zel::app
