// installer_state_cache.h: the process-wide copy of the installer state behind State::load.
//
// One lock guards the whole load; a load that cannot have it within its wait (another thread's
// read hangs, product_state_wait.h) fails as a failed read would, without touching the copy. A
// load re-reads the installation when there is no copy yet
// or when setup.ini's last-modification time (whole seconds) is later than the time of the
// previous load call; otherwise it hands out the copy. A failed read keeps the copy and resets
// the previous-call time to 0, so the next load reads again whenever setup.ini exists.
//
// The clock, the file-time query and the reader are parameters so that tests can run the
// decisions on their own instance; State::load uses the process's one instance with the real
// ones.
//
//   zel::rigwell::detail::state_cache cache(read, std::time, zel::rigwell::detail::file_modification_time);
//   zel::rigwell::State state;
//   bool ok = cache.load(state);
#pragma once
#include "framework/product/installer/installer_state.h"
#include "framework/product/product_state_wait.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace zel::rigwell::detail {

// The file's last-modification time in seconds since 1970 (C runtime wide stat); 0 when the
// file cannot be examined.
int64_t file_modification_time(const std::wstring& path);

class state_cache {
public:
    using reader = std::function<bool(State&)>;
    using clock = std::function<int64_t()>;
    using file_time = std::function<int64_t(const std::wstring&)>;

    state_cache(reader read, clock now, file_time modified,
                std::chrono::milliseconds lock_wait = product::product_state_wait);
    state_cache(const state_cache&) = delete;
    state_cache& operator=(const state_cache&) = delete;

    bool load(State& state);

private:
    std::timed_mutex lock_;
    std::chrono::milliseconds lock_wait_;
    reader read_;
    clock now_;
    file_time modified_;
    std::optional<State> cached_;
    int64_t previous_load_ = 0;
};

} // namespace zel::rigwell::detail
