// zip_archive_file.h: where the bytes of an archive go. The writer sees the file only through
// this interface, so a test can put a disk that fills up or a seek that fails in its place.
//
//   std::unique_ptr<zel::zip::archive_file> file = zel::zip::create_archive_file(path);
//   if (!file) return zel::zip::result::cannot_open;
//   uint32_t written = 0;
//   file->write(header.data(), header.size(), written);   // false when written < size
#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace zel::zip {

class archive_file {
public:
    virtual ~archive_file() = default;

    // Writes at the current position and moves past what was written. written receives the
    // bytes taken, also when the call fails (a full disk takes part of a write). On failure the
    // thread's last error tells why (ERROR_DISK_FULL for a write the disk cut short).
    virtual bool write(const void* data, uint32_t count, uint32_t& written) = 0;

    // Moves the position to offset from the start; on failure the position is unchanged.
    virtual bool seek(uint64_t offset) = 0;
};

// Creates a new file: write access, shared only for deletion (its run removes an unfinished
// archive as itself), normal attributes. A file (or a link) already at
// the path is never written over: null then, as when the system refuses the file otherwise (its
// code is in the last error, ERROR_FILE_EXISTS for a path that is taken).
std::unique_ptr<archive_file> create_archive_file(const std::wstring& path);

// What create_zip makes its archive files with: create_archive_file, unless a test has put a disk
// of its own in its place (a package whose addition meets a full disk while its end still fits).
using archive_file_maker = std::unique_ptr<archive_file> (*)(const std::wstring& path);

// Installs the maker; null puts create_archive_file back. Callable from any thread.
void set_archive_file_maker(archive_file_maker maker) noexcept;

// The installed maker's file.
std::unique_ptr<archive_file> make_archive_file(const std::wstring& path);

} // namespace zel::zip
