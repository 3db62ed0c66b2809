// file_info.h: file sizes and last-write-time order.
//
//   uint64_t size = zel::files::get_file_size(L"C:\\dump.dmp");
//   if (zel::files::is_newer(a, b)) { ... }
//   zel::files::sort_by_write_time(dumps);   // newest first
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zel::files {

// Throws zel::exceptions::error "Unable to get size of file '<path>'!" with the last error.
uint64_t get_file_size(const std::wstring& path);

// The file's last write time (FILETIME as one number). Throws zel::exceptions::error "Failed to
// get file write time" with the last error.
uint64_t get_write_time(const std::wstring& path);

// True when the first file was written later than the second.
bool is_newer(const std::wstring& first, const std::wstring& second);

// Sorts newest first. Each file's time is read once before sorting, so files that change
// meanwhile cannot upset the order; a file that cannot be read throws before anything moves.
// Files with equal times keep no defined order.
void sort_by_write_time(std::vector<std::wstring>& paths);

namespace detail {

// (write time, path) pairs sorted newest first.
void sort_newest_first(std::vector<std::pair<uint64_t, std::wstring>>& timed_paths);

} // namespace detail

} // namespace zel::files
