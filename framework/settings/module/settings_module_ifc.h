// settings_module_ifc.h: zel::settings::ISettingsModule, the settings service as the module
// system hands it out ("zelProperty.dll", at-exit priority 201010), and its client functions.
//
// Operations return Win32-style codes: 0 success, 3 not found, 10 provider property without
// integration, 87 invalid argument, 122 buffer too small (the buffer holds the text cut to
// size - 1 characters), 183 a default replaced, 1168 nothing to erase or delete, 1359 a failure
// without a code of its own, and the stores' codes. Failures are logged under "settings". Only
// the defaults operations, the value-or-default reads by text (a text that is no path) and
// SetRpcMarshaling throw.
//
// Paths given as text are read with the legacy rule (velmoracfg://velmora5/... is
// avcfg://settings/...) while integration is on; the value-or-default reads by text never apply
// it. Subscribers are called on task-library threads, never on the thread that made the change.
//
// A hosting process publishes its store folders (settings_config.h) before its first
// AcquireSettingsModule: a failed creation is kept for the whole process. Clients that only use
// settings when a host has loaded them call FindLoadedSettingsModule, which never creates it.
//
//   std::shared_ptr<zel::settings::ISettingsModule> settings = zel::settings::detail::AcquireSettingsModule();
//   std::wstring hosts = settings->GetStringOrDefault(
//       zel::settings::PropertyPath(L"avdef://config/common/NtpHostNames"), L"");
#pragma once
#include "framework/core/modules/module_bases.h"
#include "framework/core/modules/module_table.h"
#include "framework/settings/locations/store_paths.h"
#include "framework/settings/module/event_connection.h"
#include "framework/settings/module/property_rpc_connector.h"
#include "framework/settings/paths/property_path.h"
#include "framework/settings/tasks/task_properties.h"
#include "framework/settings/values/value.h"

#include <boost/function.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

namespace zel::settings {

inline constexpr std::uint32_t settings_module_priority = 201010;

class ISettingsModule : public virtual mi::IModule {
public:
    using StringList = std::vector<std::wstring>;
    using TextCallback = boost::function<void(std::wstring)>;
    using ValueCallback = boost::function<void(const PropertyPath&, const settings_lite::Value&)>;
    using PlainCallback = boost::function<void()>;
    using Connection = std::unique_ptr<mi::IEventConnection>;

    virtual void SetVelmoraIntegration(bool on) = 0;

    // Typed reads; the output is filled on success.
    virtual std::uint32_t GetStringList(const PropertyPath& path, StringList& value) = 0;
    virtual std::uint32_t GetString(const PropertyPath& path, std::wstring& value) = 0;
    virtual std::uint32_t GetStringBuffer(const PropertyPath& path, wchar_t* buffer, std::uint32_t size) = 0;
    virtual std::uint32_t GetInt64(const PropertyPath& path, std::int64_t& value) = 0;
    virtual std::uint32_t GetInt32(const PropertyPath& path, std::int32_t& value) = 0;
    virtual std::uint32_t GetBool(const PropertyPath& path, bool& value) = 0;
    virtual std::uint32_t GetStringList(const wchar_t* text, StringList& value) = 0;
    virtual std::uint32_t GetString(const wchar_t* text, std::wstring& value) = 0;
    virtual std::uint32_t GetStringBuffer(const wchar_t* text, wchar_t* buffer, std::uint32_t size) = 0;
    virtual std::uint32_t GetInt64(const wchar_t* text, std::int64_t& value) = 0;
    virtual std::uint32_t GetInt32(const wchar_t* text, std::int32_t& value) = 0;
    virtual std::uint32_t GetBool(const wchar_t* text, bool& value) = 0;

    // An ini file by its full path; no overlay, cache or built-in default.
    virtual std::uint32_t GetIniStringList(const wchar_t* file, const wchar_t* section, const wchar_t* key,
                                           StringList& value) = 0;
    virtual std::uint32_t GetIniString(const wchar_t* file, const wchar_t* section, const wchar_t* key,
                                       const wchar_t* fallback, std::wstring& value) = 0;
    virtual std::uint32_t GetIniStringBuffer(const wchar_t* file, const wchar_t* section, const wchar_t* key,
                                             const wchar_t* fallback, wchar_t* buffer, std::uint32_t size) = 0;
    virtual std::uint32_t GetIniInt64(const wchar_t* file, const wchar_t* section, const wchar_t* key,
                                      std::int64_t fallback, std::int64_t* value) = 0;
    virtual std::uint32_t GetIniInt32(const wchar_t* file, const wchar_t* section, const wchar_t* key,
                                      std::int32_t fallback, std::int32_t* value) = 0;

    // The value, or the fallback when the read fails.
    virtual StringList GetStringListOrDefault(const PropertyPath& path, const StringList& fallback) = 0;
    virtual std::wstring GetStringOrDefault(const PropertyPath& path, const wchar_t* fallback) = 0;
    virtual std::int64_t GetInt64OrDefault(const PropertyPath& path, std::int64_t fallback) = 0;
    virtual std::int32_t GetInt32OrDefault(const PropertyPath& path, std::int32_t fallback) = 0;
    virtual StringList GetStringListOrDefault(const wchar_t* text, const StringList& fallback) = 0;
    virtual std::wstring GetStringOrDefault(const wchar_t* text, const wchar_t* fallback) = 0;
    virtual std::int64_t GetInt64OrDefault(const wchar_t* text, std::int64_t fallback) = 0;
    virtual std::int32_t GetInt32OrDefault(const wchar_t* text, std::int32_t fallback) = 0;

