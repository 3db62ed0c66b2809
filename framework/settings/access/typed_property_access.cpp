// typed_property_access.cpp: see typed_property_access.h.
#include "framework/settings/access/typed_property_access.h"

#include "framework/settings/paths/property_error.h"
#include "framework/settings/paths/settings_log.h"
#include "framework/settings/registry/registry_store.h"
#include "framework/settings/values/string_list.h"

namespace zel::settings {

namespace {

// The welcome-screen property's registry home.
const PhysicalPropertyPath& welcome_screen_home() {
    // Built on the first call and kept for the rest of the program, so the reference handed out
    // stays valid.
    static const PhysicalPropertyPath home(store_type::registry, L"ControlSet", L"Services/zelSP/Parameters",
                                           L"WelcomeScreen");
    return home;
}

bool readable(const PhysicalPropertyPath& where) {
    return !where.StorePath().empty() && !where.Section().empty() && !where.Key().empty();
}

// One overload for each value type of the ByPath reads, so that read_by_path can record any of
// them with the same line. A new value type needs its overload here first.
settings_lite::Value cached_value(std::int32_t value) {
    return settings_lite::Value(value);
}
settings_lite::Value cached_value(std::int64_t value) {
    return settings_lite::Value(value);
}
settings_lite::Value cached_value(const std::wstring& value) {
    return settings_lite::Value(value);
}
settings_lite::Value cached_value(const std::vector<std::wstring>& value) {
    return settings_lite::Value(value);
}

} // namespace

// Keeps references to all four arguments, so they must outlive this object. cache_ starts empty:
// until SetCache is called, reads by path record nothing.
TypedPropertyAccess::TypedPropertyAccess(PropertyStoreAccess& access, MarshallingRouting& routing,
                                         IStorePaths& locations, SettingsContext& context)
    : access_(access), routing_(routing), locations_(locations), context_(context) {}

// The store path is part of the test, so the same section and key in another ini file is not
// redirected.
bool TypedPropertyAccess::is_welcome_screen(const PhysicalPropertyPath& where) {
    return where.StoreType() == store_type::ini && where.Section() == L"Common" &&
           where.Key() == L"ShowWelcomeMessageOnBoot" && where.StorePath() == locations_.SettingsIni();
}

std::uint32_t TypedPropertyAccess::GetInt32(const PhysicalPropertyPath& where, std::int32_t& value) {
    if (!readable(where)) {
        return result_code::invalid_argument;
    }
    // Both branches are references, so no path is copied. A read of the welcome-screen property
    // goes to the registry home and not to the ini copy that write_checked also keeps.
    return routing_.RoutedReadInt32(is_welcome_screen(where) ? welcome_screen_home() : where, value);
}

std::uint32_t TypedPropertyAccess::GetInt64(const PhysicalPropertyPath& where, std::int64_t& value) {
    if (!readable(where)) {
        return result_code::invalid_argument;
    }
    return routing_.RoutedReadInt64(is_welcome_screen(where) ? welcome_screen_home() : where, value);
}

std::uint32_t TypedPropertyAccess::GetString(const PhysicalPropertyPath& where, std::wstring& value) {
    if (!readable(where)) {
        return result_code::invalid_argument;
    }
    return routing_.RoutedReadString(is_welcome_screen(where) ? welcome_screen_home() : where, value);
}

std::uint32_t TypedPropertyAccess::GetStringList(const PhysicalPropertyPath& where, std::vector<std::wstring>& value) {
    std::wstring text;
    const std::uint32_t result = GetString(where, text);
    // only_default must pass here too: read_by_path may turn it into success later without reading
    // again, so the list has to be filled by now. On not_found the caller's list stays as it was.
    if (result != result_code::not_found) {
        value = SplitStringList(text);
    }
    return result;
}

// Common gate of the writes: checks the section, then runs write once, or twice for the
// welcome-screen property. A bad section throws, while a read with a missing part returns a code.
template <class Write>
std::uint32_t TypedPropertyAccess::write_checked(const PhysicalPropertyPath& where, Write write) {
    if (where.Section().empty()) {
        throw exceptions::property_error(87, "Property section cannot be empty");
    }
    // A wildcard still present means that the caller skipped the substitution; written as it
    // stands, it would name a section literally called ***TaskGUID***.
    if (where.Section() == task_guid_wildcard || where.Section() == provider_ini_wildcard) {
        throw exceptions::property_error(87, "Property path should have its wildcards already substituted");
    }
    if (is_welcome_screen(where)) {
        write(where);  // the ini copy; the registry value is the one that counts
        return write(welcome_screen_home());
    }
    return write(where);
}

std::uint32_t TypedPropertyAccess::SetInt32(const PhysicalPropertyPath& where, std::int32_t value) {
    return write_checked(where, [&](const PhysicalPropertyPath& target) { return routing_.RoutedWriteInt32(target, value); });
}

std::uint32_t TypedPropertyAccess::SetInt64(const PhysicalPropertyPath& where, std::int64_t value) {
    return write_checked(where, [&](const PhysicalPropertyPath& target) { return routing_.RoutedWriteInt64(target, value); });
}

std::uint32_t TypedPropertyAccess::SetString(const PhysicalPropertyPath& where, const std::wstring& value) {
    // Every store takes the value up to its first NUL: the rest would be lost without a word.
    if (value.find(L'\0') != std::wstring::npos) {
        throw exceptions::property_error(87, "Illegal characters in value");
    }
    // c_str() is never null, so an empty string is written as an empty value; removal can be asked
    // for only through the pointer overload.
    return SetString(where, value.c_str());
}

std::uint32_t TypedPropertyAccess::SetString(const PhysicalPropertyPath& where, const wchar_t* value) {
    return write_checked(where,
                         [&](const PhysicalPropertyPath& target) { return routing_.RoutedWriteString(target, value); });
}

std::uint32_t TypedPropertyAccess::SetStringList(const PhysicalPropertyPath& where,
                                                 const std::vector<std::wstring>& value) {
    return SetString(where, JoinStringList(value));
}

bool TypedPropertyAccess::PropertyExists(const PhysicalPropertyPath& where) {
    switch (where.StoreType()) {
    case store_type::registry: {
        std::wstring text;
        std::int32_t number = 0;
        std::int64_t wide = 0;
        // The stored type is not known, so the typed readers are tried in turn until one returns
        // 0, and what they read is thrown away. A value that none of the three can read counts as
        // absent.
        return registry_store::ReadString(where.StorePath(), where.Section(), where.Key(), text) == 0 ||
               registry_store::ReadInt32(where.StorePath(), where.Section(), where.Key(), number) == 0 ||
               registry_store::ReadInt64(where.StorePath(), where.Section(), where.Key(), wide) == 0;
    }
    case store_type::ini:
    case store_type::definition:
    case store_type::ini_file:
    case store_type::memory:
    case store_type::resource: {
        std::wstring text;
        // only_default is not enough: a value that comes from the built-in defaults alone does not
        // count as existing.
        return access_.ReadString(where, text) == result_code::success;
    }
    default: return false;
    }
}

// Store, scheme and location come from the overlay, the object from the caller, and the rest of
// the path stays. A missing store gives the same not_found as a missing value, so read_by_path
// simply goes on to its next source.
template <class Value, class Reader>
std::uint32_t TypedPropertyAccess::read_overlay(const PropertyPath& path, const PropertyPath& overlay,
                                                const std::wstring& object, Value& value, Reader reader) {
    PropertyPath copy = path;
    copy.SetStore(overlay.StoreType(), overlay.scheme);
    copy.location = overlay.location;
    copy.object = object;
    const std::wstring store_path = locations_.Resolve(copy);
    if (store_path == no_store_path) {
        return result_code::not_found;
    }
    return reader(PhysicalPropertyPath(copy, store_path), value);
}

// Tries up to three sources in order. For location "settings" and object "Common" they are the
// overlay's settings.Common.const, then Common in the path's own store, then the overlay's
// settings.Common. The reader is one of the Get methods for resolved locations, so their checks
// and the welcome-screen redirect apply to each source.
template <class Value, class Reader>
std::uint32_t TypedPropertyAccess::read_by_path(PropertyPath& path, Value& value, Reader reader) {
    const PropertyPath overlay = locations_.GetOverlayPath();
    const bool overlaid = path.StoreType() == store_type::ini && overlay.StoreType() != store_type::none;
    std::uint32_t result = result_code::not_found;
    if (overlaid) {
        result = read_overlay(path, overlay, path.location + L"." + path.object + L".const", value, reader);
    }
    // Only not_found leads on to the store. An error from the .const read is kept, so a failing
    // overlay is not quietly replaced by the store's value.
    if (result == result_code::not_found) {
        const std::wstring store_path = locations_.Resolve(path);
        if (store_path != no_store_path) {
            result = reader(PhysicalPropertyPath(path, store_path), value);
        }
    }
    // Kept because the next overlay read overwrites result. Example: the store gives only_default
    // with 4096 in value, and the overlay gives not_found; remembered turns that back into success
    // with 4096. This relies on the failed overlay read leaving value alone.
    const std::uint32_t remembered = result;
    if ((result == result_code::not_found || result == result_code::only_default) && overlaid) {
        result = read_overlay(path, overlay, path.location + L"." + path.object, value, reader);
    }
    if (result != result_code::success && remembered == result_code::only_default) {
        result = result_code::success;  // the built-in default the store access filled in
    }
    // load() takes a reference of its own, so SetCache may swap the cache while Store runs. A read
    // without success is reported as well, as nullopt.
    if (const std::shared_ptr<PropertyCache> cache = cache_.load()) {
        cache->Store(path.GetFullText(),
                     result == result_code::success ? std::optional(cached_value(value)) : std::nullopt);
    }
    return result;
}

std::uint32_t TypedPropertyAccess::GetInt32ByPath(PropertyPath& path, std::int32_t& value) {
    return read_by_path(path, value, [this](const PhysicalPropertyPath& where, std::int32_t& out) {
        return GetInt32(where, out);
    });
}

std::uint32_t TypedPropertyAccess::GetInt64ByPath(PropertyPath& path, std::int64_t& value) {
    return read_by_path(path, value, [this](const PhysicalPropertyPath& where, std::int64_t& out) {
        return GetInt64(where, out);
    });
}

std::uint32_t TypedPropertyAccess::GetStringByPath(PropertyPath& path, std::wstring& value) {
    return read_by_path(path, value, [this](const PhysicalPropertyPath& where, std::wstring& out) {
        return GetString(where, out);
    });
}

std::uint32_t TypedPropertyAccess::GetStringListByPath(PropertyPath& path, std::vector<std::wstring>& value) {
    return read_by_path(path, value, [this](const PhysicalPropertyPath& where, std::vector<std::wstring>& out) {
        return GetStringList(where, out);
    });
}

std::uint32_t TypedPropertyAccess::SetStringByPath(const PropertyPath& path, const std::wstring& value) {
    return SetString(access_.ResolvePhysicalPath(path), value);
}

std::uint32_t TypedPropertyAccess::SetInt32ByPath(const PropertyPath& path, std::int32_t value) {
    return SetInt32(access_.ResolvePhysicalPath(path), value);
}

template <class Setter>
std::uint32_t TypedPropertyAccess::set_by_text(const std::wstring& text, Setter setter) {
    // The try covers parsing, resolving and the setter, so an exception from write_checked ends
    // here too. Callers get the same invalid_argument for a malformed path and for a refused
    // value; codes that the setter returns pass through unchanged.
    try {
        const VelmoraPropertyPath path(text);
        return setter(access_.ResolvePhysicalPath(path));
    } catch (const std::exception& e) {
        log_exception(settings_tag, e, "Error setting property");
        return result_code::invalid_argument;
    }
}

std::uint32_t TypedPropertyAccess::SetStringByText(const std::wstring& text, const std::wstring& value) {
    return set_by_text(text, [&](const PhysicalPropertyPath& where) { return SetString(where, value); });
}

std::uint32_t TypedPropertyAccess::SetStringListByText(const std::wstring& text,
                                                       const std::vector<std::wstring>& value) {
    return set_by_text(text, [&](const PhysicalPropertyPath& where) { return SetStringList(where, value); });
}

std::uint32_t TypedPropertyAccess::SetInt64ByText(const std::wstring& text, std::int64_t value) {
    return set_by_text(text, [&](const PhysicalPropertyPath& where) { return SetInt64(where, value); });
}

std::uint32_t TypedPropertyAccess::SetInt32ByText(const std::wstring& text, std::int32_t value) {
    return set_by_text(text, [&](const PhysicalPropertyPath& where) { return SetInt32(where, value); });
}

std::uint32_t TypedPropertyAccess::DeleteByText(const std::wstring& text) {
    return set_by_text(text, [&](const PhysicalPropertyPath& where) {
        // The cast names the pointer overload, the one that can carry a null; a std::wstring has
        // no way to say "remove".
        return SetString(where, static_cast<const wchar_t*>(nullptr));
    });
}

bool TypedPropertyAccess::provider_location(const std::wstring& provider, PropertyPath& path) {
    if (path.location == provider) {
        return true;
    }
    if (path.location == provider_ini_wildcard) {
        path.location = provider;
        // The full text is the cache key in read_by_path. Left as it was, it would still name the
        // wildcard, and values of different providers could be recorded under one key.
        path.ClearFullText();
        return true;
    }
    return false;
}

std::uint32_t TypedPropertyAccess::GetProviderString(const std::wstring& provider, const std::wstring& text,
                                                     std::wstring& value) {
    VelmoraPropertyPath path(text);
    // Looked up first, while the path may still hold the wildcard, and put straight into value. A
    // property without a built-in default gives not_found even if the provider's ini holds it.
    if (!context_.accessor.defaults().GetDefaultString(path, value)) {
        return result_code::not_found;
    }
    if (!provider_location(provider, path)) {
        return result_code::invalid_argument;
    }
    const std::uint32_t result = GetStringByPath(path, value);
    // When the store has nothing, value still holds the default, so the read counts as a success.
    // Example: with a default of "5" and no entry in the provider's ini, the caller gets "5" and
    // success. Other codes pass through.
    return result == result_code::not_found ? result_code::success : result;
}

std::uint32_t TypedPropertyAccess::GetProviderInt32(const std::wstring& provider, const std::wstring& text,
                                                    std::int32_t& value) {
    VelmoraPropertyPath path(text);
    if (!context_.accessor.defaults().GetDefaultInt32(path, value)) {
        return result_code::not_found;
    }
    if (!provider_location(provider, path)) {
        return result_code::invalid_argument;
    }
    const std::uint32_t result = GetInt32ByPath(path, value);
    return result == result_code::not_found ? result_code::success : result;
}

std::uint32_t TypedPropertyAccess::SetProviderString(const std::wstring& provider, const std::wstring& text,
                                                     const std::wstring& value) {
    VelmoraPropertyPath path(text);
    // Unlike the reads, a write needs no built-in default. There is no try here as in set_by_text,
    // so exceptions from parsing, resolving or write_checked reach the caller.
    if (!provider_location(provider, path)) {
        return result_code::invalid_argument;
    }
    return SetStringByPath(path, value);
}

std::uint32_t TypedPropertyAccess::SetProviderInt32(const std::wstring& provider, const std::wstring& text,
                                                    std::int32_t value) {
    VelmoraPropertyPath path(text);
    if (!provider_location(provider, path)) {
        return result_code::invalid_argument;
    }
    return SetInt32ByPath(path, value);
}

std::uint32_t TypedPropertyAccess::SetStringInStore(std::int32_t selector, const std::wstring& section,
                                                    const std::wstring& key, const wchar_t* value) {
    std::int32_t type = store_type::none;
    std::wstring store_path;
    switch (selector) {
    case 0: type = store_type::ini; store_path = locations_.SettingsIni(); break;
    case 1: type = store_type::definition; store_path = locations_.ServersDef(); break;
    case 2: type = store_type::definition; store_path = locations_.ConfigDef(); break;
    case 3: type = store_type::registry; store_path = L"LocalMachine"; break;
    case 4: type = store_type::registry; store_path = L"CurrentUser"; break;
    default: return result_code::not_configured;
    }
    if (store_path.empty()) {
        return result_code::not_configured;
    }
    // The rules of write_checked hold here too: selector 0 with section Common and key
    // ShowWelcomeMessageOnBoot also writes the registry home, and an empty section throws instead
    // of giving a code.
    return SetString(PhysicalPropertyPath(type, store_path, section, key), value);
}

} // namespace zel::settings
