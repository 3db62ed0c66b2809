// changing_file.cpp: changes to a file as another program makes them (see changing_file.h).
#include "app/zip/tests/changing_file.h"

#include "framework/core/handles/handle.h"

#include <cstdint>

#include <windows.h>

namespace zel::zip::test_support {
namespace {

// Windows checks sharing both ways: an open fails if it does not also admit the access that other
// handles already hold. Admitting all three lets these changes go through beside a reader or a
// writer.
constexpr DWORD shared_as_logs = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool stamp(HANDLE file, int time) {
    constexpr uint64_t day = 24ull * 60 * 60 * 10'000'000;
    // FILETIME counts steps of 100 ns, so a day is 864,000,000,000 of them and `time` 1 lies that
    // far after `time` 0.
    const uint64_t when = 0x01D5000000000000ull + static_cast<uint64_t>(time) * day;
    const FILETIME written{static_cast<DWORD>(when), static_cast<DWORD>(when >> 32)};
    return SetFileTime(file, nullptr, nullptr, &written) != FALSE;
}

bool write_all(HANDLE file, const std::string& content) {
    // A short write is a failure too, even where WriteFile itself succeeds.
    DWORD written = 0;
    return WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
           written == content.size();
}

} // namespace

bool stamp_last_write(const std::wstring& path, int time) {
    const win::unique_handle file(
        CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, shared_as_logs, nullptr, OPEN_EXISTING, 0, nullptr));
    return file && stamp(file.get(), time);
}

bool rewrite_in_place(const std::wstring& path, const std::string& content, int time) {
    const win::unique_handle file(
        CreateFileW(path.c_str(), GENERIC_WRITE, shared_as_logs, nullptr, OPEN_EXISTING, 0, nullptr));
    // The new handle stands at offset 0, so SetEndOfFile there empties the file. The stamp comes
    // last because the write would otherwise move the time again.
    return file && SetEndOfFile(file.get()) && write_all(file.get(), content) && stamp(file.get(), time);
}

bool append_to(const std::wstring& path, const std::string& content) {
    const win::unique_handle file(
        CreateFileW(path.c_str(), FILE_APPEND_DATA, shared_as_logs, nullptr, OPEN_EXISTING, 0, nullptr));
    return file && write_all(file.get(), content);
}

} // namespace zel::zip::test_support
