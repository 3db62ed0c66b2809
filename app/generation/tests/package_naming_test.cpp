// Package folder, file id, number and file name.
#include "app/generation/package_naming.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

TEST(PackageNaming, FolderPerBrand) {
    EXPECT_STREQ(zel::app::package_folder_name(1), L"VelmoraSupport");
    EXPECT_STREQ(zel::app::package_folder_name(2), L"OstrelSupport");
    EXPECT_STREQ(zel::app::package_folder_name(3), L"OstrelSupport");
}

TEST(PackageNaming, FileIdFromDraws) {
    int draws[] = {0, 35, 36, 10, 32767};
    int next = 0;
    EXPECT_EQ(zel::app::make_file_id([&] { return draws[next++]; }), L"0Z0A7");
    EXPECT_EQ(next, 5);
}

TEST(PackageNaming, FileName) {
    SYSTEMTIME utc{};
    utc.wYear = 2024;
    utc.wMonth = 3;
    utc.wDay = 3;
    utc.wHour = 9;
    utc.wMinute = 5;
    EXPECT_EQ(zel::app::package_file_path(L"C:\\Users\\me\\AppData\\Local\\VelmoraSupport", utc, L"AB12Z", 4000000000u),
              L"C:\\Users\\me\\AppData\\Local\\VelmoraSupport\\20240303_0905_AB12Z_4000000000.zip");
}

// The CRC-32 of "{GUID}" as 39 UTF-16LE characters with zero padding, computed independently
// (bit by bit, polynomial 0xEDB88320).
uint32_t reference_number(const std::wstring& guid) {
    uint8_t bytes[78] = {};
    const std::wstring text = L"{" + guid.substr(0, 36) + L"}";
    for (std::size_t i = 0; i < text.size(); ++i) {
        bytes[2 * i] = static_cast<uint8_t>(text[i]);
    }
    uint32_t crc = 0xFFFFFFFF;
    for (uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ ((crc & 1) ? 0xEDB88320u : 0u);
        }
    }
    return ~crc;
}

TEST(PackageNaming, NumberFromInstallGuid) {
    const std::wstring guid = L"6f1c2a4e-93d1-4b7e-a0c5-2e8f4d1b9a37";
    EXPECT_EQ(zel::app::package_number_from_guid(guid), reference_number(guid));
    // A longer text is cut to the GUID's 36 characters.
    EXPECT_EQ(zel::app::package_number_from_guid(guid + L"-extra"), reference_number(guid));
    EXPECT_NE(zel::app::package_number_from_guid(guid), zel::app::package_number_from_guid(L""));
}

} // namespace
