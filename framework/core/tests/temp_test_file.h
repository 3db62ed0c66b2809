// temp_test_file.h: a file in the temporary folder owned by one test, deleted when it goes.
//
//   temp_test_file fixture(L"osenv_fixture.bin");
//   fixture.write(std::string("MZ"));
//   read_it(fixture.path());
#pragma once
#include "framework/core/handle.h"

#include <string>

#include <windows.h>

namespace zel::test_support {

// Creates or replaces the file with these bytes; false when that failed.
inline bool write_file(const std::wstring& path, const std::string& bytes) {
    const win::unique_handle file(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    return file && WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

class temp_test_file {
public:
    // The file itself is not created; a leftover of an earlier run is removed.
    explicit temp_test_file(const std::wstring& name) : path_(temp_folder() + name) { DeleteFileW(path_.c_str()); }
    ~temp_test_file() { DeleteFileW(path_.c_str()); }
    temp_test_file(const temp_test_file&) = delete;
    temp_test_file& operator=(const temp_test_file&) = delete;

    const std::wstring& path() const { return path_; }

    bool write(const std::string& bytes) const { return write_file(path_, bytes); }

    // The whole content; empty when the file cannot be read.
    std::string read() const {
        const win::unique_handle file(
            CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        std::string bytes(file ? GetFileSize(file.get(), nullptr) : 0, '\0');
        DWORD done = 0;
        if (!bytes.empty() && !ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr)) {
            return {};
        }
        bytes.resize(done);
        return bytes;
    }

    bool exists() const { return GetFileAttributesW(path_.c_str()) != INVALID_FILE_ATTRIBUTES; }

private:
    static std::wstring temp_folder() {
        wchar_t folder[MAX_PATH + 1] = {};
        GetTempPathW(MAX_PATH + 1, folder);
        return folder;
    }

    std::wstring path_;
};

} // namespace zel::test_support
