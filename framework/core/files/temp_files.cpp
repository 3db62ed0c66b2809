// temp_files.cpp: temporary folder and names (see temp_files.h).
#include "framework/core/files/temp_files.h"

#include "framework/core/files/directories.h"
#include "framework/core/files/handle_paths.h"
#include "framework/core/files/path_text.h"
#include "framework/core/exceptions/exceptions.h"
#include "framework/core/exceptions/format.h"
#include "framework/core/handles/scoped_handles.h"
#include "framework/core/files/shell_folders.h"
#include "framework/hashing/random/random.h"

#include <cwctype>

#include <shlobj.h>

namespace zel::files {

namespace {

constexpr DWORD expansion_buffer = MAX_PATH;

bool is_absolute(const std::wstring& path) {
    const bool drive_root = path.size() >= 3 && std::iswalpha(path[0]) && path[1] == L':' &&
                            (path[2] == L'\\' || path[2] == L'/');
    const bool unc = path.size() >= 2 && path[0] == L'\\' && path[1] == L'\\';
    return drive_root || unc;
}

std::wstring windows_folder() {
    return get_shell_folder_path(CSIDL_WINDOWS);
}

} // namespace

namespace detail {

std::wstring first_usable_folder(const std::vector<temp_folder_candidate>& candidates,
                                 const std::function<void(const std::wstring&)>& accept) {
    for (size_t i = 0; i + 1 < candidates.size(); ++i) {
        try {
            const std::wstring folder = candidates[i]();
            accept(folder);
            return folder;
        } catch (const std::exception&) {
            // the next candidate decides
        }
    }
    const std::wstring folder = candidates.back()();
    accept(folder);
    return folder;
}

std::wstring expand_temp_variable(const wchar_t* text) {
    const std::string failure = format_to_utf8(L"Unable to expand %ls environment variable!", text);
    wchar_t buffer[expansion_buffer] = {};
    const DWORD count = ExpandEnvironmentStringsW(text, buffer, expansion_buffer);
    if (count == 0 || count > expansion_buffer) {
        throw exceptions::error(static_cast<int32_t>(GetLastError()), failure);
    }
    const std::wstring folder = buffer;
    // An undefined variable stays "%TMP%", which would name a folder relative to the current one.
    if (!folder.empty() && folder.front() == L'%') {
        throw exceptions::error(ERROR_ENVVAR_NOT_FOUND, failure);
    }
    if (!is_absolute(folder)) {
        throw exceptions::error(ERROR_BAD_PATHNAME, failure);
    }
    return folder;
}

std::wstring system_drive_temp(const std::wstring& windows_folder) {
    if (windows_folder.size() < 4 || windows_folder[1] != L':' || !std::iswalpha(windows_folder[0])) {
        throw exceptions::error(ERROR_INVALID_DATA, "Unable to retrieve the system drive letter!");
    }
    return windows_folder.substr(0, 2) + L"\\Temp";
}

std::wstring make_unique_temp_name(const std::wstring& folder, const std::function<uint64_t()>& draw) {
    for (;;) {
        const std::wstring name =
            support::format_wide(L"%s\\%s%016llx.%s", folder.c_str(), L"zel", draw(), L"tmp");
        if (GetFileAttributesW(name.c_str()) == INVALID_FILE_ATTRIBUTES) {
            return name;
        }
    }
}

} // namespace detail

std::wstring get_temp_directory() {
    return detail::first_usable_folder(
        {
            [] { return detail::expand_temp_variable(L"%TMP%"); },
            [] { return detail::expand_temp_variable(L"%TEMP%"); },
            [] { return windows_folder() + L"\\Temp"; },
            [] { return detail::system_drive_temp(windows_folder()); },
        },
        &ensure_writable_directory);
}

void ensure_writable_directory(const std::wstring& folder) {
    if (!create_directories(folder)) {
        throw exceptions::error(static_cast<int32_t>(GetLastError()), L"Unable to create directory '%ls'!",
                                folder.c_str());
    }
    // A folder is judged by a file made in it, which goes again as its handle closes: an open of
    // the folder for adding files proves nothing, as Wine grants it whatever the folder's rights.
    try {
        create_temp_file_deleted_on_close(folder, L"zel");
    } catch (const exceptions::error& failure) {
        throw exceptions::error(failure.code(), L"Unable to open directory '%ls' for writing!", folder.c_str());
    }
}

std::wstring make_unique_temp_name(const std::wstring& folder) {
    return detail::make_unique_temp_name(folder, &crypto::random64);
}

bool delete_file(const std::wstring& path) noexcept {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return false;
    }
    SetFileAttributesW(path.c_str(), 0);
    return DeleteFileW(path.c_str()) != FALSE;
}

temp_file_deleted_on_close create_temp_file_deleted_on_close(const std::wstring& folder, const wchar_t* prefix) {
    temp_file_deleted_on_close made;
    for (int attempt = 0; attempt < 16 && !made.file; ++attempt) {
        made.path = support::format_wide(L"%s\\%s%016llx.tmp", folder.c_str(), prefix, crypto::random64());
        made.file = win::unique_handle(CreateFileW(made.path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                                   FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                                   FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
        if (!made.file && GetLastError() != ERROR_FILE_EXISTS) {
            break;
        }
    }
    if (!made.file) {
        throw exceptions::error(static_cast<int32_t>(GetLastError()), L"Unable to create temporary file '%ls'",
                                made.path.c_str());
    }
    return made;
}

namespace {

// Whether the open file begins with the bytes.
bool begins_with(HANDLE file, std::string_view head) {
    std::string bytes(head.size(), '\0');
    DWORD done = 0;
    return ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr) && done == head.size() &&
           bytes == head;
}

// Whether the file begins with the bytes, read through a handle that shares everything: the
// temporary files of other runs (a tool they are about to start, an output it writes) must never
// meet a handle of ours that refuses sharing, or their own opens fail.
bool file_begins_with(const std::wstring& path, std::string_view head) {
    const win::unique_handle file(CreateFileW(path.c_str(), GENERIC_READ,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    return file && begins_with(file.get(), head);
}

// Removes the file when no process holds it (opened without sharing) and it is itself, not a
// link (under Wine deleting a link to a file deletes its target) nor a name of a file with others.
// A file that must begin with the head is opened without sharing only once it is seen to.
bool remove_unheld(const std::wstring& path, std::string_view head) {
    if (!head.empty() && !file_begins_with(path, head)) {
        return false;
    }
    const win::unique_handle file(CreateFileW(path.c_str(), GENERIC_READ | DELETE, 0, nullptr, OPEN_EXISTING,
                                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file || !is_file_itself(file.get(), path) || (!head.empty() && !begins_with(file.get(), head))) {
        return false;
    }
    return delete_on_close(file.get());
}

unsigned remove_matching(const std::wstring& folder, const std::wstring& pattern, std::string_view head) {
    unsigned removed = 0;
    WIN32_FIND_DATAW found{};
    const win::ScopedFindHandle search(FindFirstFileW(path_combine(folder, pattern).c_str(), &found));
    if (!search) {
        return 0;
    }
    do {
        if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
            remove_unheld(path_combine(folder, found.cFileName), head)) {
            ++removed;
        }
    } while (FindNextFileW(search.get(), &found));
    return removed;
}

} // namespace

unsigned remove_unheld_temp_files(const std::wstring& folder, const wchar_t* prefix, std::string_view head) noexcept {
    try {
        return remove_matching(folder, std::wstring(prefix) + L"*.tmp", {}) + remove_matching(folder, L"zel*.tmp", head);
    } catch (...) {
        return 0;
    }
}

} // namespace zel::files
