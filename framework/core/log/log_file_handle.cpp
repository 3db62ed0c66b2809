// log_file_handle.cpp: log file open, creation and rotation (see log_file_handle.h).
#include "framework/core/log/log_file_handle.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/hashing/random/random.h"

#include <cstddef>
#include <cstring>
#include <cwctype>
#include <vector>

namespace zel::log::detail {

namespace {

// Opens, creates and rotates log files by handle. Opening tries the existing file first, creates
// one when there is none, and accepts the result only if it starts with the byte-order mark; a
// file without it is rotated and the loop starts over. Creation works on a temporary file that
// removes itself unless the final rename succeeds. Rotation renames through the handle that is
// already open, which is why that handle needs DELETE access.
constexpr DWORD log_file_access = DELETE | FILE_READ_DATA | FILE_APPEND_DATA;
constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr char byte_order_mark[] = "\xEF\xBB\xBF";
constexpr DWORD byte_order_mark_size = 3;
// Opening races with other processes creating the same file; each lost race costs one attempt.
constexpr int open_attempts = 4;

[[noreturn]] void throw_last_error() {
    throw exceptions::error(static_cast<int32_t>(GetLastError()));
}

[[noreturn]] void throw_last_error(const char* text) {
    throw exceptions::error(static_cast<int32_t>(GetLastError()), text);
}

win::unique_handle create_file(const std::wstring& path, DWORD access, DWORD disposition) {
    return win::unique_handle(
        CreateFileW(path.c_str(), access, share_all, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// The existing file, or an empty owner when there is none.
win::unique_handle open_existing(const std::wstring& path) {
    win::unique_handle file = create_file(path, log_file_access, OPEN_EXISTING);
    // Only a missing file leads on to creation; other failures, such as a missing directory
    // (ERROR_PATH_NOT_FOUND) or denied access, throw here.
    if (!file && GetLastError() != ERROR_FILE_NOT_FOUND) {
        throw_last_error();
    }
    return file;
}

bool ends_with_log(const std::wstring& path) {
    static constexpr wchar_t extension[] = L".log";
    constexpr size_t length = 4;
    if (path.size() < length) {
        return false;
    }
    for (size_t i = 0; i < length; ++i) {
        if (std::towlower(path[path.size() - length + i]) != extension[i]) {
            return false;
        }
    }
    return true;
}

void schedule_delete_at_restart(const std::wstring& path) {
    MoveFileExW(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}

// A file under a temporary name that is closed and deleted unless it was kept.
class temporary_file {
public:
    explicit temporary_file(std::wstring path)
        : path_(std::move(path)), handle_(create_file(path_, log_file_access, CREATE_NEW)) {
        // CREATE_NEW fails when the name is taken, so an existing file is never touched. A throw
        // here skips the destructor, and there is nothing to delete.
        if (!handle_) {
            throw_last_error();
        }
    }
    ~temporary_file() {
        if (handle_) {
            // The handle is closed before the delete. After keep() it is empty, and the file stays
            // on disk under its new name.
            handle_.reset();
            DeleteFileW(path_.c_str());
        }
    }
    temporary_file(const temporary_file&) = delete;
    temporary_file& operator=(const temporary_file&) = delete;

    HANDLE get() const { return handle_.get(); }
    win::unique_handle keep() { return std::move(handle_); }

private:
    // Declared before handle_, because the initializer of handle_ reads path_ and members are
    // initialized in declaration order.
    std::wstring path_;
    win::unique_handle handle_;
};

} // namespace

bool rename_by_handle(HANDLE file, const std::wstring& new_name, bool replace_existing) {
    if (file == nullptr || file == INVALID_HANDLE_VALUE || new_name.empty()) {
        throw exceptions::error(ERROR_INVALID_PARAMETER, "Invalid file handle or name");
    }
    const size_t name_bytes = (new_name.size() + 1) * sizeof(wchar_t);
    // FILE_RENAME_INFO ends in a name of variable length, so the buffer is the offset of that name
    // plus its characters: "ab" adds (2 + 1) * 2 = 6 bytes.
    std::vector<std::byte> buffer(offsetof(FILE_RENAME_INFO, FileName) + name_bytes);
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = replace_existing ? TRUE : FALSE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(name_bytes);
    std::memcpy(info->FileName, new_name.c_str(), name_bytes);
    return SetFileInformationByHandle(file, FileRenameInfo, info, static_cast<DWORD>(buffer.size())) != FALSE;
}

std::wstring final_path_of(HANDLE file) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFinalPathNameByHandleW(file, path.data(), static_cast<DWORD>(path.size()), 0);
        if (length == 0) {
            throw_last_error("Unable to get file path!");
        }
        // On success the length leaves out the terminating null; when the buffer is too small it
        // is the size needed with the null. A path of 300 characters gives 301 first, then 300 <
        // 301 after the resize.
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(length);
    }
}

bool has_byte_order_mark(HANDLE file) {
    char bytes[byte_order_mark_size] = {};
    DWORD read = 0;
    // The zero offset reads from the start of the file wherever the file pointer stands. With an
    // explicit offset, an empty file reports ERROR_HANDLE_EOF as a failure, which counts as having
    // no mark.
    OVERLAPPED at_start{};
    if (!ReadFile(file, bytes, byte_order_mark_size, &read, &at_start)) {
        if (GetLastError() != ERROR_HANDLE_EOF) {
            throw_last_error();
        }
        read = 0;
    }
    return read == byte_order_mark_size && std::memcmp(bytes, byte_order_mark, byte_order_mark_size) == 0;
}

win::unique_handle create_log_file(const std::wstring& path) {
    temporary_file file(path + L".tmp." + crypto::new_guid_text());
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(file.get(), &information)) {
        throw_last_error();
    }
    if (information.nNumberOfLinks != 1) {
        throw exceptions::error(ERROR_INVALID_HANDLE_STATE, "Log file has more than one link");
    }
    DWORD written = 0;
    if (!WriteFile(file.get(), byte_order_mark, byte_order_mark_size, &written, nullptr)) {
        throw_last_error();
    }
    if (written != byte_order_mark_size) {
        throw exceptions::error(ERROR_WRITE_FAULT, "Short write of the byte-order mark");
    }
    // Renaming without replacing lets just one of several racing processes win. The last error is
    // read right after it, before the temporary file's destructor can change it.
    if (rename_by_handle(file.get(), path, false)) {
        return file.keep();
    }
    const DWORD rename_error = GetLastError();
    if (rename_error == ERROR_ALREADY_EXISTS || rename_error == ERROR_FILE_EXISTS) {
        return {}; // another process created it meanwhile; the temporary file goes
    }
    throw exceptions::error(static_cast<int32_t>(rename_error));
}

win::shared_handle open_log_file_handle(const std::wstring& path) {
    // Records that the one allowed rotation was done. Without it, a file that rotation leaves in
    // place would be found unmarked on each attempt and end in the error for a creation race.
    bool rotated = false;
    for (int attempt = 0; attempt < open_attempts; ++attempt) {
        win::unique_handle file = open_existing(path);
        if (!file) {
            file = create_log_file(path);
            if (!file) {
                continue;
            }
        }
        if (has_byte_order_mark(file.get())) {
            return win::shared_handle(std::move(file));
        }
        if (rotated) {
            throw exceptions::error(ERROR_BAD_FORMAT, "Log file has no byte-order mark and cannot be moved aside");
        }
        // For an empty x.log, the first attempt moves it aside and the second finds no file and
        // creates one with the mark.
        rotate_log_file(file.get());
        rotated = true;
    }
    throw exceptions::error(ERROR_ALREADY_EXISTS, "Log file keeps being created by another process");
}

void rotate_log_file(HANDLE file) {
    const std::wstring path = final_path_of(file);
    if (!ends_with_log(path)) {
        return;
    }
    const std::wstring rotating_path = path + L".to_rotate." + crypto::new_guid_text();
    // Moving to a unique name first frees the log path even if the ".old" name cannot be replaced
    // below.
    if (!rename_by_handle(file, rotating_path, true)) {
        throw_last_error("Unable to move log file to a temporary name!");
    }
    const std::wstring old_path = path + L".old";
    if (rename_by_handle(file, old_path, true)) {
        return;
    }
    // The old file is held open elsewhere: move it out of the way and drop it at restart.
    win::unique_handle old_file = create_file(old_path, DELETE, OPEN_EXISTING);
    if (!old_file) {
        return; // the rotated file keeps its ".to_rotate." name
    }
    const std::wstring deleting_path = old_path + L".to_delete." + crypto::new_guid_text();
    if (rename_by_handle(old_file.get(), deleting_path, false)) {
        schedule_delete_at_restart(deleting_path);
    }
    // Second try, now that the old name may be free. If it fails too, the rotated file keeps its
    // ".to_rotate." name and is marked for deletion at restart.
    if (!rename_by_handle(file, old_path, true)) {
        schedule_delete_at_restart(rotating_path);
    }
}

} // namespace zel::log::detail
