// named_mutex_turn.h: a turn on a named mutex, shared by every process of the session.
//
// Files that several processes rewrite whole (a settings file, a shared test fixture) are
// changed one process at a time by holding a turn on a mutex named after them. The wait is
// bounded, so one hung process cannot stop every other for ever; a mutex left by a process
// that ended while holding it (WAIT_ABANDONED) is taken over, since its owner is gone. A turn is
// recursive within its thread, as the mutex is.
//
//   const zel::win::named_mutex_turn turn(zel::win::file_mutex_name(L"caseloom-settings", path), 10000);
//   if (!turn.held()) return turn.error();
#pragma once
#include "framework/core/handles/handle.h"

#include <string>

#include <windows.h>

namespace zel::win {

// "Local\<purpose>:<path>", one name per file whatever the spelling of its path: the full path
// in capitals, with the backslashes that object names reserve for their namespace turned into
// slashes.
std::wstring file_mutex_name(const wchar_t* purpose, const std::wstring& path);

class named_mutex_turn {
public:
    named_mutex_turn(const std::wstring& name, DWORD timeout_ms) noexcept;
    ~named_mutex_turn();
    named_mutex_turn(const named_mutex_turn&) = delete;
    named_mutex_turn& operator=(const named_mutex_turn&) = delete;

    bool held() const noexcept { return held_; }
    // 0 when held; else the code of the failed creation, or WAIT_TIMEOUT (258).
    DWORD error() const noexcept { return error_; }

private:
    unique_handle mutex_;
    bool held_ = false;
    DWORD error_ = 0;
};

} // namespace zel::win
