// directory_walk.cpp: the directory walker and plain listings (see directory_walk.h).
#include "framework/core/files/directory_walk.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/exceptions/format.h"
#include "framework/core/log/log_client.h"
#include "framework/core/files/path_text.h"
#include "framework/core/handles/scoped_handles.h"

#include <string_view>

namespace zel::files {

namespace {

constexpr log::tag files_tag = log::make_tag("files");

// walk() lists one folder and hands each entry to visit(), which calls walk() again for a
// sub-folder, so the call depth follows the folder depth. The callbacks and the mask are held by
// reference: a walker must not outlive the call whose arguments it was given.
class walker {
public:
    walker(const std::wstring& mask, const directory_callback& callback, bool recursive, bool skip_directories,
           const detail::find_first_function& find_first, const folder_left_out& left_out,
           const detail::folder_gate& gate)
        : mask_(mask),
          callback_(callback),
          recursive_(recursive),
          skip_directories_(skip_directories),
          find_first_(find_first),
          left_out_(left_out),
          gate_(gate) {}

    // The separator is added unconditionally: "C:\logs" and "*.log" give "C:\logs\*.log", and a
    // root that ends in a separator gets a second one.
    std::wstring pattern(const std::wstring& folder) const { return folder + L"\\" + mask_; }

    // Walks one folder; the Win32 code that stopped it, 0 when it ran to the end.
    DWORD walk(const std::wstring& folder) const {
        WIN32_FIND_DATAW entry{};
        // This search stays open while sub-folders are walked, so a recursive walk holds one find
        // handle for each level it is in.
        const win::ScopedFindHandle find(find_first_(pattern(folder), entry));
        if (!find) {
            const DWORD code = GetLastError();
            // ERROR_FILE_NOT_FOUND means that the folder was read but nothing matched the mask,
            // which is an empty walk. A missing folder gives ERROR_PATH_NOT_FOUND and is passed
            // on.
            return code == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : code;
        }
        do {
            visit(folder, entry);
        } while (FindNextFileW(find.get(), &entry));
        // Read straight after FindNextFileW fails, before another call can replace it. Any code
        // but ERROR_NO_MORE_FILES means the listing broke off midway; the entries visited until
        // then have already been reported.
        const DWORD code = GetLastError();
        return code == ERROR_NO_MORE_FILES ? ERROR_SUCCESS : code;
    }

private:
    static bool is_dot_entry(const wchar_t* name) {
        return std::wstring_view(name) == L"." || std::wstring_view(name) == L"..";
    }

    void visit(const std::wstring& folder, const WIN32_FIND_DATAW& entry) const {
        const bool directory = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // Must come before the descent as well as the callback: entering "." would walk the same
        // folder again without end.
        if (directory && is_dot_entry(entry.cFileName)) {
            return;
        }
        // skip_directories_ silences only the report. With recursive_ also set, the folder is
        // still entered below and its files are reported.
        if (!directory || !skip_directories_) {
            callback_(folder, entry);
        }
        if (!directory || !recursive_) {
            return;
        }
        // A reparse point may lead back up the tree; it is reported, and entered only as far as
        // the gate lets it (which judges where it leads).
        const std::wstring sub_folder = folder + L"\\" + entry.cFileName;
        // Kept in a local so that the sub-folder stays held until its nested walk has returned.
        // Without a gate this is empty, and the reparse attribute alone decides the next test.
        const win::unique_handle held = gate_ ? gate_(sub_folder) : win::unique_handle();
        if (gate_ ? static_cast<bool>(held) : (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
            // The code of a failed sub-folder ends here and is not returned, so the walk goes on
            // with the next sibling. Only the root's code reaches the caller of walk().
            if (const DWORD code = walk(sub_folder)) {
                log::make_log_line(log::level::warning, files_tag)
                    << format_to_utf8(L"Skipping folder '%ls' that cannot be enumerated", pattern(sub_folder).c_str())
                    << format(" (%lu)", code);
                if (left_out_) {
                    left_out_(sub_folder, code);
                }
            }
        }
    }

    const std::wstring& mask_;
    const directory_callback& callback_;
    bool recursive_;
    bool skip_directories_;
    const detail::find_first_function& find_first_;
    const folder_left_out& left_out_;
    const detail::folder_gate& gate_;
};

} // namespace

namespace detail {

void enumerate_directory(const std::wstring& folder, const std::wstring& mask, const directory_callback& callback,
                         bool recursive, bool skip_directories, const find_first_function& find_first,
                         const folder_left_out& left_out, const folder_gate& gate) {
    const walker walk(mask, callback, recursive, skip_directories, find_first, left_out, gate);
    // A code that arrives here is the root's own, since visit() deals with those of sub-folders.
    if (const DWORD code = walk.walk(folder)) {
        throw exceptions::error(static_cast<int32_t>(code), L"Unable to enumerate directory '%ls'!",
                                walk.pattern(folder).c_str());
    }
}

HANDLE system_find_first(const std::wstring& pattern, WIN32_FIND_DATAW& entry) {
    return FindFirstFileW(pattern.c_str(), &entry);
}

} // namespace detail

void enumerate_directory(const std::wstring& folder, const std::wstring& mask, const directory_callback& callback,
                         bool recursive, bool skip_directories) {
    // The left_out and gate defaults apply: skipped sub-folders are only logged, and reparse
    // points are reported but not entered.
    detail::enumerate_directory(folder, mask, callback, recursive, skip_directories, detail::system_find_first);
}

std::vector<std::wstring> list_directory(const std::wstring& folder, const std::wstring& mask, bool recursive,
                                         bool skip_directories, const folder_left_out& left_out) {
    // Declared outside the try block so that entries collected before a root's listing broke off
    // are still returned.
    std::vector<std::wstring> paths;
    try {
        detail::enumerate_directory(
            folder, mask,
            [&](const std::wstring& walked, const WIN32_FIND_DATAW& entry) {
                paths.push_back(path_combine(walked, entry.cFileName));
            },
            recursive, skip_directories, detail::system_find_first, left_out);
    } catch (const exceptions::error& failure) {
        // What was collected is the listing. A root that is not there (or no folder) is no
        // folder left out.
        const DWORD code = static_cast<DWORD>(failure.code());
        // A denied root (ERROR_ACCESS_DENIED, 5) passes all four tests and is named to left_out; a
        // missing one (ERROR_PATH_NOT_FOUND, 3) is not.
        if (left_out && code != ERROR_PATH_NOT_FOUND && code != ERROR_FILE_NOT_FOUND && code != ERROR_DIRECTORY &&
            code != ERROR_INVALID_NAME) {
            left_out(folder, code);
        }
    }
    return paths;
}

} // namespace zel::files
