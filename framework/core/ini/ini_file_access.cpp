// ini_file_access.cpp: opening and locking INI files with retries (see ini_file_access.h).
#include "framework/core/ini/ini_file_access.h"

#include "framework/core/files/handle_paths.h"

#include <atomic>

namespace zel::ini {

namespace {

std::atomic<unsigned> retry_attempts{retry_policy{}.attempts};
std::atomic<DWORD> retry_pause_ms{retry_policy{}.pause_ms};

// Runs the attempt until it succeeds, fails with another code than `busy`, or the budget is
// spent. Every busy failure, the last one too, is followed by the pause.
template <class Attempt>
bool retry_while_busy(DWORD busy, Attempt attempt) {
    const retry_policy policy = current_retry_policy();
    for (unsigned i = 0; i < policy.attempts; ++i) {
        if (attempt()) {
            return true;
        }
        if (GetLastError() != busy) {
            return false;
        }
        Sleep(policy.pause_ms);
    }
    SetLastError(busy);
    return false;
}

} // namespace

retry_policy current_retry_policy() noexcept {
    return {retry_attempts.load(), retry_pause_ms.load()};
}

scoped_retry_policy::scoped_retry_policy(retry_policy policy) noexcept : previous_(current_retry_policy()) {
    retry_attempts = policy.attempts;
    retry_pause_ms = policy.pause_ms;
}

scoped_retry_policy::~scoped_retry_policy() {
    retry_attempts = previous_.attempts;
    retry_pause_ms = previous_.pause_ms;
}

win::unique_handle open_file(const std::wstring& path, DWORD access, DWORD disposition, DWORD flags, bool retry) {
    win::unique_handle file;
    const auto attempt = [&] {
        file = win::unique_handle(CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                              nullptr, disposition, flags, nullptr));
        return static_cast<bool>(file);
    };
    if (retry) {
        retry_while_busy(ERROR_SHARING_VIOLATION, attempt);
    } else {
        attempt();
    }
    return file;
}

win::unique_handle open_own_file(const std::wstring& path, DWORD access, DWORD flags, bool retry) {
    access |= FILE_READ_ATTRIBUTES;
    win::unique_handle file = open_file(path, access, OPEN_EXISTING, flags, retry);
    if (!file && GetLastError() == ERROR_FILE_NOT_FOUND) {
        file = open_file(path, access, CREATE_NEW, flags, false);
        // Made by another writer meanwhile, or a link that points nowhere (never followed here).
        if (!file && GetLastError() == ERROR_FILE_EXISTS) {
            file = open_file(path, access, OPEN_EXISTING, flags, retry);
            if (!file && GetLastError() == ERROR_FILE_NOT_FOUND) {
                SetLastError(ERROR_CANT_ACCESS_FILE);
                return file;
            }
        }
    }
    if (file && !files::is_file_itself(file.get(), path)) {
        file.reset();
        SetLastError(ERROR_CANT_ACCESS_FILE);
    }
    return file;
}

bool lock_file(HANDLE file, bool exclusive, files::file_range_lock& lock) {
    return retry_while_busy(ERROR_LOCK_VIOLATION, [&] { return lock.try_lock(file, exclusive); });
}

bool finish_with(DWORD code) noexcept {
    SetLastError(code);
    return code == ERROR_SUCCESS;
}

} // namespace zel::ini
