// package_files.cpp: the installed package adder.
#include "support/collection/package/package_files.h"

#include "framework/core/exceptions/exceptions.h"

#include <atomic>
#include <mutex>

#include <windows.h>

namespace zel::support_fwk {

namespace {

// Passes packing and unpacking calls on to functions installed at run time, so this layer needs no
// link to the one that owns the archive. Single files go to the file adder; batches prefer the
// batch adder and fall back to the file adder. Each pointer is atomic, and the temporary folder's
// text has a mutex because a string cannot be swapped atomically.
std::atomic<package_file_adder> installed_adder{nullptr};
std::atomic<package_batch_adder> installed_batch_adder{nullptr};
std::atomic<tool_unpacker> installed_unpacker{nullptr};

std::mutex temp_folder_lock;
std::wstring temp_folder;

} // namespace

void set_package_file_adder(package_file_adder adder) noexcept {
    // Installing a file adder drops the batch adder, so batches cannot bypass the new one; a batch
    // adder must therefore be installed after it.
    installed_batch_adder.store(nullptr);
    installed_adder.store(adder);
}

void set_package_batch_adder(package_batch_adder adder) noexcept {
    installed_batch_adder.store(adder);
}

uint32_t add_file_to_package(const wchar_t* name, const wchar_t* source_path, const wchar_t* archive_folder,
                             bool copy_first, const std::wstring& source_folder) {
    // Loaded once, so the null test and the call see the same pointer even if another thread
    // removes the adder in between.
    const package_file_adder adder = installed_adder.load();
    return adder != nullptr ? adder(name, source_path, archive_folder, copy_first, source_folder.c_str())
                            : ERROR_NOT_READY;
}

uint32_t detail::add_tool_file_to_package(const wchar_t* name, const wchar_t* source_path,
                                          const wchar_t* archive_folder, bool copy_first) {
    const package_file_adder adder = installed_adder.load();
    // The null source folder marks the file as the package's own work.
    return adder != nullptr ? adder(name, source_path, archive_folder, copy_first, nullptr) : ERROR_NOT_READY;
}

std::vector<uint32_t> add_files_to_package(const std::vector<package_file_request>& files) {
    if (const package_batch_adder batch_adder = installed_batch_adder.load(); batch_adder != nullptr) {
        return batch_adder(files);
    }
    std::vector<uint32_t> results;
    results.reserve(files.size());
    for (const package_file_request& file : files) {
        // A failure does not end the loop: results[i] belongs to files[i].
        results.push_back(add_file_to_package(file.name.c_str(), file.source_path.c_str(),
                                              file.archive_folder.c_str(), file.copy_first, file.source_folder));
    }
    return results;
}

void set_package_temp_folder(const std::wstring& folder) {
    const std::lock_guard guard(temp_folder_lock);
    temp_folder = folder;
}

std::wstring package_temp_folder() {
    // The copy to return is made while the lock is still held.
    const std::lock_guard guard(temp_folder_lock);
    return temp_folder;
}

void set_tool_unpacker(tool_unpacker unpacker) noexcept {
    installed_unpacker.store(unpacker);
}

std::vector<uint8_t> unpack_tool(const void* packed, size_t size) {
    const tool_unpacker unpacker = installed_unpacker.load();
    if (unpacker == nullptr) {
        // The return value has no room for an error code, so a missing unpacker is thrown.
        throw exceptions::error(ERROR_CALL_NOT_IMPLEMENTED, "No unpacker for the program's tools is installed");
    }
    return unpacker(packed, size);
}

} // namespace zel::support_fwk
