#include "app/zip/zip_source.h"

namespace zel::zip {

std::unique_ptr<file_source> file_source::open(const std::wstring& path) {
    win::unique_handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    BY_HANDLE_FILE_INFORMATION information{};
    if (!file || !GetFileInformationByHandle(file.get(), &information)) {
        return nullptr;
    }
    source_info info;
    info.attributes = information.dwFileAttributes;
    info.size = uint64_t{information.nFileSizeHigh} << 32 | information.nFileSizeLow;
    info.created = information.ftCreationTime;
    info.accessed = information.ftLastAccessTime;
    info.modified = information.ftLastWriteTime;
    return std::unique_ptr<file_source>(new file_source(path, std::move(file), info));
}

bool file_source::read(uint8_t* buffer, uint32_t count, uint32_t& done) {
    DWORD read = 0;
    if (!ReadFile(file_.get(), buffer, count, &read, nullptr)) {
        last_error_ = GetLastError();
        done = 0;
        return false;
    }
    done = read;
    return true;
}

} // namespace zel::zip
