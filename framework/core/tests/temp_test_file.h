// temp_test_file.h: a file in the temporary folder owned by one test, deleted when it goes,
// and the whole-file reads and writes the tests use.
//
//   temp_test_file fixture(L"osenv_fixture.bin");
//   fixture.write(std::string("MZ"));
//   read_it(fixture.path());
//   std::string bytes = read_shared(log_path);   // also while a logger holds the file open
#pragma once
#include "framework/core/handles/handle.h"

#include <algorithm>
#include <cstdint>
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

// The whole file, opened with full sharing (so also while another handle writes it); empty when
// it cannot be read.
inline std::string read_shared(const std::wstring& path) {
    const win::unique_handle file(CreateFileW(path.c_str(), GENERIC_READ,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                              OPEN_EXISTING, 0, nullptr));
    if (!file) {
        return {};
    }
    std::string bytes(GetFileSize(file.get(), nullptr), '\0');
    DWORD done = 0;
    if (!bytes.empty() && !ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr)) {
        return {};
    }
    bytes.resize(done);
    return bytes;
}

// Creates or replaces the file with `size` bytes that begin with `head`, the rest left sparse (a
// damaged file of hundreds of MB costs no disk); false when that failed.
inline bool write_sparse_file(const std::wstring& path, const std::string& head, LONGLONG size) {
    const win::unique_handle file(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    LARGE_INTEGER end{};
    end.QuadPart = size;
    return file && WriteFile(file.get(), head.data(), static_cast<DWORD>(head.size()), &written, nullptr) &&
           written == head.size() && SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN) &&
           SetEndOfFile(file.get());
}

inline bool file_exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The folder of the small disk that scripts/small-disk mounts for a full-disk test, as Wine
// shows it (Z: is the Unix root); empty when the test runs without one.
inline std::wstring small_disk_folder() {
    wchar_t unix_path[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableW(L"CASELOOM_SMALL_DISK", unix_path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return {};
    }
    std::wstring folder = L"Z:" + std::wstring(unix_path, length);
    for (wchar_t& c : folder) {
        if (c == L'/') {
            c = L'\\';
        }
    }
    return folder;
}

// Writes zeros into a new file at path until the disk refuses more, then gives back left_free
// bytes of it; false when the disk never refused or the file could not be cut.
inline bool fill_disk(const std::wstring& path, uint64_t left_free = 0) {
    const win::unique_handle file(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    static const char zeros[4096] = {};
    DWORD written = sizeof zeros;
    for (int i = 0; file && i < 100000 && written == sizeof zeros; ++i) {
        if (!WriteFile(file.get(), zeros, sizeof zeros, &written, nullptr)) {
            written = 0;
        }
    }
    LARGE_INTEGER size{};
    if (!file || written == sizeof zeros || !GetFileSizeEx(file.get(), &size)) {
        return false;
    }
    size.QuadPart -= static_cast<LONGLONG>(std::min<uint64_t>(left_free, size.QuadPart));
    return left_free == 0 || (SetFilePointerEx(file.get(), size, nullptr, FILE_BEGIN) && SetEndOfFile(file.get()));
}

// The temporary folder, with its trailing backslash.
inline std::wstring temp_path() {
    wchar_t folder[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, folder);
    return folder;
}

class temp_test_file {
public:
    // The file itself is not created; a leftover of an earlier run is removed.
    explicit temp_test_file(const std::wstring& name) : path_(temp_path() + name) { DeleteFileW(path_.c_str()); }
    ~temp_test_file() { DeleteFileW(path_.c_str()); }
    temp_test_file(const temp_test_file&) = delete;
    temp_test_file& operator=(const temp_test_file&) = delete;

    const std::wstring& path() const { return path_; }

    bool write(const std::string& bytes) const { return write_file(path_, bytes); }

    // The whole content; empty when the file cannot be read.
    std::string read() const { return read_shared(path_); }

    bool exists() const { return file_exists(path_); }

private:
    std::wstring path_;
};

} // namespace zel::test_support
