// foreign_folder.cpp: listing another program's folder through the door (see foreign_folder.h).
#include "framework/core/files/foreign_folder.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/files/foreign_door.h"
#include "framework/core/files/handle_paths.h"
#include "framework/core/files/path_text.h"
#include "framework/core/text/nocase.h"

namespace zel::files {

namespace {

std::wstring without_trailing_separators(std::wstring path) {
    while (!path.empty() && is_path_separator(path.back())) {
        path.pop_back();
    }
    return path;
}

struct judged_folder {
    win::unique_handle held;
    DWORD error = ERROR_SUCCESS;
};

// Opens the folder where its path leads, held sharing no deletion, and judges it: it must lie
// where the door expects it. A refusal is said here.
judged_folder judge_folder(const std::wstring& path, const std::wstring& expected, foreign_use use) {
    judged_folder judged;
    const std::wstring opened_path = path.size() == 2 && path[1] == L':' ? path + L"\\" : path;
    judged.held.reset(CreateFileW(opened_path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!judged.held) {
        // A folder that is not there is a path not found, as a listing of it says.
        const DWORD error = GetLastError();
        judged.error = error == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : error;
        return judged;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(judged.held.get(), &information)) {
        judged.error = GetLastError();
    } else if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        judged.error = ERROR_DIRECTORY;
    } else if (const std::wstring final_path = without_trailing_separators(final_path_of(judged.held.get()));
               final_path.empty() || nocase::compare(final_path, without_trailing_separators(expected)) != 0) {
        judged.error = door::refuse(
            L"folder", use, path, refused_as_link,
            door::elsewhere_reason(path, final_path, L"it is a link, or a folder above it is one"));
    }
    if (judged.error != ERROR_SUCCESS) {
        judged.held.reset();
    }
    return judged;
}

} // namespace

foreign_folder open_foreign_folder(const std::wstring& folder, foreign_use use) {
    foreign_folder opened;
    opened.use_ = use;
    opened.path_ = plain_path(folder);
    if (opened.path_.empty()) {
        return opened;
    }
    opened.within_ = door::placed(opened.path_);
    judged_folder judged = judge_folder(opened.path_, opened.within_, use);
    opened.error_ = judged.error;
    opened.held_ = std::move(judged.held);
    return opened;
}

void walk_foreign_folder(const foreign_folder& folder, const std::wstring& mask, bool recursive, bool skip_directories,
                         const foreign_entry_callback& found, const folder_left_out& left_out) {
    if (!folder.listable()) {
        return;
    }
    // A drive's root is walked as "C:", so that every path below it has one separator.
    const std::wstring root = without_trailing_separators(folder.path());
    const std::wstring within = without_trailing_separators(folder.within());
    const detail::folder_gate gate = [&](const std::wstring& sub_folder) {
        judged_folder judged = judge_folder(sub_folder, within + sub_folder.substr(root.size()), folder.use());
        if (!judged.held && !is_refusal(judged.error) && left_out) {
            left_out(sub_folder, judged.error);
        }
        return std::move(judged.held);
    };
    detail::enumerate_directory(
        root, mask,
        [&](const std::wstring& walked, const WIN32_FIND_DATAW& entry) {
            found({path_combine(walked, entry.cFileName), entry.dwFileAttributes});
        },
        recursive, skip_directories, detail::system_find_first, left_out, gate);
}

std::vector<std::wstring> list_foreign_files(const foreign_folder& folder, const std::wstring& mask, bool recursive,
                                             const folder_left_out& left_out) {
    std::vector<std::wstring> paths;
    DWORD root_error = folder.error();
    try {
        walk_foreign_folder(
            folder, mask, recursive, true, [&](const foreign_entry& entry) { paths.push_back(entry.path); }, left_out);
    } catch (const exceptions::error& failure) {
        root_error = static_cast<DWORD>(failure.code()); // what was collected is the listing
    }
    // A root that is not there (or no folder, or no text at all) is no folder left out, nor one the
    // door refused (it has said why).
    const bool missing = root_error == ERROR_PATH_NOT_FOUND || root_error == ERROR_FILE_NOT_FOUND ||
                         root_error == ERROR_DIRECTORY || root_error == ERROR_INVALID_NAME ||
                         root_error == ERROR_INVALID_PARAMETER;
    if (root_error != ERROR_SUCCESS && !missing && !is_refusal(root_error) && left_out) {
        left_out(folder.path(), root_error);
    }
    return paths;
}

foreign_file_facts foreign_file_facts_of(const std::wstring& path, const foreign_folder& folder) {
    foreign_file_facts facts;
    if (!folder.listable()) {
        facts.error = folder.error();
        return facts;
    }
    const auto open = [&](DWORD access) {
        return door::open_judged(plain_path(path), folder.path(), folder.within(), folder.use(), access);
    };
    foreign_file opened = open(GENERIC_READ);
    // Held by another program without sharing its reading: judged and measured all the same.
    const bool held_unshared =
        !opened.file && (opened.error == ERROR_SHARING_VIOLATION || opened.error == ERROR_LOCK_VIOLATION);
    const foreign_file measured = held_unshared ? open(FILE_READ_ATTRIBUTES) : foreign_file{};
    facts.error = held_unshared ? measured.error : opened.error;
    if (facts.error != ERROR_SUCCESS) {
        return facts;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(opened.file ? opened.file.get() : measured.file.get(), &information)) {
        facts.error = GetLastError();
        return facts;
    }
    const auto as_number = [](DWORD high, DWORD low) { return (uint64_t{high} << 32) | low; };
    facts.size = as_number(information.nFileSizeHigh, information.nFileSizeLow);
    facts.created = as_number(information.ftCreationTime.dwHighDateTime, information.ftCreationTime.dwLowDateTime);
    facts.written = as_number(information.ftLastWriteTime.dwHighDateTime, information.ftLastWriteTime.dwLowDateTime);
    facts.file = std::move(opened.file);
    return facts;
}

} // namespace zel::files
