// profile_files.cpp: the profile write refused for a path too long (see profile_files.h).
#include "framework/core/files/profile_files.h"

#include <windows.h>

namespace zel {

bool write_profile_string(const wchar_t* section, const wchar_t* key, const std::wstring& value,
                          const std::wstring& path) {
    if (path.size() >= MAX_PATH) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    return WritePrivateProfileStringW(section, key, value.c_str(), path.c_str()) != FALSE;
}

} // namespace zel
