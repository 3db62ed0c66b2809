#include "app/generation/package_naming.h"

#include "app/zip/crc32_update.h"

#include <array>
#include <cwchar>

namespace zel::app {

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
    wchar_t name[MAX_PATH] = {};
    swprintf(name, MAX_PATH, L"%ls\\%d%02d%02d_%02d%02d_%ls_%u.zip", folder.c_str(), utc.wYear, utc.wMonth, utc.wDay,
             utc.wHour, utc.wMinute, file_id.c_str(), number);
    return name;
}

} // namespace zel::app
