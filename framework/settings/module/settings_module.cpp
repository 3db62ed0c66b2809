// settings_module.cpp: the settings module object: its members in the order their wiring needs,
// the object-level operations, and the module's acquire functions.
#include "framework/settings/module/settings_module.h"

#include "framework/core/modules/module_instance.h"
#include "framework/event_routing/event_routing_module.h"
#include "framework/settings/module/operation_guard.h"
#include "framework/settings/paths/settings_log.h"
#include "framework/settings/storages/map_accessor.h"
#include "framework/tasks/threads/teardown_budget.h"

namespace zel::settings {

namespace {

// Builds the settings layer around one shared context, switches its marshalling and overlay at run
// time, and takes it down again. Later parts receive references to earlier ones, so the
// constructor's order is binding, and the change listener is attached last because its handler
// works on the finished object. The destructor starts with that listener and the notification
// tasks, then drops the parts. A separate process-wide flag lets a lookup avoid creating the
// module.
constexpr const wchar_t* overlay_location = L"config";

constinit std::atomic<void (*)()> marshalling_switch_pause{nullptr};
constinit std::atomic<void (*)()> integration_switch_pause{nullptr};

// The settings layer's subscription to a named in-process event, through event routing.
EventRegistration subscribe_through_event_routing(const std::string& event_name, std::function<void()> handler) {
    return event_routing::get_event_routing()->RegisterHandler(
        nullptr, event_name,
        [handler = std::move(handler)](const std::string&, const event_routing::data_ptr&,
                                       const event_routing::routing_parameters&) { handler(); },
        "zel::settings::PropertyCache");
}

} // namespace

SettingsModule::SettingsModule() {
    context_.plugin.Load();
    // Auto-reset and initially unsignalled: one signal releases a single waiting thread and is
    // then used up, so two threads waiting on the handle do not both wake for one change.
    change_event_.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!change_event_) {
        throw exceptions::error(static_cast<int32_t>(GetLastError()), "Unable to create the settings change event");
    }
    // The store paths hand the event to the settings ini file's storage when they register it.
    context_.change_event = change_event_.get();
    locations_ = std::make_unique<VelmoraStorePaths>(context_);
    const ProductPluginTable* plugin = context_.plugin.table();
    AddBuiltInDefaults(context_.accessor.defaults(), plugin != nullptr ? plugin->extra_defaults : nullptr);
    access_ = std::make_unique<PropertyStoreAccess>(context_, *locations_);
    routing_ = std::make_unique<MarshallingRouting>(context_, *access_);
    typed_ = std::make_unique<TypedPropertyAccess>(*access_, *routing_, *locations_, context_);
    // The cache subscribes to the rules-update event when it is made.
    context_.subscribe_event = &subscribe_through_event_routing;
    cache_ = std::make_shared<PropertyCache>(context_);
    typed_->SetCache(cache_.load());
    task_properties_ = std::make_unique<TaskProperties>(*typed_, context_.accessor.defaults());
    rpc_connector_ = std::make_unique<rpc::PropertyRpcConnector>(*access_);
    // The destructor waits for it within the teardown budget; the container itself then waits
    // no more.
    notifications_ = std::make_shared<tasklib::task_container>(
        std::make_shared<tasklib::low_level_task_container>("settings_notifications"),
        tasklib::duration::from_microseconds(0));
    // integration_ starts out true, so the overlay is set here just as SetVelmoraIntegration(true)
    // would set it; the two must stay in step.
    locations_->SetOverlayPath(store_type::definition, overlay_location);
    apply_effective_marshalling();
    context_.accessor.setGenericAccessor(L"mem", L"", [](const std::wstring&, const std::wstring&) {
        return std::make_shared<settings_accessor::MapAccessor>();
    });
    // The handler captures this without owning it, so the listener must be gone before any member
    // the handler uses.
    listener_ = context_.accessor.addListener(
        [this](settings_accessor::ChangeType, const settings_lite::PropertyPath& path,
               const settings_lite::Value& value) { OnSettingsChanged(path, value); },
        settings_lite::PropertyPath());
}

