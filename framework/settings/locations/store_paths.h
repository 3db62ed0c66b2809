// store_paths.h: where the stores are. zel::settings::IStorePaths turns a property path's store
// type and location into a store path (a file for the ini and definition stores, the store
// string for the registry, a name for memory); zel::settings::VelmoraStorePaths implements it
// from the settings configuration (settings_config.h) and the product identity.
//
// The ini store folder is the configured StorePathIni, else the product's data folder; the
// definition store folder StorePathDef, else "Setup\" below the program folder. The settings
// ini file (velmora5.ini for brand 1, settings.ini otherwise), "config.def" and "servers.def" are
// registered with the storage registry under the locations "settings", "config" and "servers";
// any other location of "avcfg" or "avdef" is the file <folder><location>.ini or .def.
// Locations must stay inside their folder: one holding '\', '/', ':' or ".." is refused with
// property_error 87 "Illegal characters in path", one naming a device ("nul", "COM1") with 87
// "Device name in path". The configuration is read again at every access and applied when it
// changed. A folder of ":none:\" means no store of that kind.
//
//   zel::settings::VelmoraStorePaths locations(context);
//   locations.Resolve(zel::settings::PropertyPath(L"avcfg://firewall/x/y"));   // <ini folder>firewall.ini
#pragma once
#include "framework/core/lifetime/critical_section.h"
#include "framework/settings/context/settings_context.h"
#include "framework/settings/paths/property_path.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace zel::settings {

inline constexpr const wchar_t* no_store_path = L":none:\\";

class IStorePaths {
public:
    virtual ~IStorePaths() = default;
    virtual std::wstring IniStore() = 0;
    virtual std::wstring DefStore() = 0;
    virtual std::wstring Resolve(const PropertyPath& path) = 0;
    virtual void RegisterStorage(std::int32_t type, const std::wstring& location, const std::wstring& file) = 0;
    virtual bool UnregisterStorage(std::int32_t type, const std::wstring& location) = 0;
    virtual void SetOverlayPath(std::int32_t type, const std::wstring& location) = 0;
    virtual void ClearOverlayPath() = 0;
    virtual PropertyPath GetOverlayPath() = 0;
    virtual std::wstring SettingsIni() = 0;
    virtual std::wstring ServersDef() = 0;
    virtual std::wstring ConfigDef() = 0;
    virtual std::wstring SettingsFileName() = 0;
    virtual std::wstring ServersDefFileName() = 0;
    virtual std::wstring ConfigDefFileName() = 0;
};

// Refuses an empty location (87 "Property location cannot be empty"), one that would leave its
// store folder or holds a NUL (87 "Illegal characters in path") or names a device instead of a
// file (87 "Device name in path").
void CheckStoreLocation(const std::wstring& location);

class VelmoraStorePaths final : public IStorePaths {
public:
    explicit VelmoraStorePaths(SettingsContext& context);

    std::wstring IniStore() override;
    std::wstring DefStore() override;
    std::wstring Resolve(const PropertyPath& path) override;
    void RegisterStorage(std::int32_t type, const std::wstring& location, const std::wstring& file) override;
    bool UnregisterStorage(std::int32_t type, const std::wstring& location) override;
    void SetOverlayPath(std::int32_t type, const std::wstring& location) override;
    void ClearOverlayPath() override;
    PropertyPath GetOverlayPath() override;
    std::wstring SettingsIni() override;
    std::wstring ServersDef() override;
    std::wstring ConfigDef() override;
    std::wstring SettingsFileName() override { return settings_file_name_; }
    std::wstring ServersDefFileName() override { return L"servers.def"; }
    std::wstring ConfigDefFileName() override { return L"config.def"; }

private:
    // Reads the configuration and applies it when it changed since the last time.
    void refresh();
    // The caller holds applied_lock_.
    void apply(const std::wstring& ini_config, const std::wstring& def_config);
    // The value, with an error record first when it is empty.
    static std::wstring checked_value(const std::wstring& value, const char* empty_message);

    const std::wstring settings_file_name_;
    // Read by every typed access while the integration switch may set or clear it.
    threading::critical_section overlay_lock_;
    std::optional<PropertyPath> overlay_;
    threading::critical_section files_lock_;
    std::wstring settings_ini_;
    std::wstring servers_def_;
    std::wstring config_def_;
    threading::critical_section folders_lock_;
    std::wstring ini_store_;
    std::wstring def_store_;
    threading::critical_section registered_lock_;
    std::map<std::pair<std::int32_t, std::wstring>, std::wstring> registered_;
    // The configuration applied last; refresh compares with it.
    threading::critical_section applied_lock_;
    std::optional<std::pair<std::wstring, std::wstring>> applied_;
    std::unique_ptr<IStoreLocationsOverride> override_;
    SettingsContext& context_;
};

} // namespace zel::settings
