// settings_module_notification.cpp: the settings module's subscriptions and how it tells them of
// changes: every change a storage reports is raised, on task threads, for its own path and, for
// a section "location.object[.const]" of the overlay store, also for the settings path it stands
// for.
#include "framework/settings/module/settings_module.h"

#include "framework/core/exceptions/special_handling_exception.h"
#include "framework/settings/paths/settings_log.h"
#include "framework/tasks/cancellation/this_task.h"
#include "framework/tasks/module/tasks_module.h"
#include "framework/tasks/task/task_with_proc.h"

#include <locale>

namespace zel::settings {

namespace {

// Counts as a suffix only behind an earlier dot in the section, as translate_overlay_change
// checks.
constexpr const wchar_t* constant_suffix = L".const";

constexpr const char* subscriber_failure_text = "A property change subscriber failed";

// One subscriber's failure must not keep the change from the subscribers after it. A cancelled
// wait inside a subscriber still ends the whole raise: the module is going.
template <class Call>
void call_subscriber(Call&& call) {
    // The handler that rethrows stands first, so neither of the two below it can swallow a
    // cancellation. The other two end the failure here, after logging it, and the signal goes on
    // to its next subscriber.
    try {
        call();
    } catch (const exceptions::special_handlig_exception_base&) {
        throw;
    } catch (const std::exception& e) {
        log_exception(settings_tag, e, subscriber_failure_text);
    } catch (...) {
        log_printf(log::level::error, settings_tag, "%s: unknown exception", subscriber_failure_text);
    }
}

// Calls the subscriber for texts of paths the pattern matches, with the path's canonical text.
class PropertyNotificationEntry {
public:
    PropertyNotificationEntry(const PropertyPath& pattern, ISettingsModule::TextCallback callback)
        : pattern_(pattern), callback_(std::move(callback)) {}

    void operator()(std::wstring text) {
        PropertyPath path(text);
        if (pattern_.Matches(path)) {
            call_subscriber([&] { callback_(path.GetFullText()); });
        }
    }

private:
    WildcardPath pattern_;
    ISettingsModule::TextCallback callback_;
};

// The counterpart for the signal that carries values. The path arrives already parsed, so it is
// matched directly and handed on together with the value of the change.
class PropertyNotificationEntry2 {
public:
    PropertyNotificationEntry2(const PropertyPath& pattern, ISettingsModule::ValueCallback callback)
        : pattern_(pattern), callback_(std::move(callback)) {}

