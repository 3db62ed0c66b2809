// temp_files.h: a temporary folder that really accepts files, unique temporary file names in
// it, and deleting a file in one attempt.
//
// Nothing is cached: every call searches again. Names are "<folder>\zel<16 hex digits>.tmp"
// from the process-wide random generator; a name is only tested, not reserved, so the caller
// creates the file itself.
//
//   const std::wstring folder = zel::files::get_temp_directory();
//   const std::wstring name = zel::files::make_unique_temp_name(folder);
//   ... CreateFileW(name.c_str(), ..., CREATE_NEW, ...) ...
//   zel::files::delete_file(name);
#pragma once
#include "framework/core/handles/handle.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zel::files {

// The first of %TMP%, %TEMP%, the Windows folder's Temp and the system drive's Temp that exists
// (or can be created) and takes a new file. An environment variable that is undefined or
// names a relative folder is skipped. Only the last candidate's failure reaches the caller.
std::wstring get_temp_directory();

// Creates the folder with its parents when needed and checks that a file can be created in it
// (one is, deleted as its handle closes, whenever the process ends). Throws
// zel::exceptions::error "Unable to create directory '<folder>'!" or "Unable to open directory
// '<folder>' for writing!" with the failing call's code.
void ensure_writable_directory(const std::wstring& folder);

// A name in the folder that no file or directory has yet.
std::wstring make_unique_temp_name(const std::wstring& folder);

// Clears the file's attributes and deletes it once; false for a missing path, a directory, or
// a file that cannot be deleted.
bool delete_file(const std::wstring& path) noexcept;

// Deletes the named file when the guard goes, whichever way a step ends, for staging files that
// must not outlive it. The name is read only then, so it may be filled in after the guard was
// made; an empty name deletes nothing.
//
//   std::wstring output;
//   const zel::files::delete_on_exit output_guard(output);
//   output = zel::files::make_unique_temp_name(folder);
class delete_on_exit {
public:
    explicit delete_on_exit(const std::wstring& path) noexcept : path_(path) {}
    ~delete_on_exit() {
        if (!path_.empty()) {
            delete_file(path_);
        }
    }
    delete_on_exit(const delete_on_exit&) = delete;
    delete_on_exit& operator=(const delete_on_exit&) = delete;

private:
    const std::wstring& path_;
};

// A temporary file of user data that goes when its handle is closed, however the process ends
// (delete-on-close: the system closes a killed process's handles): "<folder>\<prefix><16
// hexadecimal digits>.tmp", created new, shared for reading and deleting only. Throws
// zel::exceptions::error "Unable to create temporary file '<path>'" with the last error.
struct temp_file_deleted_on_close {
    win::unique_handle file;
    std::wstring path;
};
temp_file_deleted_on_close create_temp_file_deleted_on_close(const std::wstring& folder, const wchar_t* prefix);

// Removes what ended runs left of such files (a power cut closes no handle): every
// "<prefix>*.tmp" in the folder that no process holds, as itself, never through a link, and every
// "zel*.tmp" no process holds whose first bytes are `head` (how earlier versions named such a
// file). Returns how many went.
unsigned remove_unheld_temp_files(const std::wstring& folder, const wchar_t* prefix, std::string_view head) noexcept;

namespace detail {

using temp_folder_candidate = std::function<std::wstring()>;

// The first candidate that forms a folder (a failure of any std::exception kind moves on) and
// that accept takes; the last candidate's failure propagates.
std::wstring first_usable_folder(const std::vector<temp_folder_candidate>& candidates,
                                 const std::function<void(const std::wstring&)>& accept);

// The expansion of "%TMP%" or "%TEMP%"; throws zel::exceptions::error "Unable to expand
// <text> environment variable!" when it fails, stays unexpanded (203) or is not absolute (161).
std::wstring expand_temp_variable(const wchar_t* text);

// "<drive>:\Temp" of the Windows folder's drive; zel::exceptions::error 13 "Unable to retrieve
// the system drive letter!" when the folder does not begin with a drive letter.
std::wstring system_drive_temp(const std::wstring& windows_folder);

// make_unique_temp_name with its numbers drawn from draw.
std::wstring make_unique_temp_name(const std::wstring& folder, const std::function<uint64_t()>& draw);

} // namespace detail

} // namespace zel::files
