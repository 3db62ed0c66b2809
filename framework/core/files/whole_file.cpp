// whole_file.cpp: new whole content put in place of a file in one rename (see whole_file.h).
//
// The replace is a rename of the new file over the old one through the new file's own handle,
// not ReplaceFileW: Wine's ReplaceFileW is no single step. It moves the old file aside to an
// "rf*.tmp" of its own, deletes that, and only then moves the new file in, so a process ended in
// between leaves no file at all (a settings file then reads as its defaults), and a writer that
// looks meanwhile finds none. What ReplaceFileW keeps, the old file's attributes and access list,
// is set on the new file before the rename instead.
//
// A rename cannot replace a file that is open (Windows refuses it without POSIX semantics, Wine
// always), so the old file's lock is released just before the rename; the writers of this
// module take turns on a mutex named after the file around the whole read-modify-write, so none
// of them reads the old file between another's unlock and rename. A reader that holds the file
// open at the moment makes the rename fail for a while: it is tried again, from the read on.
#include "framework/core/files/whole_file.h"

#include "framework/core/files/directories.h"
#include "framework/core/files/file_content.h"
#include "framework/core/files/file_info.h"
#include "framework/core/files/handle_paths.h"
#include "framework/core/files/path_text.h"
#include "framework/core/handles/named_mutex_turn.h"
#include "framework/core/handles/scoped_handles.h"
#include "framework/core/log/log_file_handle.h"
#include "framework/hashing/random/random.h"
#include "framework/core/exceptions/format.h"

#include <aclapi.h>

