// zip_output.cpp: appending and rewriting archive records (see zip_output.h).
#include "app/zip/zip_output.h"

#include <windows.h>

namespace zel::zip {

bool zip_output::open(std::unique_ptr<archive_file> file) {
    file_ = std::move(file);
    size_ = 0;
    at_end_ = true;
    return file_ != nullptr;
}

bool zip_output::append(const void* data, uint32_t count) {
    if (!at_end_) {
        return false;
    }
    uint32_t written = 0;
    const bool ok = write(data, count, written);
    // Counts the bytes of a failed write too: if 10 of 30 reach the file, size_ grows by 10 and
    // still matches the file's position.
    size_ += written;
    return ok;
}

zip_output::rewrite_result zip_output::rewrite(uint64_t offset, const void* data, uint32_t count) {
    if (!at_end_ || !file_->seek(offset)) {
        return rewrite_result::seek_failed;
    }
    uint32_t written = 0;
    const bool ok = write(data, count, written);
    // Runs after a failed write as well, because the next append writes wherever the file stands;
    // size_ is the end to return to.
    if (!file_->seek(size_)) {
        at_end_ = false;
        return rewrite_result::seek_failed;
    }
    return ok ? rewrite_result::done : rewrite_result::write_failed;
}

bool zip_output::write(const void* data, uint32_t count, uint32_t& written) {
    if (file_->write(data, count, written)) {
        return true;
    }
    const DWORD error = GetLastError();
    // 0 in write_error_ means that nothing failed, so a failure that left no system code is kept
    // as ERROR_WRITE_FAULT.
    write_error_ = error != ERROR_SUCCESS ? error : ERROR_WRITE_FAULT;
    return false;
}

} // namespace zel::zip
