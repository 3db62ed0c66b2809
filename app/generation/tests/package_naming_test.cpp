// Package folder, file id, number, file name and the choice of a free name.
#include "app/generation/package_naming.h"

#include "framework/core/files/directories.h"
#include "framework/core/tests/log_test_support.h"
#include "framework/core/tests/temp_test_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

namespace {

SYSTEMTIME march_third_0905() {
    SYSTEMTIME utc{};
    utc.wYear = 2024;
    utc.wMonth = 3;
    utc.wDay = 3;
    utc.wHour = 9;
    utc.wMinute = 5;
    return utc;
}

// A folder for paths longer than the runtime's own removal reaches: removed through the system
// before it is made (a run of the same process id may have left it) and when it goes.
class long_paths_folder {
public:
    explicit long_paths_folder(std::wstring path) : path_(std::move(path)) {
        zel::files::remove_directory_tree(path_);
        CreateDirectoryW(path_.c_str(), nullptr);
    }
    ~long_paths_folder() { zel::files::remove_directory_tree(path_); }
    long_paths_folder(const long_paths_folder&) = delete;
    long_paths_folder& operator=(const long_paths_folder&) = delete;

    const std::wstring& path() const { return path_; }

private:
    std::wstring path_;
};

// A folder below base whose path is `length` characters long, made in parts the file system takes.
std::wstring make_folder_of_length(const std::wstring& base, std::size_t length) {
    std::wstring folder = base;
    while (folder.size() < length) {
        const std::size_t left = length - folder.size();
        // One separator and at least one character for this part and, when more follow, for the next.
        const std::size_t part = left <= 201 ? left - 1 : std::min<std::size_t>(200, left - 3);
        folder += L"\\" + std::wstring(part, L'f');
        CreateDirectoryW(folder.c_str(), nullptr);
    }
    return folder;
}

// The names a draw of 0, 1, 2, ... gives, in the order choose_package_name tries them.
std::vector<std::wstring> names_drawn(const std::wstring& folder, int count) {
    int next = 0;
    std::vector<std::wstring> names;
    for (int i = 0; i < count; ++i) {
        names.push_back(zel::app::package_file_path(folder, march_third_0905(),
                                                    zel::app::make_file_id([&] { return next++; }), 7));
    }
    return names;
}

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
    EXPECT_EQ(zel::app::package_file_path(L"C:\\Users\\me\\AppData\\Local\\VelmoraSupport", march_third_0905(), L"AB12Z",
                                          4000000000u),
              L"C:\\Users\\me\\AppData\\Local\\VelmoraSupport\\20240303_0905_AB12Z_4000000000.zip");
}

// Every length of the local application-data folder the shell returns (up to 259 characters),
// with the brand's folder after it or without it: the path is whole.
TEST(PackageNaming, TheWholePathAtEveryFolderLength) {
    const std::wstring name = L"20240303_0905_AB12Z_4000000000.zip";
    std::vector<std::size_t> cut;
    for (const std::wstring brand_folder : {L"", L"\\VelmoraSupport"}) {
        for (std::size_t length = 3; length <= 259; ++length) {
            const std::wstring folder = L"C:\\" + std::wstring(length - 3, L'a') + brand_folder;
            if (zel::app::package_file_path(folder, march_third_0905(), L"AB12Z", 4000000000u) !=
                folder + L"\\" + name) {
                cut.push_back(folder.size());
            }
        }
    }
    EXPECT_EQ(cut, std::vector<std::size_t>{}) << "the folder lengths whose package path was not whole";
}

// The names tried: the first free one is taken, a taken one never; with all taken, or a folder
// the file system cannot name, there is no name.
TEST(PackageNaming, AFreeNameOrNone) {
    const zel::test_support::temp_folder temp;
    const long_paths_folder root(temp.file(L"long"));
    const std::wstring local = make_folder_of_length(root.path(), 250);
    const std::wstring long_folder = local + L"\\VelmoraSupport";
    ASSERT_TRUE(CreateDirectoryW(long_folder.c_str(), nullptr)) << GetLastError();
    // What a name cut at 259 characters would have been: a user's file beside the brand's folder.
    ASSERT_TRUE(zel::test_support::write_file(local + L"\\VelmoraS", "the user's"));
    const struct {
        const char* name;
        std::wstring folder;
        int taken;                 // names drawn first that exist already
        uint32_t error;
        DWORD system_error;
    } rows[] = {
        {"a free folder", root.path(), 0, 0, 0},
        {"the first names taken", root.path(), 5, 0, 0},
        {"all but the last taken", root.path(), 15, 0, 0},
        {"every name taken", root.path(), 16, ERROR_FILE_EXISTS, 0},
        {"a long folder with a user's file where a cut name would lie", long_folder, 1, 0, 0},
        {"a folder part too long for the file system", root.path() + L"\\" + std::wstring(300, L'x'), 0,
         ERROR_FILENAME_EXCED_RANGE, ERROR_PATH_NOT_FOUND},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<std::wstring> names = names_drawn(row.folder, 16);
        for (int i = 0; i < row.taken; ++i) {
            ASSERT_TRUE(zel::test_support::write_file(names[i], "taken"));
        }
        int next = 0;
        const zel::app::package_name chosen =
            zel::app::choose_package_name(row.folder, march_third_0905(), 7, [&] { return next++; });
        EXPECT_EQ(chosen.error, row.error);
        EXPECT_EQ(chosen.system_error, row.system_error);
        if (row.error == 0) {
            EXPECT_EQ(chosen.path, names[row.taken]);
            EXPECT_TRUE(chosen.path.ends_with(L"_" + chosen.file_id + L"_7.zip")) << chosen.path;
            EXPECT_FALSE(zel::test_support::file_exists(chosen.path));
        }
        for (int i = 0; i < row.taken; ++i) {
            EXPECT_EQ(zel::test_support::read_shared(names[i]), "taken");
            DeleteFileW(names[i].c_str());
        }
    }
    EXPECT_EQ(zel::test_support::read_shared(local + L"\\VelmoraS"), "the user's");
}

// The band where a package path crosses MAX_PATH: local application-data folders of 200 to 259
// characters, the brand's folder after each, and the first name taken.
TEST(PackageNaming, AFreeWholeNameAcrossTheLongFolders) {
    const zel::test_support::temp_folder temp;
    const long_paths_folder root(temp.file(L"long"));
    std::vector<std::size_t> wrong;
    for (std::size_t length = std::max<std::size_t>(200, root.path().size() + 2); length <= 259; ++length) {
        const std::wstring base = root.path() + L"\\" + std::to_wstring(length);
        CreateDirectoryW(base.c_str(), nullptr);
        const std::wstring folder = make_folder_of_length(base, length) + L"\\VelmoraSupport";
        CreateDirectoryW(folder.c_str(), nullptr);
        const std::vector<std::wstring> names = names_drawn(folder, 2);
        int next = 0;
        const bool first_taken = zel::test_support::write_file(names[0], "taken");
        const zel::app::package_name chosen =
            zel::app::choose_package_name(folder, march_third_0905(), 7, [&] { return next++; });
        if (!first_taken || chosen.error != 0 || chosen.path != names[1]) {
            wrong.push_back(length);
        }
    }
    EXPECT_EQ(wrong, std::vector<std::size_t>{}) << "the folder lengths without a free whole name";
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
