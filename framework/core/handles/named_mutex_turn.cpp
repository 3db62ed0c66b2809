// named_mutex_turn.cpp: a bounded turn on a named mutex (see named_mutex_turn.h).
#include "framework/core/handles/named_mutex_turn.h"

#include <algorithm>

namespace zel::win {

std::wstring file_mutex_name(const wchar_t* purpose, const std::wstring& path) {
    wchar_t full[MAX_PATH * 2] = {};
    const DWORD length = GetFullPathNameW(path.c_str(), MAX_PATH * 2, full, nullptr);
    // A result of 520 or more is the size needed, not a length written, so the path then goes in
    // as given, as on failure (0).
    std::wstring name = length != 0 && length < MAX_PATH * 2 ? std::wstring(full, length) : path;
    // The invariant locale gives processes with different user locales the same capitals.
    LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, name.data(), static_cast<int>(name.size()), name.data(),
                 static_cast<int>(name.size()));
    std::replace(name.begin(), name.end(), L'\\', L'/');
    // With purpose "p", C:\a\b.ini gives Local\p:C:/A/B.INI.
    return L"Local\\" + std::wstring(purpose) + L":" + name;
}

named_mutex_turn::named_mutex_turn(const std::wstring& name, DWORD timeout_ms) noexcept
    : mutex_(CreateMutexW(nullptr, FALSE, name.c_str())) {
    if (!mutex_) {
        error_ = GetLastError();
        return;
    }
    const DWORD waited = WaitForSingleObject(mutex_.get(), timeout_ms);
    held_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
    // A timeout sets no last error, so its own code is kept.
    error_ = held_ ? 0 : (waited == WAIT_TIMEOUT ? WAIT_TIMEOUT : GetLastError());
}

named_mutex_turn::~named_mutex_turn() {
    // Only the owning thread can release, so the turn must end on the thread that began it.
    if (held_) {
        ReleaseMutex(mutex_.get());
    }
}

} // namespace zel::win
