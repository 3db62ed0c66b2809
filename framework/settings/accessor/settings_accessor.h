// settings_accessor.h: zel::settings_accessor::SettingsAccessor, the storage registry.
//
// It turns a property path into a storage and an (object, key) pair: the scheme selects how
// storages are made (a folder and a factory per scheme, or explicit storages registered for a
// location), the location one storage, object and property the storage's object and key.
// Scheme and location aliases are resolved first, one step each. Reads fall back to the
// built-in defaults, then to the caller's fallback (marked isDefault). Ini files can also be
// addressed by their full name (object storages; their changes are not reported).
//
// Every change a registered storage reports reaches the listeners whose pattern matches the
// changed path (empty pattern parts match anything, the rest ignore case), on the reporting
// thread. Listeners are called without the listener lock held, so a listener may trigger more
// reports, or add and remove listeners, without deadlocking; one removed while a dispatch is
// under way is not called again. Removing a listener (dropping its handle) waits until its
// callback no longer runs on another thread, so the callback may use what the handle's owner
// frees next; a callback may drop its own handle. A callback that drops another listener's
// handle waits for that listener's calls: two callbacks must not drop each other's.
//
// Schemes, locations and file names are keys compared exactly.
//
//   accessor.setGenericAccessor(L"mem", L"", [](const std::wstring&, const std::wstring&) {
//       return std::make_shared<zel::settings_accessor::MapAccessor>(); });
//   accessor.setValue(zel::settings_lite::PropertyPath(L"mem://m/o/p"), zel::settings_lite::Value(L"x"));
//   auto listening = accessor.addListener(callback, zel::settings_lite::PropertyPath());
#pragma once
#include "framework/core/lifetime/critical_section.h"
#include "framework/settings/accessor/listener_calls.h"
#include "framework/settings/defaults/property_defaults.h"
#include "framework/settings/paths/property_path.h"
#include "framework/settings/values/accessor_base.h"
#include "framework/tasks/sync/shared_mutex.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace zel::settings_accessor {

using AccessorFactory =
    std::function<std::shared_ptr<AccessorBase>(const std::wstring& folder, const std::wstring& location)>;
using ListenerCallback =
    std::function<void(ChangeType, const settings_lite::PropertyPath& path, const settings_lite::Value& value)>;

class SettingsAccessor;

struct ChangeListener {
    ListenerCallback callback;
    settings_lite::PropertyPath pattern;
    ListenerCalls calls;
};

// Removes its listener when it goes.
class ListenerRegistration {
public:
    ListenerRegistration(SettingsAccessor& owner, std::shared_ptr<ChangeListener> listener)
        : owner_(owner), listener_(std::move(listener)) {}
    ~ListenerRegistration();
    ListenerRegistration(const ListenerRegistration&) = delete;
    ListenerRegistration& operator=(const ListenerRegistration&) = delete;

private:
    SettingsAccessor& owner_;
    std::shared_ptr<ChangeListener> listener_;
};

using ListenerHandle = std::unique_ptr<ListenerRegistration>;

class SettingsAccessor {
public:
    SettingsAccessor();
    SettingsAccessor(const SettingsAccessor&) = delete;
    SettingsAccessor& operator=(const SettingsAccessor&) = delete;

    // Configuration.
    void setGenericAccessor(const std::wstring& scheme, const std::wstring& folder, AccessorFactory factory);
    // Drops one trailing backslash; the scheme's generic storages are dropped and made anew.
    void setSchemePath(const std::wstring& scheme, std::wstring folder);
    void addSchemeAlias(const std::wstring& alias, const std::wstring& scheme);
    void addLocationAlias(const std::wstring& scheme, const std::wstring& alias, const std::wstring& location);
    void addLocationStorage(const std::wstring& scheme, const std::wstring& location,
                            std::shared_ptr<AccessorBase> storage);
    void removeLocationStorage(const std::wstring& scheme, const std::wstring& location);

    // Access.
    settings_lite::PropertyPath resolveAliases(const settings_lite::PropertyPath& path);
    // 0 with the value, or 3 (output untouched) when neither a store, the defaults nor the
    // fallback has one.
    std::uint32_t getValue(const settings_lite::PropertyPath& path, settings_lite::Value& value,
                           const settings_lite::Value& fallback);
    void setValue(const settings_lite::PropertyPath& path, const settings_lite::Value& value);
    // The whole object when the property is empty.
    void deleteProperty(const settings_lite::PropertyPath& path);
    std::uint32_t getFileValue(const std::wstring& file, const std::wstring& section, const std::wstring& key,
                               settings_lite::Value& value, const settings_lite::Value& fallback);
    // The value stored at this moment, without defaults or fallback (the storage's readCurrent),
    // for decisions that skip a write.
    std::optional<settings_lite::Value> getCurrentValue(const settings_lite::PropertyPath& path);
    std::optional<settings_lite::Value> getCurrentFileValue(const std::wstring& file, const std::wstring& section,
                                                            const std::wstring& key);
    void setFileValue(const std::wstring& file, const std::wstring& section, const std::wstring& key,
                      const settings_lite::Value& value);
    // Error 3 "don't know how to use scheme" / "no accessor for scheme" when nothing makes one.
    std::shared_ptr<AccessorBase> getStorage(const std::wstring& scheme, const std::wstring& location);
    std::shared_ptr<AccessorBase> getObjectStorage(const std::wstring& file);

    // Listeners.
    ListenerHandle addListener(ListenerCallback callback, const settings_lite::PropertyPath& pattern);
    // Returns once the callback runs on no other thread and will not be called again.
    void removeListener(const std::shared_ptr<ChangeListener>& listener);

    // Every storage: forget cached content / stop watching for good (also storages made later).
    void reloadAll();
    void stopWatchingAll();

    settings::PropertyDefaults& defaults() noexcept { return defaults_; }

private:
    using storages_map = std::unordered_map<std::wstring, std::unordered_map<std::wstring, std::shared_ptr<AccessorBase>>>;

    std::shared_ptr<AccessorBase> findStorage(const std::wstring& scheme, const std::wstring& location);
    void bindChangeCallback(AccessorBase& storage, const std::wstring& scheme, const std::wstring& location);
    void dispatch(ChangeType type, const settings_lite::PropertyPath& path, const settings_lite::Value& value);
    // Every explicit, generic and object storage, in that order.
    std::vector<std::shared_ptr<AccessorBase>> allStorages();

    sync::shared_mutex listeners_lock_;
    std::set<std::shared_ptr<ChangeListener>> listeners_;
    std::atomic<bool> watch_{true};
    sync::shared_mutex creation_lock_;
    sync::shared_mutex generic_lock_;
    storages_map generic_;
    sync::shared_mutex explicit_lock_;
    storages_map explicit_;
    sync::shared_mutex factories_lock_;
    std::unordered_map<std::wstring, AccessorFactory> factories_;
    sync::shared_mutex folders_lock_;
    std::unordered_map<std::wstring, std::wstring> folders_;
    sync::shared_mutex objects_lock_;
    std::unordered_map<std::wstring, std::shared_ptr<AccessorBase>> objects_;
    sync::shared_mutex scheme_aliases_lock_;
    std::unordered_map<std::wstring, std::wstring> scheme_aliases_;
    sync::shared_mutex location_aliases_lock_;
    std::unordered_map<std::wstring, std::unordered_map<std::wstring, std::wstring>> location_aliases_;
    threading::critical_section object_creation_lock_;
    settings::PropertyDefaults defaults_;
};

} // namespace zel::settings_accessor
