// A profile write to a path the profile functions cannot take is refused, and nothing is written
// anywhere else (Wine would put the key in a garbage-named file of the current folder).
#include "framework/core/tests/log_test_support.h"

#include "framework/core/files/profile_files.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <windows.h>

namespace zel {
namespace {

using test_support::temp_folder;

class current_folder {
public:
    explicit current_folder(const std::wstring& path) {
        GetCurrentDirectoryW(MAX_PATH, before_);
        SetCurrentDirectoryW(path.c_str());
    }
    ~current_folder() { SetCurrentDirectoryW(before_); }
    current_folder(const current_folder&) = delete;
    current_folder& operator=(const current_folder&) = delete;

private:
    wchar_t before_[MAX_PATH] = {};
};

TEST(ProfileFiles, AKeyIsWrittenWhereThePathSays) {
    const temp_folder folder;
    const std::wstring ini = folder.file(L"Support.ini");
    ASSERT_TRUE(write_profile_string(L"Common", L"LatestPackage", L"C:\\p.zip", ini));
    wchar_t read[64] = {};
    GetPrivateProfileStringW(L"Common", L"LatestPackage", L"", read, 64, ini.c_str());
    EXPECT_STREQ(read, L"C:\\p.zip");
}

TEST(ProfileFiles, APathTooLongForTheProfileFunctionsIsRefusedAndNothingIsWritten) {
    const temp_folder root;
    const std::wstring current = root.file(L"current");
    ASSERT_TRUE(CreateDirectoryW(current.c_str(), nullptr));
    const current_folder in_it(current);
    // A folder the shell still returns (below MAX_PATH), and its ini file past it; then the edge.
    for (const size_t folder_length : {MAX_PATH - 12, MAX_PATH - 11, MAX_PATH - 2}) {
        const std::wstring folder =
            root.path() + L"\\" + std::wstring(folder_length - root.path().size() - 1, L'L');
        ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
        const std::wstring ini = folder + L"\\Support.ini";
        SetLastError(0);
        EXPECT_FALSE(write_profile_string(L"Common", L"LatestPackage", L"C:\\p.zip", ini)) << ini.size();
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
        EXPECT_EQ(GetFileAttributesW(ini.c_str()), INVALID_FILE_ATTRIBUTES);
    }
    std::vector<std::wstring> left;
    for (const auto& entry : std::filesystem::directory_iterator(current)) {
        left.push_back(entry.path().filename().wstring());
    }
    EXPECT_TRUE(left.empty()) << "the current folder holds " << left.size() << " new files";
}

} // namespace
} // namespace zel
