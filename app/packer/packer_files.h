// packer_files.h: the file ends of the packers: opening, creating and writing whole buffers.
#pragma once
#include "framework/core/handles/handle.h"

#include <cstddef>
#include <string>

#include <windows.h>

namespace zel::packers::detail {

// Read access, shared for reading and deletion, sequential. Throws zel::exceptions::error
// "Unable to open file '<path>'!" with the last error.
win::unique_handle open_packer_input(const std::wstring& path);

// Write access, shared for reading and deletion, always created anew. Throws
// "Unable to create file '<path>'!" with the last error.
win::unique_handle create_packer_output(const std::wstring& path);

bool is_valid_handle(HANDLE handle) noexcept;

// Writes every byte; false (with the last error set) when the file takes fewer.
bool write_all(HANDLE file, const void* bytes, size_t count) noexcept;

// Runs work on a new output file and deletes the file again when work throws.
template <class Work>
void with_new_output(const std::wstring& path, Work&& work);

void delete_output(win::unique_handle& file, const std::wstring& path) noexcept;

template <class Work>
void with_new_output(const std::wstring& path, Work&& work) {
    win::unique_handle file = create_packer_output(path);
    try {
        work(file.get());
    } catch (...) {
        delete_output(file, path);
        throw;
    }
}

} // namespace zel::packers::detail
