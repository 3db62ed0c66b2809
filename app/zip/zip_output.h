// zip_output.h: the archive being written. Records are appended at the end; the archive's size
// is counted here from what the file reports written, never asked of the file, so entry
// offsets stay right even after a failed write. A local header is rewritten in place by
// seeking back and forth.
//
// When the seek back to the end fails, the file's position is somewhere inside the archive:
// from then on nothing more is written, so no later record (the central directory above all)
// can land on top of the entries already there.
//
//   zip_output out;
//   out.open(create_archive_file(L"C:\\out\\package.zip"));
//   const uint64_t offset = out.size();
//   out.append(header.data(), header.size());
//   out.rewrite(offset, final_header.data(), final_header.size());
#pragma once
#include "app/zip/zip_archive_file.h"

#include <cstdint>
#include <memory>

namespace zel::zip {

class zip_output {
public:
    // Takes over the file (empty, at position 0); false for a null file.
    bool open(std::unique_ptr<archive_file> file);

    // Appends all bytes; false when fewer were written (those few still count) or when the
    // position at the end is lost.
    bool append(const void* data, uint32_t count);

    enum class rewrite_result { done, seek_failed, write_failed };
    // Writes bytes over earlier ones at offset and returns to the end. seek_failed when
    // either seek fails; a failed return to the end loses the position for good.
    rewrite_result rewrite(uint64_t offset, const void* data, uint32_t count);

    // Bytes appended so far: the archive's size.
    uint64_t size() const { return size_; }

    // The system's code of the latest write that failed (ERROR_DISK_FULL for a full disk); 0
    // while none has.
    uint32_t write_error() const { return write_error_; }

    void close() { file_.reset(); }

private:
    std::unique_ptr<archive_file> file_;
    uint64_t size_ = 0;
    bool at_end_ = true; // false once a seek back to the end failed
    uint32_t write_error_ = 0;

    bool write(const void* data, uint32_t count, uint32_t& written);
};

} // namespace zel::zip
