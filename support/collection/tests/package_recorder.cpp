// package_recorder.cpp: the recording package adder (see package_recorder.h).
#include "support/collection/tests/package_recorder.h"

#include "framework/core/tests/temp_test_file.h"
#include "support/collection/package/package_files.h"

#include <mutex>

#include <windows.h>

namespace collection_test {

namespace {

// Guards the two variables below. They belong to the process and not to a recorder, because the
// adder is a plain function with no object passed to it; two recorders alive together would share
// one list.
std::mutex lock;
std::vector<packed_file> recorded;
bool keep_bytes = false;

uint32_t record(const wchar_t* name, const wchar_t* source_path, const wchar_t* archive_folder, bool copy_first,
                const wchar_t* source_folder) {
    // The folder is put before the name as it is, so it must bring its own backslash: "Temp\" and
    // "a.txt" give "Temp\a.txt".
    packed_file file{std::wstring(archive_folder != nullptr ? archive_folder : L"") + name, source_path, copy_first,
                     {}, source_folder != nullptr ? std::optional<std::wstring>(source_folder) : std::nullopt};
    const DWORD attributes = GetFileAttributesW(source_path);
    // A missing source or a folder is answered with an error code and not recorded.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return ERROR_FILE_NOT_FOUND;
    }
    const std::lock_guard guard(lock);
    if (keep_bytes) {
        file.content = zel::test_support::read_shared(source_path);
    }
    recorded.push_back(std::move(file));
    return 0;
}

} // namespace

package_recorder::package_recorder(bool keep_content) {
    {
        // The list is emptied before the adder is set, so files of an earlier recorder do not show
        // up in this one.
        const std::lock_guard guard(lock);
        recorded.clear();
        keep_bytes = keep_content;
    }
    zel::support_fwk::set_package_file_adder(&record);
}

package_recorder::~package_recorder() {
    zel::support_fwk::set_package_file_adder(nullptr);
}

// Returns a copy made under the lock, so a caller can walk it while other threads still add files.
std::vector<packed_file> package_recorder::files() const {
    const std::lock_guard guard(lock);
    return recorded;
}

std::vector<std::wstring> package_recorder::archive_names() const {
    std::vector<std::wstring> names;
    for (const packed_file& file : files()) {
        names.push_back(file.archive_name);
    }
    return names;
}

std::vector<std::wstring> package_recorder::sources() const {
    std::vector<std::wstring> sources;
    for (const packed_file& file : files()) {
        sources.push_back(file.source);
    }
    return sources;
}

} // namespace collection_test
