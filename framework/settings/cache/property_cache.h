// property_cache.h: zel::settings::PropertyCache remembers the outcome of reads by property
// path: for each path's full text the value read, or that nothing was found.
//
// Keys compare without regard to case and hash over the case-folded text, so that two spellings
// of one path are always one entry. An entry goes when the storage registry reports a change of
// its path; everything goes when the event "app.tallowin.Update.Done" is raised.
//
//   auto cache = std::make_shared<zel::settings::PropertyCache>(context);
//   cache->Store(path.GetFullText(), zel::settings_lite::Value(L"1033"));
//   std::optional<zel::settings_lite::Value> found;
//   if (cache->Find(path, found) == 0) { ... }   // found empty: known to be absent
#pragma once
#include "framework/settings/context/settings_context.h"
#include "framework/settings/paths/property_path.h"
#include "framework/settings/values/value.h"
#include "framework/tasks/sync/shared_mutex.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

namespace zel::settings {

inline constexpr const char* rules_update_done_event = "app.tallowin.Update.Done";

class PropertyCache {
public:
    // Registers the change listener with the storage registry and the event handler.
    explicit PropertyCache(SettingsContext& context);
    PropertyCache(const PropertyCache&) = delete;
    PropertyCache& operator=(const PropertyCache&) = delete;

    // 0 with the stored outcome (an empty output for "absent"), or 3 on a miss (output untouched).
    // Throws what GetFullText throws.
    std::uint32_t Find(PropertyPath& path, std::optional<settings_lite::Value>& value);
    void Store(const std::wstring& full_text, const std::optional<settings_lite::Value>& value);
    void Erase(PropertyPath& path);
    void Clear();

private:
    struct key_hash {
        std::size_t operator()(const std::wstring& text) const;
    };
    struct key_equal {
        bool operator()(const std::wstring& left, const std::wstring& right) const;
    };

    sync::shared_mutex lock_;
    std::unordered_map<std::wstring, std::optional<settings_lite::Value>, key_hash, key_equal> entries_;
    // Declared last: they go first, before the entries.
    settings_accessor::ListenerHandle listener_;
    EventRegistration event_;
};

} // namespace zel::settings
