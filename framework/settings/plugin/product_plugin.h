// product_plugin.h: zel::settings::ProductPlugin, the product's settings plug-in as the
// settings layer loads it.
//
// A host that wants one publishes the plug-in's load and unload functions in the settings
// configuration (settings_config.h). Loading hands the load function a zeroed table of three
// entries for it to fill: further built-in defaults, a factory of the marshalling client that
// forwards store operations into the product's service, and a factory that overrides the store
// locations. Failures of the plug-in's own functions are logged and otherwise ignored.
//
//   zel::settings::ProductPlugin plugin;
//   plugin.Load();
//   if (plugin.table() && plugin.table()->client_factory) { ... }
//   plugin.Unload();
#pragma once
#include "framework/settings/defaults/property_defaults.h"

#include <memory>
#include <string>

namespace zel::settings_accessor {
class SettingsAccessor;
}

namespace zel::settings {

class IMarshallingClient;

// Store locations supplied by the product instead of the folder rules.
class IStoreLocationsOverride {
public:
    virtual ~IStoreLocationsOverride() = default;
    // The store path of a property path; a zel::exceptions::error falls back to the own rules.
    virtual std::wstring Resolve(const PropertyPath& path) = 0;
    virtual void RegisterFolders(const std::wstring& ini_store, const std::wstring& def_store) = 0;
};

using MarshallingClientFactory = void (*)(std::unique_ptr<IMarshallingClient>* result);
using StoreLocationsOverrideFactory =
    std::unique_ptr<IStoreLocationsOverride> (*)(settings_accessor::SettingsAccessor& accessor);

// Three pointer-size entries, zero until the plug-in fills them.
struct ProductPluginTable {
    ExtraDefaultsProvider extra_defaults = nullptr;
    MarshallingClientFactory client_factory = nullptr;
    StoreLocationsOverrideFactory locations_override = nullptr;
};
static_assert(sizeof(ProductPluginTable) == 3 * sizeof(void*));

using ProductPluginLoadFn = void (*)(ProductPluginTable* table);
using ProductPluginUnloadFn = void (*)();

class ProductPlugin {
public:
    ProductPlugin() = default;
    ProductPlugin(const ProductPlugin&) = delete;
    ProductPlugin& operator=(const ProductPlugin&) = delete;
    // Unloads; a failure is logged, never thrown out of the destructor.
    ~ProductPlugin();

    // Calls the configured load function with a new zeroed table; nothing when none is configured.
    void Load();
    // Calls the configured unload function and frees the table.
    void Unload();

    // Null when no plug-in is loaded.
    const ProductPluginTable* table() const noexcept { return table_.get(); }

private:
    std::unique_ptr<ProductPluginTable> table_;
};

} // namespace zel::settings
