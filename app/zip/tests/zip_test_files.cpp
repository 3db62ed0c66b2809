/*
 * Gives tests their files on disk and a source in memory. A folder is created under the system's
 * temporary path by the constructor, filled through write, and emptied and removed by the
 * destructor. The read helpers open finished files again to get their bytes or their recorded
 * times. The scripted source hands out its string piece by piece, with the position and the read
 * count carried from one call to the next.
 */
#include "app/zip/tests/zip_test_files.h"

#include "framework/core/handles/handle.h"
#include "framework/core/tests/temp_test_file.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace zel::zip::test_support {

test_folder::test_folder() {
    // The counter separates folders within one process and the process id separates processes
    // running at once, so parallel tests don't share a folder.
    static std::atomic<uint32_t> counter{0};
    wchar_t temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, temp);
    folder_ = std::wstring(temp) + L"zip_tests." + std::to_wstring(GetCurrentProcessId()) + L"." +
              std::to_wstring(counter.fetch_add(1));
    CreateDirectoryW(folder_.c_str(), nullptr);
}

test_folder::~test_folder() {
    WIN32_FIND_DATAW found{};
    const HANDLE find = FindFirstFileW(path(L"*").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") {
                // In a do-while loop this jumps to the FindNextFileW condition, so the listing
                // still advances.
                continue;
            }
            // DeleteFileW refuses a read-only file, so the attributes are reset first.
            SetFileAttributesW(path(name).c_str(), FILE_ATTRIBUTE_NORMAL);
            // DeleteFileW also fails on a directory, which is then removed as an empty one.
            if (!DeleteFileW(path(name).c_str())) {
                RemoveDirectoryW(path(name).c_str());
            }
        } while (FindNextFileW(find, &found));
        // An open search handle keeps the folder in use, so it is closed before the folder is
        // removed.
        FindClose(find);
    }
    RemoveDirectoryW(folder_.c_str());
}

std::wstring test_folder::write(const std::wstring& name, const std::string& content, const FILETIME* times) const {
    const std::wstring file = path(name);
    zel::test_support::write_file(file, content);
    if (times != nullptr) {
        // The times are set after the content, since writing would change the last write time
        // again. The array order is creation, last access, last write.
        const win::unique_handle handle(CreateFileW(file.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                                                    OPEN_EXISTING, 0, nullptr));
        SetFileTime(handle.get(), &times[0], &times[1], &times[2]);
    }
    return file;
}

std::string read_whole_file(const std::wstring& path) {
    const win::unique_handle file(
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    LARGE_INTEGER size{};
    if (!file || !GetFileSizeEx(file.get(), &size)) {
        return {};
    }
    std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
    DWORD done = 0;
    // An empty file skips the read and leaves done at 0. A failed open or read gives an empty
    // string too, so callers can't tell these cases apart.
    if (!bytes.empty() && !ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr)) {
        return {};
    }
    bytes.resize(done);
    return bytes;
}

BY_HANDLE_FILE_INFORMATION file_information(const std::wstring& path) {
    const win::unique_handle file(
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    BY_HANDLE_FILE_INFORMATION information{};
    GetFileInformationByHandle(file.get(), &information);
    return information;
}

FILETIME utc_file_time(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second) {
    SYSTEMTIME s{};
    s.wYear = year;
    s.wMonth = month;
    s.wDay = day;
    s.wHour = hour;
    s.wMinute = minute;
    s.wSecond = second;
    FILETIME f{};
    SystemTimeToFileTime(&s, &f);
    return f;
}

scripted_source::scripted_source(std::string content, uint64_t reported_size, uint32_t chunk)
    : content_(std::move(content)), chunk_(chunk) {
    info_.attributes = FILE_ATTRIBUTE_ARCHIVE;
    // The reported size is independent of the content's length, so a source can claim more or less
    // than it delivers.
    info_.size = reported_size;
    info_.modified = info_.accessed = info_.created = utc_file_time(2021, 3, 4, 10, 20, 31);
}

bool scripted_source::read(uint8_t* buffer, uint32_t count, uint32_t& done) {
    done = 0;
    // The count goes up even when the read is refused; the first call passes 0.
    if (!before_read(reads_++)) {
        return false;
    }
    // With 20000 bytes of content, a chunk of 16384 and a larger buffer, successive reads give
    // 16384, 3616 and then 0. That last one still returns true: success with done at 0 marks the
    // end.
    const size_t n = std::min<size_t>({count, chunk_, content_.size() - position_});
    std::memcpy(buffer, content_.data() + position_, n);
    position_ += n;
    done = static_cast<uint32_t>(n);
    return true;
}

} // namespace zel::zip::test_support
