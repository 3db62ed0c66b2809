// property_defaults.h: zel::settings::PropertyDefaults, the built-in default of every property.
//
// A map from lite path to value whose keys compare part by part without regard to case (the
// marker is not compared). Every key first passes through the key transform the owner gives
// (the storage registry's scheme and location aliases), so legacy and current names meet in one
// key. Every default added here is a wide-string value marked isDefault, so that whoever reads
// it can tell it from a stored value; the typed lookups convert on the way out. A lookup that finds nothing is logged once per path at debug level.
//
//   zel::settings::PropertyDefaults defaults([](const auto& path) { return path; });
//   zel::settings::AddBuiltInDefaults(defaults, nullptr);
//   std::int32_t size = 0;
//   defaults.GetDefaultInt32(zel::settings::VelmoraPropertyPath(L"avcfg://settings/Common/LogMaxSize"), size);
#pragma once
#include "framework/settings/paths/property_path.h"
#include "framework/settings/values/value.h"
#include "framework/tasks/sync/shared_mutex.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zel::settings {

using PathTransform = std::function<settings_lite::PropertyPath(const settings_lite::PropertyPath&)>;

class PropertyDefaults {
public:
    explicit PropertyDefaults(PathTransform transform);

    // -1 "attempted to add a default twice" when the key is present.
    void AddDefault(const settings_lite::PropertyPath& path, const settings_lite::Value& value);
    // True when the key was new, false when its value was replaced.
    bool SetDefault(const settings_lite::PropertyPath& path, const settings_lite::Value& value);
    // With `transformed`, the path has been through the key transform already.
    std::optional<settings_lite::Value> FindDefault(const settings_lite::PropertyPath& path, bool transformed = false);
    // True when there was one.
    bool EraseDefault(const settings_lite::PropertyPath& path);

    // 0 for a new default, 183 when one was replaced.
    std::uint32_t SetDefaultInt32(const settings_lite::PropertyPath& path, std::int32_t value);
    std::uint32_t SetDefaultInt64(const settings_lite::PropertyPath& path, std::int64_t value);
    std::uint32_t SetDefaultString(const settings_lite::PropertyPath& path, const std::wstring& value);
    std::uint32_t SetDefaultStringList(const settings_lite::PropertyPath& path, const std::vector<std::wstring>& value);

    // True with the converted default in the output; false (output untouched) without one or
    // when it does not convert.
    bool GetDefaultString(PropertyPath& path, std::wstring& value);
    bool GetDefaultInt64(PropertyPath& path, std::int64_t& value);
    bool GetDefaultInt32(PropertyPath& path, std::int32_t& value);

private:
    struct key_hash {
        std::size_t operator()(const settings_lite::PropertyPath& path) const;
    };
    struct key_equal {
        bool operator()(const settings_lite::PropertyPath& left, const settings_lite::PropertyPath& right) const;
    };

    template <class Result, class Convert>
    bool lookup(PropertyPath& path, Result& value, Convert convert);
    void report_missing(PropertyPath& path);

    PathTransform transform_;
    sync::shared_mutex lock_;
    std::unordered_map<settings_lite::PropertyPath, settings_lite::Value, key_hash, key_equal> entries_;
    sync::shared_mutex reported_lock_;
    std::set<std::wstring> reported_;
};

// Further defaults offered by the product plug-in: (path text, value text) pairs.
using DefaultRows = std::vector<std::pair<std::wstring, std::wstring>>;
using ExtraDefaultsProvider = std::shared_ptr<DefaultRows> (*)();

// Adds the built-in table, then the provider's rows (when given), each path made a
// VelmoraPropertyPath. A duplicate anywhere throws AddDefault's error.
void AddBuiltInDefaults(PropertyDefaults& defaults, ExtraDefaultsProvider extra);

// The built-in table as (path text, value text) rows, in table order.
const DefaultRows& BuiltInDefaultRows();

} // namespace zel::settings
