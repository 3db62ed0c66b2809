// map_accessor.h: zel::settings_accessor::MapAccessor, the storage of the "mem" scheme.
//
// Values live only in the process, stored whole (kind and isDefault come back unchanged).
// Objects and keys compare exactly; objects are flat names ('a' and 'a/b' are unrelated).
// Every write signals the change event, also when nothing changed.
//
//   auto storage = std::make_shared<zel::settings_accessor::MapAccessor>();
//   storage->write(L"Obj", L"k", zel::settings_lite::Value(std::int32_t{7}));
#pragma once
#include "framework/settings/values/accessor_base.h"
#include "framework/tasks/sync/shared_mutex.h"

#include <unordered_map>

namespace zel::settings_accessor {

class MapAccessor final : public AccessorBase {
public:
    std::optional<settings_lite::Value> read(const std::wstring& object, const std::wstring& key) override;
    void write(const std::wstring& object, const std::wstring& key, const settings_lite::Value& value) override;
    void deleteObject(const std::wstring& object) override;
    void deleteValue(const std::wstring& object, const std::wstring& key) override;
    void reload() override {}
    void stopWatching() override {}

private:
    using keys_map = std::unordered_map<std::wstring, settings_lite::Value>;

    sync::shared_mutex lock_;
    std::unordered_map<std::wstring, keys_map> content_;
};

} // namespace zel::settings_accessor
