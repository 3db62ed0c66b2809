/*
 * Reads a file's bytes for the archive, either opened by path to its end or from a handle passed
 * in with a byte limit. Both ways go through begin_reading, which records the file's mark and
 * details before the first read. read then counts down the bytes still allowed, and judge compares
 * what was read with the mark. rewind starts the whole cycle again for another pass.
 */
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
    if (!file) {
        return nullptr;
    }
    // A file that grows meanwhile is read to its end.
    std::unique_ptr<file_source> source(
        new file_source(path, std::move(file), std::numeric_limits<uint64_t>::max()));
    return source->begin_reading() ? std::move(source) : nullptr;
}

std::unique_ptr<file_source> file_source::adopt(const std::wstring& path, win::unique_handle file, uint64_t size) {
    if (!file) {
        return nullptr;
    }
    std::unique_ptr<file_source> source(new file_source(path, std::move(file), size));
    return source->begin_reading() ? std::move(source) : nullptr;
}

bool file_source::begin_reading() {
    const std::optional<files::file_mark> mark = files::mark_of(file_.get());
    if (!mark || !read_information(file_.get(), info_)) {
        return false;
    }
    mark_ = *mark;
    // The largest 64-bit value stands for no limit. With a real one, mark and details describe
    // just the bytes asked for: limit 40 on a 100-byte file makes both sizes 40.
    if (limit_ != std::numeric_limits<uint64_t>::max()) {
        // The bytes asked for: their last-write time is the file's.
        mark_.size = std::min(mark_.size, limit_);
        info_.size = limit_;
    }
    left_ = limit_;
    return true;
}

bool file_source::read(uint8_t* buffer, uint32_t count, uint32_t& done) {
    DWORD read = 0;
    // With 1000 bytes left, a request for 4096 asks for 1000. Once none are left it asks for 0 and
    // succeeds with done 0, just as at the end of the file.
    if (!ReadFile(file_.get(), buffer, static_cast<DWORD>(std::min<uint64_t>(count, left_)), &read, nullptr)) {
        last_error_ = GetLastError();
        done = 0;
        return false;
    }
    left_ -= read;
    done = read;
    return true;
}

files::read_verdict file_source::judge(uint64_t read, uint32_t crc) {
    return files::judge_read(file_.get(), mark_, read, crc);
}

bool file_source::rewind() {
    const LARGE_INTEGER start{};
    // The seek alone is not enough: begin_reading also refills left_ and takes a new mark, so the
    // next pass is judged against the file as it is now.
    if (!SetFilePointerEx(file_.get(), start, nullptr, FILE_BEGIN) || !begin_reading()) {
        last_error_ = GetLastError();
        return false;
    }
    return true;
}

} // namespace zel::zip
