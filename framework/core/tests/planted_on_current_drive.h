// planted_on_current_drive.h: files planted at the root of the current drive, where a path whose
// folder came out empty ("\setup\a.def") leads, for the tests that nothing is read there.
//
// The current folder moves to the given one (and with it the current drive) while the object
// lives; the planted files, and the folders made for them, go when it ends, and the current
// folder is restored.
//
//   const zel::test_support::planted_on_current_drive planted(folder, {L"\\setup\\a.def"});
//   ASSERT_TRUE(planted.ready(1));
#pragma once
#include "framework/core/tests/temp_test_file.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <windows.h>

namespace zel::test_support {

class planted_on_current_drive {
public:
    // files: paths below the drive's root, each beginning with '\'.
    planted_on_current_drive(const std::wstring& current_folder, const std::vector<std::wstring>& files) {
        GetCurrentDirectoryW(MAX_PATH, previous_);
        current_set_ = SetCurrentDirectoryW(current_folder.c_str());
        const std::wstring drive = current_folder.substr(0, 2);
        for (const std::wstring& file : files) {
            const std::filesystem::path path(drive + file);
            for (std::filesystem::path folder = path.parent_path(); !file_exists(folder.wstring());
                 folder = folder.parent_path()) {
                folders_.push_back(folder.wstring());
            }
            std::filesystem::create_directories(path.parent_path());
            if (write_file(path.wstring(), "planted")) {
                files_.push_back(path.wstring());
            }
        }
    }
    ~planted_on_current_drive() {
        for (const std::wstring& file : files_) {
            DeleteFileW(file.c_str());
        }
        std::sort(folders_.begin(), folders_.end(), [](const std::wstring& a, const std::wstring& b) {
            return a.size() > b.size(); // the deeper first
        });
        for (const std::wstring& folder : folders_) {
            RemoveDirectoryW(folder.c_str());
        }
        SetCurrentDirectoryW(previous_);
    }
    planted_on_current_drive(const planted_on_current_drive&) = delete;
    planted_on_current_drive& operator=(const planted_on_current_drive&) = delete;

    // Whether the current folder moved and all `count` files were planted.
    bool ready(size_t count) const { return current_set_ && files_.size() == count; }

private:
    wchar_t previous_[MAX_PATH] = {};
    bool current_set_ = false;
    std::vector<std::wstring> files_;
    std::vector<std::wstring> folders_;
};

} // namespace zel::test_support
