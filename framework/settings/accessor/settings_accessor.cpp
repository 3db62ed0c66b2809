// settings_accessor.cpp: the storage registry (see settings_accessor.h).
#include "framework/settings/accessor/settings_accessor.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/settings/paths/settings_log.h"
#include "framework/settings/storages/ini_accessor.h"

namespace zel::settings_accessor {

namespace {

// The pointer leads into the map itself, so it may be used only while the map's lock is held;
// callers copy what they need before they release it.
template <class Map, class Key>
const typename Map::mapped_type* find_in(const Map& map, const Key& key) {
    const auto found = map.find(key);
    return found == map.end() ? nullptr : &found->second;
}

// Gives the value found, else the caller's fallback marked as a default; ERROR_PATH_NOT_FOUND
// (value untouched) when there is neither.
std::uint32_t found_or_fallback(std::optional<settings_lite::Value> found, const settings_lite::Value& fallback,
                                settings_lite::Value& value) {
    if (found) {
        value = std::move(*found);
        return ERROR_SUCCESS;
    }
    // An empty Value counts as no fallback, so a caller cannot ask for an empty default.
    if (fallback.empty()) {
        return ERROR_PATH_NOT_FOUND;
    }
    value = fallback;
    value.isDefault = true;
    return ERROR_SUCCESS;
}

} // namespace

// Destroying the handle removes the listener and may block until its calls on other threads end.
// The accessor must outlive its handles, since owner_ is used here.
ListenerRegistration::~ListenerRegistration() {
    owner_.removeListener(listener_);
}

// The defaults resolve aliases through this object at the time of each lookup, so aliases added
// later count too. The captured pointer ties the lambda to this object's address.
SettingsAccessor::SettingsAccessor()
    : defaults_([this](const settings_lite::PropertyPath& path) { return resolveAliases(path); }) {}

void SettingsAccessor::setGenericAccessor(const std::wstring& scheme, const std::wstring& folder,
                                          AccessorFactory factory) {
    // Besides recording the folder, this drops the storages created for the scheme so far.
    // Storages added through addLocationStorage stay.
    setSchemePath(scheme, folder);
    {
        const sync::unique_lock writing(factories_lock_);
        factories_[scheme] = std::move(factory);
    }
    settings::log_printf(log::level::debug, settings::settings_lite_tag, "generic accessor for scheme %S set",
                         scheme.c_str());
}

void SettingsAccessor::setSchemePath(const std::wstring& scheme, std::wstring folder) {
    // Takes off one trailing backslash: "conf\" is kept as "conf". An empty folder is accepted,
    // and getStorage passes it on to the factory.
    if (!folder.empty() && folder.back() == L'\\') {
        folder.pop_back();
    }
    {
        const sync::unique_lock writing(folders_lock_);
        folders_[scheme] = folder;
    }
    settings::log_printf(log::level::debug, settings::settings_lite_tag, "scheme %S path set to \"%S\"",
                         scheme.c_str(), folder.c_str());
    std::unordered_map<std::wstring, std::shared_ptr<AccessorBase>> dropped;
    {
        const sync::unique_lock writing(generic_lock_);
        const auto found = generic_.find(scheme);
        if (found == generic_.end()) {
            return;
        }
        // Whoever still holds one of these storages keeps it alive and goes on using it; the next
        // getStorage for the scheme creates a new one with the new folder.
        dropped = std::move(found->second);
        generic_.erase(found);
    }
    settings::log_printf(log::level::debug, settings::settings_lite_tag, "storages for scheme %S deleted",
                         scheme.c_str());
    // The dropped storages go here, outside the lock.
}

void SettingsAccessor::addSchemeAlias(const std::wstring& alias, const std::wstring& scheme) {
    const sync::unique_lock writing(scheme_aliases_lock_);
    scheme_aliases_[alias] = scheme;
}

void SettingsAccessor::addLocationAlias(const std::wstring& scheme, const std::wstring& alias,
                                        const std::wstring& location) {
    const sync::unique_lock writing(location_aliases_lock_);
    // The scheme must be the real one and not an alias, because resolveAliases replaces the scheme
    // before it looks here. A second call with the same alias replaces the first.
    location_aliases_[scheme][alias] = location;
}

// The storage must not be null. It is kept under the names as given, while reads look it up by
// resolved names, so an alias passed here would not be found by a path that uses that alias. It
// hides a generic storage of the same scheme and location, since findStorage looks at explicit_
// first.
void SettingsAccessor::addLocationStorage(const std::wstring& scheme, const std::wstring& location,
                                          std::shared_ptr<AccessorBase> storage) {
    std::shared_ptr<AccessorBase> replaced;
    {
        const sync::unique_lock creating(creation_lock_);
        const sync::unique_lock writing(explicit_lock_);
        std::shared_ptr<AccessorBase>& place = explicit_[scheme][location];
        // The storage is copied into the map because it is still used below; the one it replaces
        // is released at the end, with no lock held.
        replaced = std::exchange(place, storage);
    }
    if (!watch_) {
        storage->stopWatching();
    }
    bindChangeCallback(*storage, scheme, location);
    settings::log_printf(log::level::debug, settings::settings_lite_tag,
                         "added location storage for scheme %S and location %S", scheme.c_str(), location.c_str());
    replaced.reset();
}

// Later lookups fall back to a generic storage, created on demand if the scheme has a factory.
// Removing an unknown location changes nothing. The storage is released on return, after both
// locks.
void SettingsAccessor::removeLocationStorage(const std::wstring& scheme, const std::wstring& location) {
    std::shared_ptr<AccessorBase> removed;
    {
        const sync::unique_lock creating(creation_lock_);
        const sync::unique_lock writing(explicit_lock_);
        if (const auto found = explicit_.find(scheme); found != explicit_.end()) {
            if (const auto entry = found->second.find(location); entry != found->second.end()) {
                removed = std::move(entry->second);
                found->second.erase(entry);
            }
        }
    }
    settings::log_printf(log::level::debug, settings::settings_lite_tag,
                         "removed location storage for scheme %S and location %S", scheme.c_str(), location.c_str());
}

// Each part is replaced at most once, without following chains: with aliases a to b and b to c,
// scheme a becomes b. The location is looked up under the scheme that results, so the order of the
// two steps matters.
settings_lite::PropertyPath SettingsAccessor::resolveAliases(const settings_lite::PropertyPath& path) {
    settings_lite::PropertyPath resolved = path;
    {
        const sync::shared_lock reading(scheme_aliases_lock_);
        if (const std::wstring* scheme = find_in(scheme_aliases_, resolved.scheme)) {
            resolved.scheme = *scheme;
        }
    }
    const sync::shared_lock reading(location_aliases_lock_);
    if (const auto* locations = find_in(location_aliases_, resolved.scheme)) {
        if (const std::wstring* location = find_in(*locations, resolved.location)) {
            resolved.location = *location;
        }
    }
    return resolved;
}

// Gives null when neither map has the storage. The shared_ptr is copied under the map's lock, so
// the result stays valid if the entry is erased right after.
std::shared_ptr<AccessorBase> SettingsAccessor::findStorage(const std::wstring& scheme,
                                                            const std::wstring& location) {
    for (auto [lock, map] : {std::pair{&explicit_lock_, &explicit_}, std::pair{&generic_lock_, &generic_}}) {
        const sync::shared_lock reading(*lock);
        if (const auto* locations = find_in(*map, scheme)) {
            if (const auto* storage = find_in(*locations, location)) {
                return *storage;
            }
        }
    }
    return nullptr;
}

// Finds the storage or creates it on first use. The common case needs only the shared lock. A
// scheme without a folder or a factory throws ERROR_PATH_NOT_FOUND instead of returning null.
std::shared_ptr<AccessorBase> SettingsAccessor::getStorage(const std::wstring& scheme, const std::wstring& location) {
    {
        const sync::shared_lock reading(creation_lock_);
        if (std::shared_ptr<AccessorBase> found = findStorage(scheme, location)) {
            return found;
        }
    }
    const sync::unique_lock creating(creation_lock_);
    // Looks again, because another thread may have created the storage between the release of the
    // shared lock and this exclusive one; without it, two storages could serve one location.
    if (std::shared_ptr<AccessorBase> found = findStorage(scheme, location)) {
        return found;
    }
    std::wstring folder;
    {
        const sync::shared_lock reading(folders_lock_);
        const std::wstring* found = find_in(folders_, scheme);
        if (found == nullptr) {
            throw exceptions::error(ERROR_PATH_NOT_FOUND, L"don't know how to use scheme %ls", scheme.c_str());
        }
        folder = *found;
    }
    AccessorFactory factory;
    {
        const sync::shared_lock reading(factories_lock_);
        const AccessorFactory* found = find_in(factories_, scheme);
        // setSchemePath can register a folder without a factory, so this needs its own check. An
        // empty factory counts as none.
        if (found == nullptr || !*found) {
            throw exceptions::error(ERROR_PATH_NOT_FOUND, L"no accessor for scheme %ls", scheme.c_str());
        }
        factory = *found;
    }
    // Runs on a copy, without factories_lock_, but with creation_lock_ held exclusively: a factory
    // must not call getStorage or addLocationStorage on this accessor, or it would wait for
    // itself.
    std::shared_ptr<AccessorBase> storage = factory(folder, location);
    {
        const sync::unique_lock writing(generic_lock_);
        // Already in the map before its callback is bound, but other callers of getStorage and
        // allStorages wait on creation_lock_ and meet it only when it is complete.
        generic_[scheme][location] = storage;
    }
    if (!watch_) {
        storage->stopWatching();
    }
    bindChangeCallback(*storage, scheme, location);
    settings::log_printf(log::level::debug, settings::settings_lite_tag,
                         "added generic storage for scheme %S and location %S", scheme.c_str(), location.c_str());
    return storage;
}

// One storage per file text exactly as given, so two spellings of one path get two storages.
// object_creation_lock_ is held throughout, so two threads cannot create the same one;
// objects_lock_ is still needed because allStorages reads the map without it. No change callback
// is bound, so these files report nothing to the listeners.
std::shared_ptr<AccessorBase> SettingsAccessor::getObjectStorage(const std::wstring& file) {
    const sync::critical_section_lock creating(object_creation_lock_);
    {
        const sync::shared_lock reading(objects_lock_);
        if (const auto* found = find_in(objects_, file)) {
            return *found;
        }
    }
    std::shared_ptr<AccessorBase> storage = std::make_shared<IniAccessor>(file);
    {
        const sync::unique_lock writing(objects_lock_);
        objects_[file] = storage;
    }
    if (!watch_) {
        storage->stopWatching();
    }
    settings::log_printf(log::level::debug, settings::settings_lite_tag, "added storage for object %S", file.c_str());
    return storage;
}

void SettingsAccessor::bindChangeCallback(AccessorBase& storage, const std::wstring& scheme,
                                          const std::wstring& location) {
    // Scheme and location are captured by value because the callback outlives this call. Reports
    // therefore carry the names the storage is kept under, not the alias a caller may have used.
    storage.setChangeCallback([this, scheme, location](ChangeType type, const std::wstring& object,
                                                       const std::wstring& key, const settings_lite::Value& value) {
        dispatch(type, settings_lite::PropertyPath(scheme, location, object, key, 1), value);
    });
}

void SettingsAccessor::dispatch(ChangeType type, const settings_lite::PropertyPath& path,
                                const settings_lite::Value& value) {
    std::vector<std::shared_ptr<ChangeListener>> matching;
    {
        const sync::shared_lock reading(listeners_lock_);
        for (const std::shared_ptr<ChangeListener>& listener : listeners_) {
            if (path.matches(listener->pattern)) {
                // The shared_ptr keeps the listener object alive until the loop below is done,
                // even if it is removed meanwhile; the ListenerCall then refuses the call.
                matching.push_back(listener);
            }
        }
    }
    // Called without the lock: a listener may cause further reports or change the listeners.
    for (const std::shared_ptr<ChangeListener>& listener : matching) {
        const ListenerCall call(listener->calls);
        if (call.entered()) {
            listener->callback(type, path, value);
        }
    }
}

// The callback may run before this method returns, as soon as the listener is in the set. The
// returned handle must be kept: dropping it removes the listener at once. The pattern is stored as
// given, without alias resolution.
ListenerHandle SettingsAccessor::addListener(ListenerCallback callback, const settings_lite::PropertyPath& pattern) {
    auto listener = std::make_shared<ChangeListener>();
    listener->callback = std::move(callback);
    listener->pattern = pattern;
    {
        const sync::unique_lock writing(listeners_lock_);
        listeners_.insert(listener);
    }
    return std::make_unique<ListenerRegistration>(*this, std::move(listener));
}

void SettingsAccessor::removeListener(const std::shared_ptr<ChangeListener>& listener) {
    {
        const sync::unique_lock writing(listeners_lock_);
        listeners_.erase(listener);
    }
    // Waits only after listeners_lock_ is released: a callback in progress may itself add or
    // remove listeners and needs that lock, so waiting with it held could block both threads for
    // good.
    listener->calls.remove_and_wait();
}

// The stored value comes first, then the built-in default, then the caller's fallback. An unknown
// scheme throws from getStorage before any default is tried.
std::uint32_t SettingsAccessor::getValue(const settings_lite::PropertyPath& path, settings_lite::Value& value,
                                         const settings_lite::Value& fallback) {
    const settings_lite::PropertyPath resolved = resolveAliases(path);
    const std::shared_ptr<AccessorBase> storage = getStorage(resolved.scheme, resolved.location);
    std::optional<settings_lite::Value> found = storage->read(resolved.object, resolved.property);
    if (!found) {
        found = defaults_.FindDefault(resolved, true);
    }
    return found_or_fallback(std::move(found), fallback, value);
}

void SettingsAccessor::setValue(const settings_lite::PropertyPath& path, const settings_lite::Value& value) {
    const settings_lite::PropertyPath resolved = resolveAliases(path);
    getStorage(resolved.scheme, resolved.location)->write(resolved.object, resolved.property, value);
}

void SettingsAccessor::deleteProperty(const settings_lite::PropertyPath& path) {
    const settings_lite::PropertyPath resolved = resolveAliases(path);
    const std::shared_ptr<AccessorBase> storage = getStorage(resolved.scheme, resolved.location);
    // An empty property name deletes the whole object with all it holds, so a caller must not pass
    // one by accident.
    if (resolved.property.empty()) {
        storage->deleteObject(resolved.object);
    } else {
        storage->deleteValue(resolved.object, resolved.property);
    }
}

std::uint32_t SettingsAccessor::getFileValue(const std::wstring& file, const std::wstring& section,
                                             const std::wstring& key, settings_lite::Value& value,
                                             const settings_lite::Value& fallback) {
    // File reads use neither aliases nor the built-in defaults; only the caller's fallback can
    // stand in for a missing value.
    return found_or_fallback(getObjectStorage(file)->read(section, key), fallback, value);
}

// Neither defaults nor a fallback apply, so nullopt means that the storage itself gave no value.
std::optional<settings_lite::Value> SettingsAccessor::getCurrentValue(const settings_lite::PropertyPath& path) {
    const settings_lite::PropertyPath resolved = resolveAliases(path);
    return getStorage(resolved.scheme, resolved.location)->readCurrent(resolved.object, resolved.property);
}

std::optional<settings_lite::Value> SettingsAccessor::getCurrentFileValue(const std::wstring& file,
                                                                          const std::wstring& section,
                                                                          const std::wstring& key) {
    return getObjectStorage(file)->readCurrent(section, key);
}

void SettingsAccessor::setFileValue(const std::wstring& file, const std::wstring& section, const std::wstring& key,
                                    const settings_lite::Value& value) {
    getObjectStorage(file)->write(section, key, value);
}

// Takes a snapshot whose shared_ptrs keep the storages alive, so callers can work on them without
// any lock. Generic storages hidden by an explicit one are included.
std::vector<std::shared_ptr<AccessorBase>> SettingsAccessor::allStorages() {
    std::vector<std::shared_ptr<AccessorBase>> storages;
    {
        const sync::shared_lock creating(creation_lock_);
        for (auto [lock, map] : {std::pair{&explicit_lock_, &explicit_}, std::pair{&generic_lock_, &generic_}}) {
            const sync::shared_lock reading(*lock);
            for (const auto& [scheme, locations] : *map) {
                for (const auto& [location, storage] : locations) {
                    storages.push_back(storage);
                }
            }
        }
    }
    const sync::shared_lock reading(objects_lock_);
    for (const auto& [file, storage] : objects_) {
        storages.push_back(storage);
    }
    return storages;
}

void SettingsAccessor::reloadAll() {
    // No lock is held during the reloads, so a listener called because of one can use this
    // accessor again.
    for (const std::shared_ptr<AccessorBase>& storage : allStorages()) {
        storage->reload();
    }
}

void SettingsAccessor::stopWatchingAll() {
    // Cleared before the walk: a new storage enters its map before its creator reads the flag, so
    // one that the snapshot misses is stopped by its creator. In the reverse order, a storage
    // created in between could keep watching.
    watch_ = false;
    for (const std::shared_ptr<AccessorBase>& storage : allStorages()) {
        storage->stopWatching();
    }
}

} // namespace zel::settings_accessor
