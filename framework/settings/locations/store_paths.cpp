// store_paths.cpp: store locations from the settings configuration (see store_paths.h).
#include "framework/settings/locations/store_paths.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/files/path_text.h"
#include "framework/core/text/nocase.h"
#include "framework/product/settings_file_name.h"
#include "framework/settings/context/product_identity.h"
#include "framework/settings/locations/settings_config.h"
#include "framework/settings/paths/property_error.h"
#include "framework/settings/paths/settings_log.h"
#include "framework/settings/storages/ini_accessor.h"

#include <string_view>

namespace zel::settings {

namespace {

// Works out which file or store text stands behind a property path, from the configured folders or
// their defaults. The constructor asks the product plug-in for an override; refresh then reads the
// configuration, and apply derives folders and fixed files and registers them with the accessor,
// or hands the folders to the override. The getters of folders and full file paths call refresh
// first, so a changed configuration takes effect there. Resolve tries the override, then the
// registered files, then the folder rule. Folders, files, registrations and overlay have separate
// locks; apply takes the first three in turn while applied_lock_ is held.
std::wstring with_backslash(std::wstring folder) {
    if (!folder.empty() && folder.back() != L'\\') {
        folder += L'\\';
    }
    return folder;
}

// The folder (ending in '\') joined with the file name, without a trailing '\' of the name.
std::wstring joined(const std::wstring& folder, std::wstring name) {
    if (!name.empty() && name.back() == L'\\') {
        name.pop_back();
    }
    return folder + name;
}

// Opens any location of a scheme as <folder>\<location><extension>.
settings_accessor::AccessorFactory file_factory(const wchar_t* extension) {
    // The lambda keeps only the pointer to the extension, so the text must outlive the factory;
    // the string literals passed in this file do. The location is checked at each opening, before
    // it becomes part of a file name.
    return [extension](const std::wstring& folder, const std::wstring& location) {
        CheckStoreLocation(location);
        return std::make_shared<settings_accessor::IniAccessor>(folder + L"\\" + location + extension);
    };
}

} // namespace

// The order of the checks decides which message a caller sees, the code being 87 each time. The
// explicit length 4 keeps the NUL in the searched set; without it the view would end after the
// colon. Two dots are refused anywhere, so "a..b" fails although it could not leave the folder,
// while "a.b" passes this test.
void CheckStoreLocation(const std::wstring& location) {
    // An empty location would be the file ".ini" of no location at all.
    if (location.empty()) {
        throw exceptions::property_error(87, "Property location cannot be empty");
    }
    // A NUL would cut the file name short in every file call.
    if (location.find_first_of(std::wstring_view(L"\\/:\0", 4)) != std::wstring::npos ||
        location.find(L"..") != std::wstring::npos) {
        throw exceptions::property_error(87, "Illegal characters in path");
    }
    // "nul.ini" would be the null device, "COM1.ini" a serial port: never a settings file.
    if (files::is_device_name(location)) {
        throw exceptions::property_error(87, "Device name in path");
    }
}

VelmoraStorePaths::VelmoraStorePaths(SettingsContext& context)
    : settings_file_name_(GetSettingsFileName()), context_(context) {
    const ProductPluginTable* plugin = context_.plugin.table();
    // Must come before the first refresh: apply looks at override_ to decide whether to register
    // the storages itself or to hand over the folders.
    if (plugin != nullptr && plugin->locations_override != nullptr) {
        override_ = plugin->locations_override(context_.accessor);
    }
    refresh();
    context_.accessor.addSchemeAlias(L"velmoracfg", L"avcfg");
    context_.accessor.addSchemeAlias(L"velmoradef", L"avdef");
    context_.accessor.addLocationAlias(L"avcfg", legacy_location, settings_location);
}

void VelmoraStorePaths::refresh() {
    SettingsConfig config;
    config.ReadStorePaths();
    // Held through the apply, so that two threads never register the same change twice.
    const sync::critical_section_lock guard(applied_lock_);
    // The configured texts are compared, not the folders derived from them, so a default folder is
    // worked out again only when one of the two texts changes. On the first call applied_ is empty
    // and apply runs even for two empty texts.
    if (applied_ && applied_->first == config.StorePathIni && applied_->second == config.StorePathDef) {
        return;
    }
    apply(config.StorePathIni, config.StorePathDef);
}

void VelmoraStorePaths::apply(const std::wstring& ini_config, const std::wstring& def_config) {
    std::wstring ini_folder = ini_config;
    if (ini_folder.empty()) {
        log_printf(log::level::info, settings_tag,
                   "paths.ini_store configuration is empty, settings ini store folder to "
                   "zel::rigwell::GetDataDirectory.");
        ini_folder = GetDataDirectory();
    }
    ini_folder = with_backslash(ini_folder);
    std::wstring def_folder = def_config;
    if (def_folder.empty()) {
        try {
            def_folder = with_backslash(GetProgramDirectory()) + L"Setup\\";
        } catch (const std::exception& e) {
            log_exception(settings_tag, e, "Failed to get program directory");
            // This fallback is relative, so file calls resolve it against the process's current
            // directory.
            def_folder = L"Setup\\";
        }
    }
    def_folder = with_backslash(def_folder);

    std::wstring previous_ini;
    std::wstring previous_def;
    {
        const sync::critical_section_lock guard(folders_lock_);
        // The old folders are kept for the comparisons below. On the first run they are empty, so
        // a folder that is not empty counts as changed and gets registered.
        previous_ini = std::exchange(ini_store_, ini_folder);
        previous_def = std::exchange(def_store_, def_folder);
    }
    const std::wstring servers_def = joined(def_folder, L"servers.def");
    const std::wstring config_def = joined(def_folder, L"config.def");
    const std::wstring settings_ini = joined(ini_folder, settings_file_name_);
    {
        const sync::critical_section_lock guard(files_lock_);
        servers_def_ = servers_def;
        config_def_ = config_def;
        settings_ini_ = settings_ini;
    }
    applied_ = std::pair{ini_config, def_config};

    // An override replaces all the registrations below, the generic accessors and the change event
    // included.
    if (override_) {
        override_->RegisterFolders(ini_folder, def_folder);
        return;
    }
    // A configured ":none:" has gained its backslash by now, so it equals no_store_path just as
    // ":none:\" does, and nothing is registered for it.
    const bool ini_changed = ini_folder != no_store_path && ini_folder != previous_ini;
    if (ini_changed) {
        RegisterStorage(store_type::ini, settings_location, settings_ini);
        context_.accessor.setGenericAccessor(L"avcfg", ini_folder, file_factory(L".ini"));
    }
    if (def_folder != no_store_path && def_folder != previous_def) {
        RegisterStorage(store_type::definition, L"config", config_def);
        RegisterStorage(store_type::definition, L"servers", servers_def);
        context_.accessor.setGenericAccessor(L"avdef", def_folder, file_factory(L".def"));
    }
    if (ini_changed) {
        // The module sets the event before it builds the store paths (see settings_context.h).
        context_.accessor.getStorage(L"avcfg", settings_location)->setChangeEvent(context_.change_event);
    }
}

std::wstring VelmoraStorePaths::Resolve(const PropertyPath& path) {
    if (override_) {
        // The override learns of new folders only through apply, so the configuration is read
        // before it is asked.
        refresh();
        try {
            return override_->Resolve(path);
        } catch (const exceptions::error&) {
            // The own rules below answer.
        }
    }
    {
        const sync::critical_section_lock guard(registered_lock_);
        // A registered file wins over the folder rule, which is how the location "settings" can
        // stand for velmora5.ini instead of the settings.ini that the rule would build.
        const auto found = registered_.find({path.StoreType(), path.location});
        if (found != registered_.end()) {
            return found->second;
        }
    }
    switch (path.StoreType()) {
    case store_type::ini:
    case store_type::definition: {
        const bool ini = path.StoreType() == store_type::ini;
        const std::wstring folder = ini ? IniStore() : DefStore();
        // Answered before the location is checked, so with no store of this kind even an illegal
        // location gets ":none:\" and no exception.
        if (folder == no_store_path) {
            return no_store_path;
        }
        CheckStoreLocation(path.location);
        // The folder already ends in a backslash: "C:\Data\" and "firewall" give
        // "C:\Data\firewall.ini" for the ini store.
        return folder + path.location + (ini ? L".ini" : L".def");
    }
    case store_type::registry:
    // These locations are not file names, so they go back as they are, without CheckStoreLocation.
    case store_type::memory: return path.location;
    default: throw exceptions::property_error(13, "Property path points to an invalid location");
    }
}

void VelmoraStorePaths::RegisterStorage(std::int32_t type, const std::wstring& location, const std::wstring& file) {
    const std::wstring scheme = PropertyPath::SchemeOfStoreType(type);
    {
        const sync::critical_section_lock guard(registered_lock_);
        std::wstring& registered = registered_[{type, location}];
        // A new map entry starts out empty and so never counts as registered. The same file in
        // another letter case does count, and its present accessor stays in place.
        if (!registered.empty() && nocase::compare(registered, file) == 0) {
            return;
        }
        registered = file;
    }
    context_.accessor.addLocationStorage(scheme, location, std::make_shared<settings_accessor::IniAccessor>(file));
}

bool VelmoraStorePaths::UnregisterStorage(std::int32_t type, const std::wstring& location) {
    {
        const sync::critical_section_lock guard(registered_lock_);
        // An unknown location leaves the accessor untouched. After a removal Resolve falls back to
        // the folder rule, and refresh does not register the file again while the configuration
        // stays the same.
        if (registered_.erase({type, location}) == 0) {
            return false;
        }
    }
    context_.accessor.removeLocationStorage(PropertyPath::SchemeOfStoreType(type), location);
    return true;
}

void VelmoraStorePaths::SetOverlayPath(std::int32_t type, const std::wstring& location) {
    // Section and key stay empty, since an overlay names a whole store location. The path is built
    // before the lock is taken, which keeps the locked part to one move.
    PropertyPath overlay(type, location, L"", L"");
    const sync::critical_section_lock guard(overlay_lock_);
    overlay_ = std::move(overlay);
}

void VelmoraStorePaths::ClearOverlayPath() {
    const sync::critical_section_lock guard(overlay_lock_);
    overlay_.reset();
}

PropertyPath VelmoraStorePaths::GetOverlayPath() {
    const sync::critical_section_lock guard(overlay_lock_);
    // The caller gets a copy that a later SetOverlayPath or ClearOverlayPath cannot change; with
    // no overlay set it is a default-constructed path.
    return overlay_ ? *overlay_ : PropertyPath();
}

// An empty value is logged but still returned, so callers must handle an empty path themselves.
std::wstring VelmoraStorePaths::checked_value(const std::wstring& value, const char* empty_message) {
    if (value.empty()) {
        log_printf(log::level::error, settings_tag, "%s", empty_message);
    }
    return value;
}

std::wstring VelmoraStorePaths::IniStore() {
    // Must run before folders_lock_ is taken: apply takes that lock while applied_lock_ is held,
    // and the opposite order could deadlock two threads. The getters below keep the same order
    // with files_lock_.
    refresh();
    const sync::critical_section_lock guard(folders_lock_);
    return checked_value(ini_store_, "Accessing IniStore path that was not configured. Use paths.ini_store value "
                                     "via SetConfiguration().");
}

std::wstring VelmoraStorePaths::DefStore() {
    refresh();
    const sync::critical_section_lock guard(folders_lock_);
    return checked_value(def_store_, "Accessing DefStore path that was not configured. Use paths.def_store value "
                                     "via SetConfiguration().");
}

std::wstring VelmoraStorePaths::SettingsIni() {
    refresh();
    const sync::critical_section_lock guard(files_lock_);
    return checked_value(settings_ini_, "Accessing SettingsIni path that was not configured.");
}

std::wstring VelmoraStorePaths::ServersDef() {
    refresh();
    const sync::critical_section_lock guard(files_lock_);
    return checked_value(servers_def_, "Accessing ServersDef path that was not configured.");
}

std::wstring VelmoraStorePaths::ConfigDef() {
    refresh();
    const sync::critical_section_lock guard(files_lock_);
    return checked_value(config_def_, "Accessing ConfigDef path that was not configured.");
}

} // namespace zel::settings
