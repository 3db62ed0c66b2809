// package_files.cpp: the installed package adder.
#include "support/collection/package/package_files.h"

#include <atomic>

#include <windows.h>

namespace zel::support_fwk {

namespace {

std::atomic<package_file_adder> installed_adder{nullptr};

} // namespace

void set_package_file_adder(package_file_adder adder) noexcept {
    installed_adder.store(adder);
}

uint32_t add_file_to_package(const wchar_t* name, const wchar_t* source_path, const wchar_t* archive_folder,
                             bool copy_first) {
    const package_file_adder adder = installed_adder.load();
    return adder != nullptr ? adder(name, source_path, archive_folder, copy_first) : ERROR_NOT_READY;
}

} // namespace zel::support_fwk
