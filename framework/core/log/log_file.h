// log_file.h: the log file a logger appends to, with its size limit and rotation.
//
// Holds the open file (a shared handle), its full path and its size limit under one lock.
// Writers take a copy of the handle under the lock and write outside it, so a rotation or a
// newly opened file never closes a handle still in use; the old file is closed when its last
// copy goes. Before each write the file is measured: at or above the limit it is rotated and
// the path opened again (log_file_handle.h), so a file may exceed its limit by one line.
//
//   zel::log::detail::log_file file;
//   file.replace(zel::log::detail::open_log_file_handle(path), path, 0x400000);
//   file.write(record, /*flush=*/false);
#pragma once
#include "framework/core/lifetime/critical_section.h"
#include "framework/core/handles/handle.h"
#include "framework/core/log/log_record.h"

#include <cstdint>
#include <string>

namespace zel::log::detail {

inline constexpr int64_t default_size_limit = 0x400000;

class log_file {
public:
    // Makes handle the open file from now on.
    void replace(win::shared_handle handle, std::wstring path, int64_t size_limit);

    // A copy of the open file's handle (empty when none is open).
    win::shared_handle current() const;

    // Rotates when the file has reached its limit, then appends the record's line (CR LF line
    // ends) with one WriteFile, and flushes when asked. Throws zel::exceptions::error.
    void write(const record& r, bool flush);

    // Rotates and reopens when the file that measured full is still the open one; a writer
    // that measured before another writer rotated finds a new handle and leaves it alone.
    void rotate_if_still_current(const win::shared_handle& measured);

private:
    void rotate_if_full();

    mutable threading::critical_section lock_;
    win::shared_handle handle_;
    std::wstring path_;
    int64_t size_limit_ = default_size_limit;
};

} // namespace zel::log::detail
