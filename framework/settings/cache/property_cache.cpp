// property_cache.cpp: see property_cache.h.
#include "framework/settings/cache/property_cache.h"

#include "framework/core/text/nocase.h"
#include "framework/settings/paths/text_hash.h"

namespace zel::settings {

// Holds read outcomes in one map that readers share and writers lock alone. Lookups and erasures
// build their key text before they take the lock, and the constructor wires up the two callbacks
// that drop entries when settings or rules change. Hash and comparison both disregard case and
// must stay in step, since equal keys have to hash alike.
std::size_t PropertyCache::key_hash::operator()(const std::wstring& text) const {
    return Fnv1a32(nocase::fold(text));
}

bool PropertyCache::key_equal::operator()(const std::wstring& left, const std::wstring& right) const {
    return nocase::compare(left, right) == 0;
}

PropertyCache::PropertyCache(SettingsContext& context) {
    // The empty pattern matches every path, so each change the registry reports reaches the cache.
    listener_ = context.accessor.addListener(
        [this](settings_accessor::ChangeType, const settings_lite::PropertyPath& changed, const settings_lite::Value&) {
            try {
                PropertyPath path(changed);
                Erase(path);
            } catch (const std::exception&) {
                // A path that does not print was never cached.
            }
        },
        settings_lite::PropertyPath());
    // Set by the settings module before it creates the cache (see settings_context.h).
    if (context.subscribe_event) {
        event_ = context.subscribe_event(rules_update_done_event, [this] { Clear(); });
    }
}

std::uint32_t PropertyCache::Find(PropertyPath& path, std::optional<settings_lite::Value>& value) {
    const std::wstring key = path.GetFullText();
    const sync::shared_lock reading(lock_);
    const auto found = entries_.find(key);
    if (found == entries_.end()) {
        return ERROR_PATH_NOT_FOUND;
    }
    // An entry with an empty optional is still a hit, which tells a known absence from a path
    // never stored.
    value = found->second;
    return ERROR_SUCCESS;
}

void PropertyCache::Store(const std::wstring& full_text, const std::optional<settings_lite::Value>& value) {
    const sync::unique_lock writing(lock_);
    // A spelling that differs only in case replaces the outcome but leaves the first key text in
    // place.
    entries_.insert_or_assign(full_text, value);
}

void PropertyCache::Erase(PropertyPath& path) {
    const std::wstring key = path.GetFullText();
    const sync::unique_lock writing(lock_);
    entries_.erase(key);
}

void PropertyCache::Clear() {
    const sync::unique_lock writing(lock_);
    entries_.clear();
}

} // namespace zel::settings
