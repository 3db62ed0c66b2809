// property_defaults.cpp: the defaults map (see property_defaults.h).
#include "framework/settings/defaults/property_defaults.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/text/nocase.h"
#include "framework/settings/paths/property_error.h"
#include "framework/settings/paths/settings_log.h"
#include "framework/settings/paths/text_hash.h"
#include "framework/settings/values/string_list.h"

namespace zel::settings {

// Stores defaults in a map keyed by transformed path and reads them back as text or numbers. The
// setters and the lookup run the path through the transform before they take the map's lock, so
// the owner's alias code never runs under it. The typed getters share one lookup template, which
// finds, converts and, on failure, notes the path in a second set with its own lock so that the
// log is not flooded.
std::size_t PropertyDefaults::key_hash::operator()(const settings_lite::PropertyPath& path) const {
    // XOR ignores order and cancels equal parts: an object and a property both named "a"
    // contribute nothing. Such paths merely share a hash; key_equal tells them apart.
    return Fnv1a32(nocase::fold(path.scheme)) ^ Fnv1a32(nocase::fold(path.location)) ^
           Fnv1a32(nocase::fold(path.object)) ^ Fnv1a32(nocase::fold(path.property));
}

bool PropertyDefaults::key_equal::operator()(const settings_lite::PropertyPath& left,
                                             const settings_lite::PropertyPath& right) const {
    return nocase::compare(left.scheme, right.scheme) == 0 && nocase::compare(left.location, right.location) == 0 &&
           nocase::compare(left.object, right.object) == 0 && nocase::compare(left.property, right.property) == 0;
}

namespace {

// Works on its own copy, so the caller's value keeps its flag.
settings_lite::Value marked(settings_lite::Value value) {
    value.isDefault = true;
    return value;
}

} // namespace

// The transform must not be empty: it is called without a check, and an empty std::function
// throws.
PropertyDefaults::PropertyDefaults(PathTransform transform) : transform_(std::move(transform)) {}

void PropertyDefaults::AddDefault(const settings_lite::PropertyPath& path, const settings_lite::Value& value) {
    settings_lite::PropertyPath key = transform_(path);
    const sync::unique_lock writing(lock_);
    // emplace leaves an existing entry alone, so the first default survives the throw.
    if (!entries_.emplace(std::move(key), marked(value)).second) {
        throw exceptions::property_error(-1, "attempted to add a default twice");
    }
}

bool PropertyDefaults::SetDefault(const settings_lite::PropertyPath& path, const settings_lite::Value& value) {
    settings_lite::PropertyPath key = transform_(path);
    const sync::unique_lock writing(lock_);
    return entries_.insert_or_assign(std::move(key), marked(value)).second;
}

std::optional<settings_lite::Value> PropertyDefaults::FindDefault(const settings_lite::PropertyPath& path,
                                                                  bool transformed) {
    // Transforming twice could follow a second alias: with a to b and b to c, a path in a belongs
    // under b, but another pass would look under c.
    const settings_lite::PropertyPath key = transformed ? path : transform_(path);
    const sync::shared_lock reading(lock_);
    const auto found = entries_.find(key);
    if (found == entries_.end()) {
        return std::nullopt;
    }
    // Returns a copy made under the lock, so a later replacement cannot affect the caller.
    return found->second;
}

bool PropertyDefaults::EraseDefault(const settings_lite::PropertyPath& path) {
    const settings_lite::PropertyPath key = transform_(path);
    const sync::unique_lock writing(lock_);
    return entries_.erase(key) != 0;
}

std::uint32_t PropertyDefaults::SetDefaultInt32(const settings_lite::PropertyPath& path, std::int32_t value) {
    // Numbers are kept as text, 1033 as "1033". ERROR_ALREADY_EXISTS is no refusal: the new value
    // is in place by then.
    return SetDefault(path, settings_lite::Value(std::to_wstring(value))) ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS;
}

std::uint32_t PropertyDefaults::SetDefaultInt64(const settings_lite::PropertyPath& path, std::int64_t value) {
    return SetDefault(path, settings_lite::Value(std::to_wstring(value))) ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS;
}

std::uint32_t PropertyDefaults::SetDefaultString(const settings_lite::PropertyPath& path, const std::wstring& value) {
    return SetDefault(path, settings_lite::Value(value)) ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS;
}

std::uint32_t PropertyDefaults::SetDefaultStringList(const settings_lite::PropertyPath& path,
                                                     const std::vector<std::wstring>& value) {
    // The list is joined into one string, so it is stored like any other text default.
    return SetDefault(path, settings_lite::Value(JoinStringList(value))) ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS;
}

template <class Result, class Convert>
bool PropertyDefaults::lookup(PropertyPath& path, Result& value, Convert convert) {
    if (const std::optional<settings_lite::Value> found = FindDefault(path)) {
        try {
            // The conversion finishes before the assignment, so one that throws leaves the output
            // as it was.
            value = convert(*found);
            return true;
        } catch (const exceptions::error&) {
            // A default that does not convert counts as none.
        }
    }
    // Also reached when a default exists but did not convert; the log message is the same for
    // both.
    report_missing(path);
    return false;
}

void PropertyDefaults::report_missing(PropertyPath& path) {
    const std::wstring text = path.GetFullText();
    {
        // Repeated misses are the common case and need only the shared lock.
        const sync::shared_lock reading(reported_lock_);
        if (reported_.count(text) != 0) {
            return;
        }
    }
    const sync::unique_lock writing(reported_lock_);
    // Two threads can both pass the check above; only the one whose insert succeeds writes the
    // line. The set compares exactly, so spellings that differ in case are logged separately.
    if (reported_.insert(text).second) {
        log_printf(log::level::debug, settings_tag, "Property '%S' has no entry in defaults map.", text.c_str());
    }
}

bool PropertyDefaults::GetDefaultString(PropertyPath& path, std::wstring& value) {
    return lookup(path, value, [](const settings_lite::Value& found) { return found.toString(); });
}

bool PropertyDefaults::GetDefaultInt64(PropertyPath& path, std::int64_t& value) {
    return lookup(path, value, [](const settings_lite::Value& found) { return found.toInt64(); });
}

bool PropertyDefaults::GetDefaultInt32(PropertyPath& path, std::int32_t& value) {
    return lookup(path, value, [](const settings_lite::Value& found) { return found.toInt32(); });
}

void AddBuiltInDefaults(PropertyDefaults& defaults, ExtraDefaultsProvider extra) {
    const auto add_rows = [&defaults](const DefaultRows& rows) {
        for (const auto& [path_text, value_text] : rows) {
            defaults.AddDefault(VelmoraPropertyPath(path_text), settings_lite::Value(value_text));
        }
    };
    // The built-in rows go in first, so a provider row that repeats one of them throws. Rows added
    // before the throw stay in the map.
    add_rows(BuiltInDefaultRows());
    if (extra != nullptr) {
        // The provider may return null to offer nothing.
        if (const std::shared_ptr<DefaultRows> rows = extra()) {
            add_rows(*rows);
        }
    }
}

} // namespace zel::settings
