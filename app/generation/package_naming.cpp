#include "app/generation/package_naming.h"

#include "app/zip/crc32_update.h"

#include <array>
#include <cwchar>

namespace zel::app {

namespace {

constexpr int max_name_attempts = 16;

} // namespace

const wchar_t* package_folder_name(int32_t brand) {
    return brand == 1 ? L"VelmoraSupport" : L"OstrelSupport";
}

std::wstring make_file_id(const std::function<int()>& draw) {
    static constexpr wchar_t alphabet[] = L"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::wstring id;
    for (int i = 0; i < 5; ++i) {
        id += alphabet[static_cast<unsigned>(draw()) % 36];
    }
    return id;
}

uint32_t package_number_from_guid(const std::wstring& install_guid) {
    std::array<uint8_t, 78> bytes{};
    const std::wstring text = L"{" + install_guid.substr(0, 36) + L"}";
    for (std::size_t i = 0; i < text.size(); ++i) {
        bytes[2 * i] = static_cast<uint8_t>(text[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
    }
    return zip::crc32_update(0, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

std::wstring package_file_path(const std::wstring& folder, const SYSTEMTIME& utc, const std::wstring& file_id,
                               uint32_t number) {
    // Only the name is formatted in a buffer, one of a fixed length; a folder of any length
    // goes before it whole.
    wchar_t name[64] = {};
    _snwprintf(name, 63, L"%d%02d%02d_%02d%02d_%ls_%u.zip", utc.wYear, utc.wMonth, utc.wDay, utc.wHour, utc.wMinute,
               file_id.c_str(), number);
    return folder + L"\\" + name;
}

package_name choose_package_name(const std::wstring& folder, const SYSTEMTIME& utc, uint32_t number,
                                 const std::function<int()>& draw) {
    package_name name;
    for (int attempt = 0; attempt < max_name_attempts; ++attempt) {
        name.file_id = make_file_id(draw);
        name.path = package_file_path(folder, utc, name.file_id, number);
        if (GetFileAttributesW(name.path.c_str()) != INVALID_FILE_ATTRIBUTES) {
            continue;  // taken: never written over
        }
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) {
            return name;
        }
        // No file of any name can be made there (a path too long, a part the file system
        // cannot name, a folder that is gone): drawing again would not help.
        name.error = ERROR_FILENAME_EXCED_RANGE;
        name.system_error = error;
        return name;
    }
    name.error = ERROR_FILE_EXISTS;
    return name;
}

} // namespace zel::app
