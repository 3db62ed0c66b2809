// map_accessor.cpp: the in-memory storage (see map_accessor.h).
#include "framework/settings/storages/map_accessor.h"

namespace zel::settings_accessor {

namespace {

// Whether writing `written` over `previous` changed the key. An int64 over an int32 compares as
// int64: isEqual would narrow it, and one beyond the int32 range differs from every int32.
bool changes(const settings_lite::Value& previous, const settings_lite::Value& written) {
    if (previous.kind() == settings_lite::value_kind::int32 && written.kind() == settings_lite::value_kind::int64) {
        // For example, 4294967301 written over 5 counts as a change, although its low 32 bits are
        // also 5.
        return previous.toInt64() != written.toInt64();
    }
    return !previous.isEqual(written);
}

} // namespace

// Looks up with find, since operator[] would insert missing names while only the shared lock is
// held. The value is copied out under the lock, so the result stays valid when another thread then
// overwrites or deletes the key.
std::optional<settings_lite::Value> MapAccessor::read(const std::wstring& object, const std::wstring& key) {
    const sync::shared_lock reading(lock_);
    const auto found_object = content_.find(object);
    if (found_object == content_.end()) {
        return std::nullopt;
    }
    const auto found_key = found_object->second.find(key);
    if (found_key == found_object->second.end()) {
        return std::nullopt;
    }
    return found_key->second;
}

// Stores under the exclusive lock, but signals and reports after releasing it, so a callback that
// uses this storage does not block on lock_.
void MapAccessor::write(const std::wstring& object, const std::wstring& key, const settings_lite::Value& value) {
    const bool listening = static_cast<bool>(change_callback());
    std::optional<settings_lite::Value> old_value;
    {
        const sync::unique_lock writing(lock_);
        keys_map& keys = content_[object];
        // The old value has to be copied before the assignment below overwrites it; without a
        // callback the copy is skipped.
        if (listening) {
            const auto found = keys.find(key);
            if (found != keys.end()) {
                old_value = found->second;
            }
        }
        keys[key] = value;
    }
    if (const HANDLE event = change_event()) {
        SetEvent(event);
    }
    // A key that did not exist is compared as an empty Value, while old_value still tells Added
    // from Changed.
    const settings_lite::Value previous = old_value.value_or(settings_lite::Value());
    if (listening && changes(previous, value)) {
        report({{old_value ? ChangeType::Changed : ChangeType::Added, object, key, value}});
    }
}

void MapAccessor::deleteObject(const std::wstring& object) {
    const bool listening = static_cast<bool>(change_callback());
    std::vector<ChangeRecord> records;
    {
        const sync::unique_lock writing(lock_);
        const auto found = content_.find(object);
        if (found == content_.end()) {
            return;
        }
        // The key names are collected before the erase destroys them, one Removed record per key,
        // in the map's unspecified order.
        if (listening) {
            for (const auto& entry : found->second) {
                records.push_back({ChangeType::Removed, object, entry.first, {}});
            }
        }
        content_.erase(found);
    }
    report(records);
}

// An erase count of 0 means the key was missing, and then nothing is reported. Removing the last
// key leaves the object behind with an empty map.
void MapAccessor::deleteValue(const std::wstring& object, const std::wstring& key) {
    {
        const sync::unique_lock writing(lock_);
        const auto found = content_.find(object);
        if (found == content_.end() || found->second.erase(key) == 0) {
            return;
        }
    }
    report({{ChangeType::Removed, object, key, {}}});
}

} // namespace zel::settings_accessor
