// settings_module.h: zel::settings::SettingsModule, the settings module object: it owns the
// storage registry with the built-in defaults, the store locations, the store access with its
// marshalling routing, the property cache, the task properties, the RPC connector and the change
// signals, builds them in the order the settings layer's wiring needs (settings_context.h) and
// tears them down in reverse.
//
// Change notifications run as tasks of the module's own task container, which the destructor
// closes and waits for first, within the teardown budget (teardown_budget.h): a subscriber that
// never returns must not hold the exit, so the overrun is logged and the teardown goes on. A
// notification still running then keeps the signals it raises alive and touches nothing else
// of the module. A subscriber that throws is logged and the next one is called. Only the module
// system creates it (settings_module_ifc.h).
#pragma once
#include "framework/core/handles/handle.h"
#include "framework/core/log/log_module.h"
#include "framework/settings/access/marshalling_routing.h"
#include "framework/settings/access/property_store_access.h"
#include "framework/settings/access/typed_property_access.h"
#include "framework/settings/cache/property_cache.h"
#include "framework/settings/context/settings_context.h"
#include "framework/settings/module/settings_module_ifc.h"
#include "framework/tasks/queues/task_container.h"

#include <boost/signals2/signal.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace zel::settings {

class SettingsModule final : public mi::Module<ISettingsModule> {
public:
    SettingsModule();
    ~SettingsModule() override;

    void SetVelmoraIntegration(bool on) override;

    std::uint32_t GetStringList(const PropertyPath& path, StringList& value) override;
    std::uint32_t GetString(const PropertyPath& path, std::wstring& value) override;
    std::uint32_t GetStringBuffer(const PropertyPath& path, wchar_t* buffer, std::uint32_t size) override;
    std::uint32_t GetInt64(const PropertyPath& path, std::int64_t& value) override;
    std::uint32_t GetInt32(const PropertyPath& path, std::int32_t& value) override;
    std::uint32_t GetBool(const PropertyPath& path, bool& value) override;
    std::uint32_t GetStringList(const wchar_t* text, StringList& value) override;
    std::uint32_t GetString(const wchar_t* text, std::wstring& value) override;
    std::uint32_t GetStringBuffer(const wchar_t* text, wchar_t* buffer, std::uint32_t size) override;
    std::uint32_t GetInt64(const wchar_t* text, std::int64_t& value) override;
    std::uint32_t GetInt32(const wchar_t* text, std::int32_t& value) override;
    std::uint32_t GetBool(const wchar_t* text, bool& value) override;

    std::uint32_t GetIniStringList(const wchar_t* file, const wchar_t* section, const wchar_t* key,
                                   StringList& value) override;
    std::uint32_t GetIniString(const wchar_t* file, const wchar_t* section, const wchar_t* key,
                               const wchar_t* fallback, std::wstring& value) override;
    std::uint32_t GetIniStringBuffer(const wchar_t* file, const wchar_t* section, const wchar_t* key,
                                     const wchar_t* fallback, wchar_t* buffer, std::uint32_t size) override;
    std::uint32_t GetIniInt64(const wchar_t* file, const wchar_t* section, const wchar_t* key, std::int64_t fallback,
                              std::int64_t* value) override;
    std::uint32_t GetIniInt32(const wchar_t* file, const wchar_t* section, const wchar_t* key, std::int32_t fallback,
                              std::int32_t* value) override;

    StringList GetStringListOrDefault(const PropertyPath& path, const StringList& fallback) override;
    std::wstring GetStringOrDefault(const PropertyPath& path, const wchar_t* fallback) override;
    std::int64_t GetInt64OrDefault(const PropertyPath& path, std::int64_t fallback) override;
    std::int32_t GetInt32OrDefault(const PropertyPath& path, std::int32_t fallback) override;
    StringList GetStringListOrDefault(const wchar_t* text, const StringList& fallback) override;
    std::wstring GetStringOrDefault(const wchar_t* text, const wchar_t* fallback) override;
    std::int64_t GetInt64OrDefault(const wchar_t* text, std::int64_t fallback) override;
    std::int32_t GetInt32OrDefault(const wchar_t* text, std::int32_t fallback) override;

