// typed_property_access.h: zel::settings::TypedPropertyAccess, the layer every typed read and
// write of the settings module passes through.
//
// On resolved locations it checks the parts (reads of an empty store path, section or key give
// 87; writes to an empty section or a section still holding a wildcard, and string values
// holding a NUL, throw 87), sends the
// welcome-screen property of the settings ini file to its registry home, and routes the rest
// (marshalling_routing.h). Reads by property path also consult the overlay store: a ".const"
// section of the overlay forces a value, the overlay's plain section supplies one where the
// store has none; a value found only among the built-in defaults is a success here. Each read by
// path records its outcome in the property cache. String lists travel as their joined text.
//
//   zel::settings::TypedPropertyAccess typed(access, routing, locations, context);
//   zel::settings::VelmoraPropertyPath path(L"avcfg://settings/Common/LogMaxSize");
//   std::int32_t size = 0;
//   std::uint32_t result = typed.GetInt32ByPath(path, size);   // 0 with 4096 from the defaults
#pragma once
#include "framework/settings/access/marshalling_routing.h"
#include "framework/settings/access/property_store_access.h"
#include "framework/settings/cache/property_cache.h"
#include "framework/settings/locations/store_paths.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zel::settings {

inline constexpr const wchar_t* task_guid_wildcard = L"***TaskGUID***";
inline constexpr const wchar_t* provider_ini_wildcard = L"***ProviderINI***";

class TypedPropertyAccess {
public:
    TypedPropertyAccess(PropertyStoreAccess& access, MarshallingRouting& routing, IStorePaths& locations,
                        SettingsContext& context);

    // The cache may be replaced or dropped while reads run; readers hold their own reference.
    void SetCache(std::shared_ptr<PropertyCache> cache) { cache_.store(std::move(cache)); }

    // Resolved locations.
    std::uint32_t GetInt32(const PhysicalPropertyPath& where, std::int32_t& value);
    std::uint32_t GetInt64(const PhysicalPropertyPath& where, std::int64_t& value);
    std::uint32_t GetString(const PhysicalPropertyPath& where, std::wstring& value);
    std::uint32_t GetStringList(const PhysicalPropertyPath& where, std::vector<std::wstring>& value);
    std::uint32_t SetInt32(const PhysicalPropertyPath& where, std::int32_t value);
    std::uint32_t SetInt64(const PhysicalPropertyPath& where, std::int64_t value);
    std::uint32_t SetString(const PhysicalPropertyPath& where, const std::wstring& value);
    // A null value removes.
    std::uint32_t SetString(const PhysicalPropertyPath& where, const wchar_t* value);
    std::uint32_t SetStringList(const PhysicalPropertyPath& where, const std::vector<std::wstring>& value);
    bool PropertyExists(const PhysicalPropertyPath& where);

    // Property paths: reads with overlays and cache; writes resolve and write.
    std::uint32_t GetInt32ByPath(PropertyPath& path, std::int32_t& value);
    std::uint32_t GetInt64ByPath(PropertyPath& path, std::int64_t& value);
    std::uint32_t GetStringByPath(PropertyPath& path, std::wstring& value);
    std::uint32_t GetStringListByPath(PropertyPath& path, std::vector<std::wstring>& value);
    std::uint32_t SetStringByPath(const PropertyPath& path, const std::wstring& value);
    std::uint32_t SetInt32ByPath(const PropertyPath& path, std::int32_t value);

    // Paths as text; any failure is logged and gives 87.
    std::uint32_t SetStringByText(const std::wstring& text, const std::wstring& value);
    std::uint32_t SetStringListByText(const std::wstring& text, const std::vector<std::wstring>& value);
    std::uint32_t SetInt64ByText(const std::wstring& text, std::int64_t value);
    std::uint32_t SetInt32ByText(const std::wstring& text, std::int32_t value);
    std::uint32_t DeleteByText(const std::wstring& text);

    // Properties of a provider's ini location, given by the caller (or "***ProviderINI***").
    std::uint32_t GetProviderString(const std::wstring& provider, const std::wstring& text, std::wstring& value);
    std::uint32_t GetProviderInt32(const std::wstring& provider, const std::wstring& text, std::int32_t& value);
    std::uint32_t SetProviderString(const std::wstring& provider, const std::wstring& text, const std::wstring& value);
    std::uint32_t SetProviderInt32(const std::wstring& provider, const std::wstring& text, std::int32_t value);

    // 0 settings ini, 1 servers.def, 2 config.def, 3 LocalMachine, 4 CurrentUser; 1168 otherwise.
    std::uint32_t SetStringInStore(std::int32_t selector, const std::wstring& section, const std::wstring& key,
                                   const wchar_t* value);

private:
    bool is_welcome_screen(const PhysicalPropertyPath& where);
    template <class Value, class Reader>
    std::uint32_t read_by_path(PropertyPath& path, Value& value, Reader reader);
    // Reads a copy of the path on the overlay store with the given object; 3 when it has no store.
    template <class Value, class Reader>
    std::uint32_t read_overlay(const PropertyPath& path, const PropertyPath& overlay, const std::wstring& object,
                               Value& value, Reader reader);
    template <class Write>
    std::uint32_t write_checked(const PhysicalPropertyPath& where, Write write);
    template <class Setter>
    std::uint32_t set_by_text(const std::wstring& text, Setter setter);
    // The provider rule: the path's location must be the provider's (or the wildcard for it).
    bool provider_location(const std::wstring& provider, PropertyPath& path);

    PropertyStoreAccess& access_;
    MarshallingRouting& routing_;
    IStorePaths& locations_;
    SettingsContext& context_;
    std::atomic<std::shared_ptr<PropertyCache>> cache_;
};

} // namespace zel::settings
