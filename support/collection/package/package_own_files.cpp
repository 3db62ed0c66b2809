// package_own_files.cpp: the package's own files and their mark (see package_own_files.h).
#include "support/collection/package/package_own_files.h"

#include "support/collection/log/support_log.h"
#include "support/collection/package/package_files.h"

#include <atomic>
#include <string>

namespace zel::support_fwk {

namespace {

// Packs the files the package's own work wrote and remembers whether one of them was lost. A
// non-zero result from the adder raises the mark and logs the file; a later success does not lower
// it, only the explicit clear does.
std::atomic<bool> own_file_missing{false};

} // namespace

uint32_t add_own_file_to_package(const wchar_t* name, const wchar_t* source_path, const wchar_t* archive_folder,
                                 bool copy_first) {
    const uint32_t result = detail::add_tool_file_to_package(name, source_path, archive_folder, copy_first);
    if (result != 0) {
        // Null parts count as empty text: folder "Reports\" and name "a.xml" are logged as
        // "Reports\a.xml", a null folder as "a.xml".
        std::wstring archive_name = archive_folder != nullptr ? archive_folder : L"";
        archive_name += name != nullptr ? name : L"";
        note_own_file_missing(archive_name.c_str(), result);
    }
    return result;
}

void note_own_file_missing(const wchar_t* archive_name, uint32_t code) noexcept {
    // Set before the logging, which may throw; the catch is needed because an exception leaving a
    // noexcept function ends the process.
    own_file_missing.store(true);
    try {
        support_log("The package lacks its own file '%S' (error %lu): it will not be kept", archive_name,
                    static_cast<unsigned long>(code));
    } catch (...) {
        // No memory for the line: the mark alone still fails the package.
    }
}

bool package_lacks_own_file() noexcept {
    return own_file_missing.load();
}

void clear_package_lacks_own_file() noexcept {
    own_file_missing.store(false);
}

} // namespace zel::support_fwk
