// module_host.h: how the settings module tests host the module: the first use publishes fresh
// store folders and the test product's answers, then acquires the module, as a hosting process
// must (a failed first creation would stay for the whole process). Every later use gets the same
// module.
//
// The recorder collects what subscribers get on the task threads; waits are bounded by 2 s on a
// native machine, scaled by the machine's pace: an upper bound for a notification that must come,
// not a measure of speed.
//
//   zel::settings::ISettingsModule& settings = zel::test_support::hosted_settings_module();
//   settings.SetInt32(L"avcfg://settings/Common/Level", 3);
#pragma once
#include "framework/settings/module/settings_module_ifc.h"
#include "testing/hang_bound.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include <windows.h>

namespace zel::test_support {

settings::ISettingsModule& hosted_settings_module();
const std::wstring& hosted_ini_folder();
const std::wstring& hosted_def_folder();

// A location no other test writes to, "t<n>", for the ini and definition stores.
std::wstring unique_location();

// How long a notification may take on a native machine; scaled, it only ends a hang.
inline constexpr std::chrono::seconds notification_limit{2};

template <class Entry>
class recorder {
public:
    void add(Entry entry) {
        const std::lock_guard guard(lock_);
        entries_.push_back(std::move(entry));
        changed_.notify_all();
    }
    // True once at least `count` entries came, within the hang bound of the limit.
    bool wait_for(std::size_t count) {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, hang_bound(notification_limit), [&] { return entries_.size() >= count; });
    }
    std::vector<Entry> entries() {
        const std::lock_guard guard(lock_);
        return entries_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Entry> entries_;
};

} // namespace zel::test_support