SettingsModule::~SettingsModule() {
    // No change reaches the handler any more, then no notification task starts any more.
    listener_.reset();
    if (!tasklib::task_container::close_and_wait(*notifications_, tasklib::teardown_budget())) {
        log_printf(log::level::error, settings_tag,
                   "Property change notifications still running at the settings module's teardown; not waiting for them");
    }
    // A task that outlived the wait still holds the signals; with the slots disconnected it finds
    // no further subscriber to call.
    signals_->plain.disconnect_all_slots();
    signals_->path.disconnect_all_slots();
    signals_->text.disconnect_all_slots();
    rpc_connector_.reset();
    task_properties_.reset();
    typed_.reset();
    routing_.reset();
    cache_.store(nullptr);
    access_.reset();
    locations_.reset();
}

void SettingsModule::apply_effective_marshalling() {
    // With integration off and rpc_marshalling_ still true the result is false, but the request is
    // kept, so turning integration back on restores marshalling without another SetRpcMarshaling
    // call.
    routing_->SetEffectiveMarshalling(integration_ && rpc_marshalling_);
}

void SettingsModule::SetVelmoraIntegration(bool on) {
    const std::lock_guard hold(marshalling_lock_);
    integration_ = on;
    apply_effective_marshalling();
    // The hook runs with the lock held and the mutex is not recursive: a switch it starts must run
    // on another thread, and the hook must not wait for that switch to finish.
    if (void (*const pause)() = integration_switch_pause.load()) {
        pause();
    }
    if (on) {
        locations_->SetOverlayPath(store_type::definition, overlay_location);
    } else {
        locations_->ClearOverlayPath();
    }
}

void SettingsModule::SetRpcMarshaling(bool on) {
    const std::lock_guard hold(marshalling_lock_);
    // Only turning on is refused, before either flag changes; turning off is accepted whatever
    // integration is.
    if (on && !integration_) {
        throw exceptions::fatal(50, "Cannot enable RPC marshaling into service when Velmora integration is set to false");
    }
    if (void (*const pause)() = marshalling_switch_pause.load()) {
        pause();
    }
    rpc_marshalling_ = on;
    apply_effective_marshalling();
}

void SettingsModule::ReloadAll() {
    // Storages go first: were the cache cleared before them, a read in between could fill it again
    // from a storage not yet reloaded.
    context_.accessor.reloadAll();
    // The local reference keeps the cache alive if StopWatching drops it meanwhile.
    if (const std::shared_ptr<PropertyCache> cache = cache_.load()) {
        cache->Clear();
    }
}

void SettingsModule::StopWatching() {
    context_.accessor.stopWatchingAll();
    // Reads under way keep their own reference to the cache until they end.
    typed_->SetCache(nullptr);
    cache_.store(nullptr);
}

std::uint32_t SettingsModule::Reload(const std::wstring& file) {
    return guarded(read_failure_text, [&] {
        context_.accessor.getObjectStorage(file)->reload();
        return result_code::success;
    });
}

namespace {

std::atomic<bool> module_created{false};

} // namespace

namespace detail {

std::shared_ptr<ISettingsModule> AcquireSettingsModule() {
    std::shared_ptr<ISettingsModule> module = mi::acquire_module_instance<SettingsModule, settings_module_priority>();
    // Set only after the acquire has returned, so a creation that throws leaves the flag false;
    // nothing sets it back, even at teardown.
    module_created = true;
    return module;
}

void set_marshalling_switch_pause_for_test(void (*pause)()) noexcept {
    marshalling_switch_pause = pause;
}

void set_integration_switch_pause_for_test(void (*pause)()) noexcept {
    integration_switch_pause = pause;
}

} // namespace detail

std::shared_ptr<ISettingsModule> FindLoadedSettingsModule() noexcept {
    // Checked first because the acquire below would otherwise create the module.
    if (!module_created) {
        return nullptr;
    }
    try {
        return detail::AcquireSettingsModule();
    } catch (...) {
        // Torn down at exit.
        return nullptr;
    }
}

} // namespace zel::settings
