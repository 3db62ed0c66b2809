// installer_state_cache.cpp: the cached load of the installer state (see installer_state_cache.h).
#include "framework/product/installer/installer_state_cache.h"

#include "framework/core/files/path_text.h"

#include <ctime>

#include <sys/stat.h>

namespace zel::rigwell {

namespace detail {

int64_t file_modification_time(const std::wstring& path) {
    struct _stat64 status {};
    return _wstat64(path.c_str(), &status) == 0 ? static_cast<int64_t>(status.st_mtime) : 0;
}

state_cache::state_cache(reader read, clock now, file_time modified, std::chrono::milliseconds lock_wait)
    : lock_wait_(lock_wait), read_(std::move(read)), now_(std::move(now)), modified_(std::move(modified)) {}

bool state_cache::load(State& state) {
    const std::unique_lock guard(lock_, lock_wait_);
    if (!guard.owns_lock()) {
        return false;
    }
    bool reload = true;
    if (cached_) {
        reload = modified_(files::append_path_quoted(cached_->setup_folder, L"setup.ini")) > previous_load_;
    }
    previous_load_ = now_();
    if (!reload) {
        state = *cached_;
        return true;
    }
    if (!read_(state)) {
        previous_load_ = 0;
        return false;
    }
    cached_ = state;
    return true;
}

} // namespace detail

bool State::load() {
    // Never destroyed: a load from a thread still running at process exit finds it intact.
    static detail::state_cache* const cache = new detail::state_cache(
        [](State& state) { return state.read(); }, [] { return static_cast<int64_t>(std::time(nullptr)); },
        detail::file_modification_time);
    return cache->load(*this);
}

} // namespace zel::rigwell