    // True when no store holds the property (a built-in default does not count).
    virtual bool IsPropertyAbsent(const wchar_t* text) = 0;

    // Built-in defaults: 0 for a new one, 183 when one was replaced.
    virtual std::uint32_t SetDefaultStringList(const PropertyPath& path, const StringList& value) = 0;
    virtual std::uint32_t SetDefaultString(const PropertyPath& path, const std::wstring& value) = 0;
    virtual std::uint32_t SetDefaultInt64(const PropertyPath& path, std::int64_t value) = 0;
    virtual std::uint32_t SetDefaultInt32(const PropertyPath& path, std::int32_t value) = 0;
    virtual std::uint32_t SetDefaultStringList(const wchar_t* text, const StringList& value) = 0;
    virtual std::uint32_t SetDefaultString(const wchar_t* text, const std::wstring& value) = 0;
    virtual std::uint32_t SetDefaultInt64(const wchar_t* text, std::int64_t value) = 0;
    virtual std::uint32_t SetDefaultInt32(const wchar_t* text, std::int32_t value) = 0;
    // 0 erased, 1168 there was none.
    virtual std::uint32_t EraseDefault(const wchar_t* text) = 0;

    virtual std::uint32_t SetStringList(const PropertyPath& path, const StringList& value) = 0;
    virtual std::uint32_t SetString(const PropertyPath& path, const std::wstring& value) = 0;
    virtual std::uint32_t SetInt64(const PropertyPath& path, std::int64_t value) = 0;
    virtual std::uint32_t SetInt32(const PropertyPath& path, std::int32_t value) = 0;
    virtual std::uint32_t SetStringList(const wchar_t* text, const StringList& value) = 0;
    virtual std::uint32_t SetString(const wchar_t* text, const std::wstring& value) = 0;
    virtual std::uint32_t SetInt64(const wchar_t* text, std::int64_t value) = 0;
    virtual std::uint32_t SetInt32(const wchar_t* text, std::int32_t value) = 0;
    virtual std::uint32_t SetIniStringList(const wchar_t* file, const wchar_t* section, const wchar_t* key,
                                           const StringList& value) = 0;
    virtual std::uint32_t SetIniString(const wchar_t* file, const wchar_t* section, const wchar_t* key,
                                       const std::wstring& value) = 0;
    virtual std::uint32_t SetIniInt64(const wchar_t* file, const wchar_t* section, const wchar_t* key,
                                      std::int64_t value) = 0;
    virtual std::uint32_t SetIniInt32(const wchar_t* file, const wchar_t* section, const wchar_t* key,
                                      std::int32_t value) = 0;

    // Store 0 the settings ini, 1 servers.def, 2 config.def, 3 LocalMachine, 4 CurrentUser; a
    // null key deletes the whole section.
    virtual std::uint32_t DeleteStoreProperty(std::uint32_t store, const wchar_t* section, const wchar_t* key) = 0;
    virtual std::uint32_t DeleteProperty(const PropertyPath& path) = 0;
    virtual std::uint32_t DeleteProperty(const wchar_t* text) = 0;
    virtual std::uint32_t DeleteIniProperty(const wchar_t* file, const wchar_t* section, const wchar_t* key) = 0;

    // Properties of a provider's ini ("***ProviderINI***" as location in the path text).
    virtual std::uint32_t GetProviderInt32(const wchar_t* provider, const wchar_t* text, std::int32_t* value) = 0;
    virtual std::uint32_t GetProviderString(const wchar_t* provider, const wchar_t* text, wchar_t* buffer,
                                            std::uint32_t size) = 0;
    virtual std::uint32_t SetProviderInt32(const wchar_t* provider, const wchar_t* text, std::int32_t value) = 0;
    virtual std::uint32_t SetProviderString(const wchar_t* provider, const wchar_t* text, const wchar_t* value) = 0;

    // Owned by the module.
    virtual rpc::IPropertyRpcConnector* GetRpcConnector() = 0;
    // Fatal 50 when turned on while integration is off.
    virtual void SetRpcMarshaling(bool on) = 0;
    virtual bool IsRpcMarshaling() = 0;
    // Every storage forgets what it read, and so does the cache.
    virtual void ReloadAll() = 0;
    // Storages stop watching their files for good, and reads are no longer cached.
    virtual void StopWatching() = 0;
    // Signalled when the settings ini file changes; owned by the module.
    virtual HANDLE GetChangeEvent() = 0;
    virtual std::uint32_t Reload(const std::wstring& file) = 0;
    virtual void SetStoreAccessTrace(bool on) = 0;

    // Subscriptions end when their connection goes. The callback gets the changed path's full
    // text, or the path and its value, for changes matching the pattern.
    virtual Connection SubscribeText(std::uint32_t value, TextCallback callback, const PropertyPath& pattern) = 0;
    virtual Connection SubscribeValue(std::uint32_t value, ValueCallback callback, const PropertyPath& pattern) = 0;
    // The module itself never raises this one.
    virtual Connection SubscribeAll(std::uint32_t value, PlainCallback callback) = 0;

    virtual IStorePaths* GetStorePaths() = 0;
    virtual ITaskProperties* GetTaskProperties() = 0;
};

// The module when something in the process has created it and it is still there; empty
// otherwise. Never creates it.
std::shared_ptr<ISettingsModule> FindLoadedSettingsModule() noexcept;

} // namespace zel::settings