    bool IsPropertyAbsent(const wchar_t* text) override;

    std::uint32_t SetDefaultStringList(const PropertyPath& path, const StringList& value) override;
    std::uint32_t SetDefaultString(const PropertyPath& path, const std::wstring& value) override;
    std::uint32_t SetDefaultInt64(const PropertyPath& path, std::int64_t value) override;
    std::uint32_t SetDefaultInt32(const PropertyPath& path, std::int32_t value) override;
    std::uint32_t SetDefaultStringList(const wchar_t* text, const StringList& value) override;
    std::uint32_t SetDefaultString(const wchar_t* text, const std::wstring& value) override;
    std::uint32_t SetDefaultInt64(const wchar_t* text, std::int64_t value) override;
    std::uint32_t SetDefaultInt32(const wchar_t* text, std::int32_t value) override;
    std::uint32_t EraseDefault(const wchar_t* text) override;

    std::uint32_t SetStringList(const PropertyPath& path, const StringList& value) override;
    std::uint32_t SetString(const PropertyPath& path, const std::wstring& value) override;
    std::uint32_t SetInt64(const PropertyPath& path, std::int64_t value) override;
    std::uint32_t SetInt32(const PropertyPath& path, std::int32_t value) override;
    std::uint32_t SetStringList(const wchar_t* text, const StringList& value) override;
    std::uint32_t SetString(const wchar_t* text, const std::wstring& value) override;
    std::uint32_t SetInt64(const wchar_t* text, std::int64_t value) override;
    std::uint32_t SetInt32(const wchar_t* text, std::int32_t value) override;
    std::uint32_t SetIniStringList(const wchar_t* file, const wchar_t* section, const wchar_t* key,
                                   const StringList& value) override;
    std::uint32_t SetIniString(const wchar_t* file, const wchar_t* section, const wchar_t* key,
                               const std::wstring& value) override;
    std::uint32_t SetIniInt64(const wchar_t* file, const wchar_t* section, const wchar_t* key,
                              std::int64_t value) override;
    std::uint32_t SetIniInt32(const wchar_t* file, const wchar_t* section, const wchar_t* key,
                              std::int32_t value) override;

    std::uint32_t DeleteStoreProperty(std::uint32_t store, const wchar_t* section, const wchar_t* key) override;
    std::uint32_t DeleteProperty(const PropertyPath& path) override;
    std::uint32_t DeleteProperty(const wchar_t* text) override;
    std::uint32_t DeleteIniProperty(const wchar_t* file, const wchar_t* section, const wchar_t* key) override;

    std::uint32_t GetProviderInt32(const wchar_t* provider, const wchar_t* text, std::int32_t* value) override;
    std::uint32_t GetProviderString(const wchar_t* provider, const wchar_t* text, wchar_t* buffer,
                                    std::uint32_t size) override;
    std::uint32_t SetProviderInt32(const wchar_t* provider, const wchar_t* text, std::int32_t value) override;
    std::uint32_t SetProviderString(const wchar_t* provider, const wchar_t* text, const wchar_t* value) override;

    rpc::IPropertyRpcConnector* GetRpcConnector() override { return rpc_connector_.get(); }
    void SetRpcMarshaling(bool on) override;
    bool IsRpcMarshaling() override { return rpc_marshalling_; }
    // Whether the store access now routes through the product's marshalling client.
    bool IsMarshallingEffective() const noexcept { return routing_->IsEffective(); }
    void ReloadAll() override;
    void StopWatching() override;
    HANDLE GetChangeEvent() override { return change_event_.get(); }
    std::uint32_t Reload(const std::wstring& file) override;
    void SetStoreAccessTrace(bool on) override { context_.store_access_trace = on; }