namespace zel::files {

namespace {

// Far more than writers racing on one file ever need; ends a loop that could not end otherwise.
constexpr int attempts_to_find_the_file = 100;
constexpr int attempts_for_a_new_name = 16;
constexpr DWORD pause_before_another_attempt_ms = 20;
constexpr unsigned lock_attempts = 50;
constexpr DWORD lock_pause_ms = 100;
// Far longer than any write takes, short enough that a hung writer cannot stall a run.
constexpr DWORD turn_timeout_ms = 30000;

constexpr DWORD kept_attributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

DWORD error_or(DWORD fallback) noexcept {
    const DWORD error = GetLastError();
    return error != ERROR_SUCCESS ? error : fallback;
}

bool wait_for_lock(HANDLE file, file_range_lock& lock) {
    for (unsigned attempt = 0; attempt < lock_attempts; ++attempt) {
        if (lock.try_lock(file, true)) {
            return true;
        }
        if (GetLastError() != ERROR_LOCK_VIOLATION) {
            return false;
        }
        Sleep(lock_pause_ms);
    }
    SetLastError(ERROR_LOCK_VIOLATION);
    return false;
}

bool is_stray_name(std::wstring_view name, std::wstring_view target_name) {
    const std::size_t head = target_name.size() + new_file_suffix.size();
    if (name.size() < head || CompareStringOrdinal(name.data(), static_cast<int>(target_name.size()), target_name.data(),
                                                   static_cast<int>(target_name.size()), TRUE) != CSTR_EQUAL ||
        CompareStringOrdinal(name.data() + target_name.size(), static_cast<int>(new_file_suffix.size()),
                             new_file_suffix.data(), static_cast<int>(new_file_suffix.size()), TRUE) != CSTR_EQUAL) {
        return false;
    }
    const std::wstring_view rest = name.substr(head);
    return rest.empty() || (rest.size() == 17 && rest[0] == L'-' &&
                            rest.substr(1).find_first_not_of(L"0123456789abcdefABCDEF") == std::wstring_view::npos);
}

// A new file beside the target, created new (nothing there is opened, and a link there is not
// followed), held without sharing so that no clean-up can remove it while it is written.
win::unique_handle create_new_file(const std::wstring& target, std::wstring& name) {
    constexpr DWORD access = GENERIC_WRITE | DELETE | WRITE_DAC | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES;
    for (int attempt = 0; attempt < attempts_for_a_new_name; ++attempt) {
        name = attempt == 0 ? target + std::wstring(new_file_suffix)
                                               : support::format_wide(L"%s%s-%016llx", target.c_str(),
                                                                      std::wstring(new_file_suffix).c_str(),
                                                                      crypto::random64());
        win::unique_handle file(CreateFileW(name.c_str(), access, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file || (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)) {
            return file;
        }
    }
    return {};
}

// What the old file carried: its attributes (beside read-only, which is refused before) and its
// access list, as ReplaceFileW keeps them.
DWORD carry_over(HANDLE old_file, HANDLE new_file) {
    FILE_BASIC_INFO old_basic{};
    if (!GetFileInformationByHandleEx(old_file, FileBasicInfo, &old_basic, sizeof(old_basic))) {
        return error_or(ERROR_GEN_FAILURE);
    }
    FILE_BASIC_INFO new_basic{};
    new_basic.FileAttributes = old_basic.FileAttributes & kept_attributes;
    if (new_basic.FileAttributes == 0) {
        new_basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    }
    if (!SetFileInformationByHandle(new_file, FileBasicInfo, &new_basic, sizeof(new_basic))) {
        return error_or(ERROR_GEN_FAILURE);
    }
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (const DWORD error = GetSecurityInfo(old_file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                            &dacl, nullptr, &descriptor);
        error != ERROR_SUCCESS) {
        return error;
    }
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(descriptor, &control, &revision);
    const win::unique_local_memory descriptor_memory(descriptor);
    const SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION | ((control & SE_DACL_PROTECTED) != 0
                                                                      ? PROTECTED_DACL_SECURITY_INFORMATION
                                                                      : UNPROTECTED_DACL_SECURITY_INFORMATION);
    return SetSecurityInfo(new_file, SE_FILE_OBJECT, what, nullptr, nullptr, dacl, nullptr);
}

// Removes a stray new file by its name, as itself, never through a link. Opened without sharing:
// a new file that a writer still holds is left to it. A writer killed as it gave a new file the
// target's name leaves that name and the new one on one file: the new name alone goes then.
void remove_new_file(const std::wstring& name, const std::wstring& target) noexcept {
    const win::unique_handle file(CreateFileW(name.c_str(), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file || !handle_names_path(file.get(), name)) {
        return;
    }
    const bool second_name_of_target = link_count(file.get()) == 2 && identity_of(target) == identity_of(file.get());
    if (link_count(file.get()) == 1 || second_name_of_target) {
        delete_on_close(file.get());
    }
}

// Gives the new file the target's name as a second name, which fails where anything has the name
// already: a file made meanwhile (ERROR_ALREADY_EXISTS) or a link that points nowhere, which does
// not open and which a rename would replace (ERROR_CANT_ACCESS_FILE); then its own name goes.
DWORD create_by_second_name(const std::wstring& target, const std::wstring& name, HANDLE new_file) {
    if (!CreateHardLinkW(target.c_str(), name.c_str(), nullptr)) {
        DWORD error = error_or(ERROR_CANNOT_MAKE);
        // A volume without second names (FAT): a rename that does not replace, as close as it gets.
        if ((error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED) &&
            !log::detail::rename_by_handle(new_file, target, false)) {
            error = error_or(ERROR_CANNOT_MAKE);
        } else if (error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED) {
            return ERROR_SUCCESS;
        }
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) {
            return error;
        }
        return GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES ? ERROR_ALREADY_EXISTS
                                                                             : ERROR_CANT_ACCESS_FILE;
    }
    delete_on_close(new_file);
    return ERROR_SUCCESS;
}

// Writes the content to a new file and flushes it; with an old file open, carries over what it
// carried and releases it (closing it ends its lock), then renames the new file over it through
// its own handle; without one, gives it the target's name. ERROR_ALREADY_EXISTS when a file
// appeared meanwhile, ERROR_RETRY when a rename over the old file was refused while it is still
// the path's file: another handle holds it open for a moment.
DWORD put_in_place(const std::wstring& target, std::string_view content, win::unique_handle old_file,
                   const whole_rewrite_rules& rules) {
    std::wstring name;
    const win::unique_handle new_file = create_new_file(target, name);
    if (!new_file) {
        return error_or(ERROR_CANNOT_MAKE);
    }
    const bool replacing = static_cast<bool>(old_file);
    DWORD error = ERROR_SUCCESS;
    if (content.size() > MAXDWORD) {
        error = ERROR_FILE_TOO_LARGE;
    } else if (!write_whole(new_file.get(), content.data(), static_cast<DWORD>(content.size())) ||
               !FlushFileBuffers(new_file.get())) {
        error = error_or(ERROR_WRITE_FAULT);
    } else if (replacing) {
        error = carry_over(old_file.get(), new_file.get());
    }
    if (error == ERROR_SUCCESS && rules.written) {
        error = rules.written(new_file.get());
    }
    if (error == ERROR_SUCCESS && !replacing) {
        error = create_by_second_name(target, name, new_file.get());
        if (error != ERROR_SUCCESS) {
            delete_on_close(new_file.get());
        }
        return error;
    }
    const std::optional<file_identity> old_identity = replacing ? identity_of(old_file.get()) : std::nullopt;
    old_file.reset();
    if (error == ERROR_SUCCESS && !log::detail::rename_by_handle(new_file.get(), target, true)) {
        error = error_or(ERROR_WRITE_FAULT);
        if ((error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) && identity_of(target) == old_identity) {
            error = ERROR_RETRY;
        }
    }
    if (error != ERROR_SUCCESS) {
        delete_on_close(new_file.get());
    }
    return error;
}

DWORD read_all(HANDLE file, std::string& bytes) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size)) {
        return error_or(ERROR_READ_FAULT);
    }
    if (size.HighPart != 0 || size.LowPart > 0x7FFFFFFF) {
        return ERROR_FILE_TOO_LARGE;
    }
    bytes.assign(size.LowPart, '\0');
    DWORD done = 0;
    if (!bytes.empty() && !ReadFile(file, bytes.data(), size.LowPart, &done, nullptr)) {
        return error_or(ERROR_READ_FAULT);
    }
    bytes.resize(done);
    return ERROR_SUCCESS;
}