    void operator()(const PropertyPath& path, const settings_lite::Value& value) {
        if (pattern_.Matches(path)) {
            call_subscriber([&] { callback_(path, value); });
        }
    }

private:
    WildcardPath pattern_;
    ISettingsModule::ValueCallback callback_;
};

// An overlay path must be filled from the left, without gaps. A scheme alone, a location, or a
// location with an object will do; an object or property without a location, or a property without
// an object, counts as not set.
bool overlay_is_set(const PropertyPath& overlay) {
    if (overlay.StoreType() == store_type::none) {
        return false;
    }
    if (overlay.location.empty() && !(overlay.object.empty() && overlay.property.empty())) {
        return false;
    }
    return !(overlay.object.empty() && !overlay.property.empty());
}

std::wstring lower_case(std::wstring text) {
    // A default-constructed locale is a copy of the program's global one, so the result follows
    // that locale. Each wchar_t is converted on its own, which leaves the length as it was.
    const std::locale global;
    for (wchar_t& c : text) {
        c = std::tolower(c, global);
    }
    return text;
}

// The settings path an overlay section names ("Net.proxy.const" -> avcfg://net/proxy/<key>,
// constant); none for a section without a dot.
struct overlay_translation {
    PropertyPath path;
    bool constant = false;
};

// The first dot ends the location and the rest is the object, less a constant suffix. In
// "Net.proxy.const" the dots are at 3 and 9, so the object is the 5 characters from 4, "proxy".
// Further dots stay in the object: "a.b.c" gives location "a" and object "b.c".
std::optional<overlay_translation> translate_overlay_change(const settings_lite::PropertyPath& changed) {
    const std::wstring& section = changed.object;
    const std::size_t dot = section.find(L'.');
    if (dot == std::wstring::npos) {
        return std::nullopt;
    }
    const std::size_t last_dot = section.rfind(L'.');
    const std::wstring suffix(constant_suffix);
    // The suffix needs a dot of its own. In "net.const" the first and the last dot are the same,
    // so "const" is the object and the change is not constant.
    const bool constant = last_dot > dot && section.size() >= suffix.size() && section.ends_with(suffix);
    std::wstring object = constant ? section.substr(dot + 1, last_dot - dot - 1) : section.substr(dot + 1);
    // Only the location is lowered; object and property keep the case they were written in.
    return overlay_translation{
        PropertyPath(store_type::ini, lower_case(section.substr(0, dot)), std::move(object), changed.property),
        constant};
}

} // namespace

// The subscription lives as long as the returned connection, and resetting that ends it. The
// number is only handed to the connection and plays no part in matching.
ISettingsModule::Connection SettingsModule::SubscribeText(std::uint32_t value, TextCallback callback,
                                                          const PropertyPath& pattern) {
    return std::make_unique<mi::EventConnection>(
        value, signals_->text.connect(PropertyNotificationEntry(pattern, std::move(callback))));
}

ISettingsModule::Connection SettingsModule::SubscribeValue(std::uint32_t value, ValueCallback callback,
                                                           const PropertyPath& pattern) {
    return std::make_unique<mi::EventConnection>(
        value, signals_->path.connect(PropertyNotificationEntry2(pattern, std::move(callback))));
}

ISettingsModule::Connection SettingsModule::SubscribeAll(std::uint32_t value, PlainCallback callback) {
    return std::make_unique<mi::EventConnection>(value, signals_->plain.connect(std::move(callback)));
}

void SettingsModule::OnSettingsChanged(const settings_lite::PropertyPath& changed, const settings_lite::Value& value) {
    // With no subscriber on either signal, the overlay lookup, the read back and the tasks are all
    // spared on every write.
    const bool texts = !signals_->text.empty();
    const bool paths = !signals_->path.empty();
    if (!texts && !paths) {
        return;
    }
    // Called by the storage registry on the writer's thread: nothing may leave here.
    try {
        const PropertyPath overlay = locations_->GetOverlayPath();
        if (overlay_is_set(overlay) && changed.scheme == overlay.scheme && changed.location == overlay.location) {
            if (std::optional<overlay_translation> translated = translate_overlay_change(changed)) {
                if (texts) {
                    FirePropertyChanged(translated->path.GetFullText());
                }
                if (paths) {
                    // A constant overlay value is passed on as written, unless it is empty.
                    // Otherwise the subscriber gets what a reader of the settings path would get:
                    // with "stored" in the store, an overlay write of "overlay" is reported as
                    // "stored".
                    FirePropertyChanged(translated->path, translated->constant && !value.empty()
                                                              ? value
                                                              : GetEffectiveValue(translated->path, value));
                }
            }
        }
        // The change is raised for its own path as well, whether or not it was translated above.
        PropertyPath path(changed);
        if (texts) {
            FirePropertyChanged(path.GetFullText());
        }
        if (paths) {
            FirePropertyChanged(path, value);
        }
    } catch (const std::exception& e) {
        log_exception(settings_tag, e, "Error notifying a property change");
    }
}

// The kind of the reported value picks the read, and the value itself is the fallback, so a read
// that finds nothing gives back what was reported. A boolean goes through the 32-bit read and
// comes out as a number: true becomes 1.
settings_lite::Value SettingsModule::GetEffectiveValue(const PropertyPath& path, const settings_lite::Value& value) {
    switch (value.kind()) {
    case settings_lite::value_kind::boolean:
        return settings_lite::Value(GetInt32OrDefault(path, value.toBool() ? 1 : 0));
    case settings_lite::value_kind::int32:
        return settings_lite::Value(GetInt32OrDefault(path, value.toInt32()));
    case settings_lite::value_kind::int64:
        return settings_lite::Value(GetInt64OrDefault(path, value.toInt64()));
    case settings_lite::value_kind::string:
        return settings_lite::Value(GetStringOrDefault(path, value.toString().c_str()));
    case settings_lite::value_kind::string_list:
        return settings_lite::Value(GetStringListOrDefault(path, value.toStringList()));
    default:
        return value;
    }
}

void SettingsModule::FirePropertyChanged(const std::wstring& text) {
    // The task holds its own copy of signals_ and of the text, and does not capture the module
    // itself.
    submit_notification([signals = signals_, text] { signals->text(text); });
}

void SettingsModule::FirePropertyChanged(const PropertyPath& path, const settings_lite::Value& value) {
    submit_notification([signals = signals_, path, value] { signals->path(path, value); });
}

// Each raise becomes a task of its own, so the text and the value subscribers of one change are
// not ordered against each other.
void SettingsModule::submit_notification(std::function<void()> raise) {
    auto task = tasklib::make_task("zel::settings::SettingsModule::FirePropertyChanged", [raise = std::move(raise)] {
        // A task cancelled before it started (the module is going) runs on the cancelling thread.
        if (!tasklib::this_task::is_cancelled()) {
            raise();
        }
    });
    ++notifications_submitted_;
    // The task joins the container before it is submitted, so it is already attached when it first
    // gets to run.
    task->attach_and_submit(notifications_->low_level_container());
    tasklib::get_task_processor()->submit(task, false);
}

} // namespace zel::settings
