// log_file.cpp: the logger's log file (see log_file.h).
#include "framework/core/log/log_file.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/log/log_file_handle.h"
#include "framework/core/log/log_line_format.h"

namespace zel::log::detail {

// The three fields change under one lock, so a rotation cannot reopen the old path with the new
// handle in place.
void log_file::replace(win::shared_handle handle, std::wstring path, int64_t size_limit) {
    sync::critical_section_lock guard(lock_);
    handle_ = std::move(handle);
    path_ = std::move(path);
    size_limit_ = size_limit;
}

win::shared_handle log_file::current() const {
    sync::critical_section_lock guard(lock_);
    return handle_;
}

void log_file::rotate_if_still_current(const win::shared_handle& measured) {
    sync::critical_section_lock guard(lock_);
    // Two threads may both find the same file full. The first rotates it and replaces handle_; the
    // second then sees a different handle and leaves the new file alone.
    if (!measured || !(handle_ == measured)) {
        return;
    }
    rotate_log_file(measured.get());
    // If opening throws, the assignment does not happen and handle_ keeps its former value.
    handle_ = open_log_file_handle(path_);
}

void log_file::rotate_if_full() {
    int64_t size_limit = 0;
    win::shared_handle measured;
    {
        sync::critical_section_lock guard(lock_);
        measured = handle_;
        size_limit = size_limit_;
    }
    if (!measured) {
        return;
    }
    LARGE_INTEGER size;
    if (!GetFileSizeEx(measured.get(), &size)) {
        throw exceptions::error(static_cast<int32_t>(GetLastError()), "Unable to get file size!");
    }
    // Checked before writing, so a file can pass the limit by its last record: with a limit of
    // 1000, a file of 999 bytes still takes a 50-byte line, and the next write rotates it.
    if (size.QuadPart >= size_limit) {
        rotate_if_still_current(measured);
    }
}

void log_file::write(const record& r, bool flush) {
    rotate_if_full();
    const std::string line = file_line(format_line(r));
    // Fetched after the rotation check, so the line goes to the newly opened file.
    const win::shared_handle file = current();
    if (!file) {
        return;
    }
    DWORD written = 0;
    if (!WriteFile(file.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr)) {
        throw exceptions::error(static_cast<int32_t>(GetLastError()));
    }
    if (written != line.size()) {
        throw exceptions::error(ERROR_WRITE_FAULT, "Short write to the log file");
    }
    if (flush) {
        FlushFileBuffers(file.get());
    }
}

} // namespace zel::log::detail