// The old file, open as itself: a link at the path (which Windows opens as itself here and Wine
// as its target) or a second name is refused.
DWORD open_old_file(const std::wstring& target, win::unique_handle& old_file) {
    old_file = win::unique_handle(CreateFileW(target.c_str(), FILE_READ_DATA | FILE_READ_ATTRIBUTES | READ_CONTROL,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!old_file) {
        return error_or(ERROR_OPEN_FAILED);
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(old_file.get(), &information)) {
        return error_or(ERROR_OPEN_FAILED);
    }
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return ERROR_CANT_ACCESS_FILE;
    }
    if (!is_file_itself(old_file.get(), target)) {
        // A file another writer replaced since it was opened has lost its name: the path's
        // file is looked at again.
        return identity_of(target) != identity_of(old_file.get()) ? ERROR_RETRY : ERROR_CANT_ACCESS_FILE;
    }
    return write_refusal(target);
}

// One attempt; ERROR_RETRY when the file changed under it (replaced after this writer opened it,
// or made meanwhile), so that it starts again on what the path names now.
DWORD rewrite_once(const std::wstring& target, const whole_change& change, const whole_rewrite_rules& rules) {
    remove_stray_new_files(target);
    win::unique_handle old_file;
    const DWORD opened = open_old_file(target, old_file);
    if (opened == ERROR_FILE_NOT_FOUND) {
        const whole_rewrite rewrite = change(std::nullopt);
        if (rewrite.error != ERROR_SUCCESS || !rewrite.content) {
            return rewrite.error;
        }
        const DWORD error = put_in_place(target, *rewrite.content, {}, rules);
        return error == ERROR_ALREADY_EXISTS ? ERROR_RETRY : error;
    }
    if (opened != ERROR_SUCCESS) {
        return opened;
    }
    file_range_lock lock;
    if (!(rules.lock ? rules.lock(old_file.get(), lock) : wait_for_lock(old_file.get(), lock))) {
        return error_or(ERROR_LOCK_VIOLATION);
    }
    if (identity_of(target) != identity_of(old_file.get())) {
        return ERROR_RETRY;
    }
    std::string bytes;
    if (const DWORD error = read_all(old_file.get(), bytes); error != ERROR_SUCCESS) {
        return error;
    }
    const whole_rewrite rewrite = change(bytes);
    // Content the file holds already is left as it stands, as the profile functions leave a value
    // that does not change.
    if (rewrite.error != ERROR_SUCCESS || !rewrite.content || *rewrite.content == bytes) {
        return rewrite.error;
    }
    lock.unlock();
    return put_in_place(target, *rewrite.content, std::move(old_file), rules);
}

} // namespace

DWORD write_refusal(const std::wstring& path) noexcept {
    // Windows refuses to open a read-only file for writing; Wine lets its root user do it.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return ERROR_ACCESS_DENIED;
    }
    const win::unique_handle file(CreateFileW(path.c_str(), FILE_WRITE_DATA,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (file) {
        return ERROR_SUCCESS;
    }
    const DWORD error = error_or(ERROR_OPEN_FAILED);
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return ERROR_SUCCESS; // no file, or one held for now: the write itself finds out
    default:
        return error;
    }
}

DWORD rewrite_file_whole(const std::wstring& path, const whole_change& change, const whole_rewrite_rules& rules) {
    // The rename takes a full path (the file may be ".\Support.ini").
    const std::wstring target = absolute_path(path);
    if (target.empty() || get_file_name(target).empty()) {
        return ERROR_BAD_PATHNAME;
    }
    const win::named_mutex_turn turn(win::file_mutex_name(L"caseloom-whole-file", target), turn_timeout_ms);
    if (!turn.held()) {
        return turn.error();
    }
    for (int attempt = 0; attempt < attempts_to_find_the_file; ++attempt) {
        if (const DWORD error = rewrite_once(target, change, rules); error != ERROR_RETRY) {
            return error;
        }
        Sleep(pause_before_another_attempt_ms);
    }
    return ERROR_SHARING_VIOLATION;
}

DWORD replace_file_whole(const std::wstring& path, std::string_view content) {
    return rewrite_file_whole(path, [&](const std::optional<std::string>&) {
        return whole_rewrite{.content = std::string(content)};
    });
}

void remove_stray_new_files(const std::wstring& path) noexcept {
    try {
        const std::wstring target = absolute_path(path);
        const std::wstring folder = get_parent_directory(target);
        const std::wstring target_name = get_file_name(target);
        if (folder.empty() || target_name.empty()) {
            return;
        }
        WIN32_FIND_DATAW found{};
        const std::wstring pattern = target + std::wstring(new_file_suffix) + L"*";
        const win::ScopedFindHandle search(FindFirstFileW(pattern.c_str(), &found));
        if (!search) {
            return;
        }
        do {
            if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
                !is_stray_name(found.cFileName, target_name)) {
                continue;
            }
            const std::wstring stray = path_combine(folder, found.cFileName);
            remove_new_file(stray, target);
        } while (FindNextFileW(search.get(), &found));
    } catch (...) {
        // A path that cannot be formed has no strays to look for.
    }
}

} // namespace zel::files
