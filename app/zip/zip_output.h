// zip_output.h: the archive file being written. Records are appended at the end; the archive's
// size is counted here from what the system reports written, never asked of the file, so entry
// offsets stay right even after a failed write. A local header is rewritten in place by
// seeking back and forth.
//
//   zip_output out;
//   if (!out.create(L"C:\\out\\package.zip")) return result::cannot_open;
//   const uint64_t offset = out.size();
//   out.append(header.data(), header.size());
//   out.rewrite(offset, final_header.data(), final_header.size());
#pragma once
#include "framework/core/handles/handle.h"

#include <cstdint>
#include <string>

namespace zel::zip {

class zip_output {
public:
    // Creates the file anew (an existing one is truncated): write access, no sharing.
    bool create(const std::wstring& path);

    // Appends all bytes; false when the system wrote fewer (those few still count).
    bool append(const void* data, uint32_t count);

    enum class rewrite_result { done, seek_failed, write_failed };
    // Writes bytes over earlier ones at offset and returns to the end.
    rewrite_result rewrite(uint64_t offset, const void* data, uint32_t count);

    // Bytes appended so far: the archive's size.
    uint64_t size() const { return size_; }

    void close() { file_.reset(); }

private:
    bool seek(uint64_t offset);
    bool write(const void* data, uint32_t count, uint32_t& written);

    win::unique_handle file_;
    uint64_t size_ = 0;
};

} // namespace zel::zip