    Connection SubscribeText(std::uint32_t value, TextCallback callback, const PropertyPath& pattern) override;
    Connection SubscribeValue(std::uint32_t value, ValueCallback callback, const PropertyPath& pattern) override;
    Connection SubscribeAll(std::uint32_t value, PlainCallback callback) override;

    IStorePaths* GetStorePaths() override { return locations_.get(); }
    ITaskProperties* GetTaskProperties() override { return task_properties_.get(); }

    // How many notification tasks the module has submitted so far.
    std::uint64_t NotificationsSubmitted() const noexcept { return notifications_submitted_; }

private:
    // A path given as text: with the legacy rule while integration is on.
    PropertyPath parse_by_module_rule(const wchar_t* text) const;
    PhysicalPropertyPath ini_file_location(const wchar_t* file, const wchar_t* section, const wchar_t* key) const;
    template <class Value>
    std::uint32_t read_by_path(const PropertyPath& path, Value& value,
                               std::uint32_t (TypedPropertyAccess::*read)(PropertyPath&, Value&));
    template <class Value>
    Value read_or_default(const PropertyPath& path, Value fallback,
                          std::uint32_t (SettingsModule::*read)(const PropertyPath&, Value&));
    template <class Work>
    std::uint32_t write_by_path(const PropertyPath& path, Work work);
    // Called with the marshalling lock held.
    void apply_effective_marshalling();

    // Change notification (settings_module_notification.cpp).
    void OnSettingsChanged(const settings_lite::PropertyPath& path, const settings_lite::Value& value);
    void FirePropertyChanged(const std::wstring& text);
    void FirePropertyChanged(const PropertyPath& path, const settings_lite::Value& value);
    void submit_notification(std::function<void()> raise);
    settings_lite::Value GetEffectiveValue(const PropertyPath& path, const settings_lite::Value& value);

    LoadImmediately<log::detail::log_module_interface> log_module_;
    // Both flags, the effective marshalling they give and the overlay path that follows
    // integration change together under the lock, so that no switch can interleave with another
    // switch or with the other flag's check.
    std::mutex marshalling_lock_;
    std::atomic<bool> integration_{true};
    std::atomic<bool> rpc_marshalling_{true};
    // Closed after the storages that signal it are gone.
    win::unique_handle change_event_;
    SettingsContext context_;
    std::unique_ptr<VelmoraStorePaths> locations_;
    std::unique_ptr<PropertyStoreAccess> access_;
    std::unique_ptr<MarshallingRouting> routing_;
    std::unique_ptr<TypedPropertyAccess> typed_;
    // Null after StopWatching; readers hold their own reference.
    std::atomic<std::shared_ptr<PropertyCache>> cache_;
    std::unique_ptr<TaskProperties> task_properties_;
    std::unique_ptr<rpc::PropertyRpcConnector> rpc_connector_;
    struct ChangeSignals {
        boost::signals2::signal<void(std::wstring)> text;
        boost::signals2::signal<void(const PropertyPath&, const settings_lite::Value&)> path;
        boost::signals2::signal<void()> plain;
    };
    // Shared with the notification tasks: one may outlive the module's teardown budget.
    const std::shared_ptr<ChangeSignals> signals_ = std::make_shared<ChangeSignals>();
    std::shared_ptr<tasklib::task_container> notifications_;
    std::atomic<std::uint64_t> notifications_submitted_{0};
    settings_accessor::ListenerHandle listener_;
};

namespace detail {

// Called by SetRpcMarshaling between its check of the integration flag and the switch (null:
// nothing), so that a test can run another switch in between.
void set_marshalling_switch_pause_for_test(void (*pause)()) noexcept;
// Called by SetVelmoraIntegration between its switch of the flags and that of the overlay path
// (null: nothing), so that a test can run another switch in between.
void set_integration_switch_pause_for_test(void (*pause)()) noexcept;

} // namespace detail

} // namespace zel::settings
