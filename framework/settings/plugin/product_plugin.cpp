// product_plugin.cpp: loading and unloading the product's settings plug-in (see
// product_plugin.h).
#include "framework/settings/plugin/product_plugin.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/settings/locations/settings_config.h"
#include "framework/settings/paths/settings_log.h"

namespace zel::settings {

// Runs the product plug-in's load and unload functions, whose addresses are read afresh from the
// settings configuration on each call. The table marks the loaded state: Load creates it before
// calling out, and Unload does nothing without it.
ProductPlugin::~ProductPlugin() {
    try {
        Unload();
    } catch (const std::exception& e) {
        log_exception(settings_tag, e, "product plug-in unload failed");
    }
}

void ProductPlugin::Load() {
    SettingsConfig config;
    config.ReadPluginFunctions();
    if (config.CurrentLoadFunction == 0) {
        return;
    }
    table_ = std::make_unique<ProductPluginTable>();
    try {
        reinterpret_cast<ProductPluginLoadFn>(config.CurrentLoadFunction)(table_.get());
    } catch (const exceptions::error& e) {
        // The table stays in place after this error, so a later Unload still calls the plug-in's
        // unload function.
        log_exception(settings_tag, e, "product plug-in load failed");
    }
}

void ProductPlugin::Unload() {
    if (!table_) {
        return;
    }
    SettingsConfig config;
    config.ReadPluginFunctions();
    if (config.CurrentUnloadFunction != 0) {
        try {
            reinterpret_cast<ProductPluginUnloadFn>(config.CurrentUnloadFunction)();
        } catch (const exceptions::error& e) {
            log_exception(settings_tag, e, "product plug-in unload failed");
        }
    }
    // Freed only after the unload function has returned, because the plug-in was given this
    // pointer at load.
    table_.reset();
}

} // namespace zel::settings
