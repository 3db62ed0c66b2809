#include "app/zip/zip_source.h"

#include <algorithm>
#include <limits>

namespace zel::zip {

namespace {

bool read_information(HANDLE file, source_info& info) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(file, &information)) {
        return false;
    }
    info.attributes = information.dwFileAttributes;
    info.size = uint64_t{information.nFileSizeHigh} << 32 | information.nFileSizeLow;
    info.created = information.ftCreationTime;
    info.accessed = information.ftLastAccessTime;
    info.modified = information.ftLastWriteTime;
    return true;
}

} // namespace

std::unique_ptr<file_source> file_source::open(const std::wstring& path) {
    win::unique_handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    source_info info;
    if (!file || !read_information(file.get(), info)) {
        return nullptr;
    }
    // A file that grows or shrinks meanwhile is read to its end.
    return std::unique_ptr<file_source>(
        new file_source(path, std::move(file), info, std::numeric_limits<uint64_t>::max()));
}

std::unique_ptr<file_source> file_source::adopt(const std::wstring& path, win::unique_handle file, uint64_t size) {
    source_info info;
    if (!file || !read_information(file.get(), info)) {
        return nullptr;
    }
    info.size = size;
    return std::unique_ptr<file_source>(new file_source(path, std::move(file), info, size));
}

bool file_source::read(uint8_t* buffer, uint32_t count, uint32_t& done) {
    DWORD read = 0;
    if (!ReadFile(file_.get(), buffer, static_cast<DWORD>(std::min<uint64_t>(count, left_)), &read, nullptr)) {
        last_error_ = GetLastError();
        done = 0;
        return false;
    }
    left_ -= read;
    done = read;
    return true;
}

} // namespace zel::zip
