#include "app/zip/zip_output.h"

namespace zel::zip {

bool zip_output::create(const std::wstring& path) {
    file_ = win::unique_handle(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    size_ = 0;
    return static_cast<bool>(file_);
}

bool zip_output::write(const void* data, uint32_t count, uint32_t& written) {
    DWORD done = 0;
    const bool ok = WriteFile(file_.get(), data, count, &done, nullptr) != FALSE;
    written = done;
    return ok && done == count;
}

bool zip_output::append(const void* data, uint32_t count) {
    uint32_t written = 0;
    const bool ok = write(data, count, written);
    size_ += written;
    return ok;
}

bool zip_output::seek(uint64_t offset) {
    LARGE_INTEGER position;
    position.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(file_.get(), position, nullptr, FILE_BEGIN) != FALSE;
}

zip_output::rewrite_result zip_output::rewrite(uint64_t offset, const void* data, uint32_t count) {
    if (!seek(offset)) {
        return rewrite_result::seek_failed;
    }
    uint32_t written = 0;
    const bool ok = write(data, count, written);
    if (!seek(size_)) {
        return rewrite_result::seek_failed;
    }
    return ok ? rewrite_result::done : rewrite_result::write_failed;
}

} // namespace zel::zip
