// property_path.cpp: parsing, printing and matching of property paths (see property_path.h).
#include "framework/settings/paths/property_path.h"

#include "framework/core/text/nocase.h"
#include "framework/core/text/utf8.h"
#include "framework/settings/paths/property_error.h"
#include "framework/settings/paths/settings_log.h"

namespace zel::settings_lite {

// Splits setting addresses into scheme, location, object and property, ties the scheme to a store
// type and prints the address back in canonical form. The plain base value does the splitting; the
// derived class then looks the scheme up in a table that serves both directions and may mark the
// path legacy. GetFullText builds its text from the store type and the parts and caches it, so a
// part edited later needs ClearFullText before the next call. Matching treats empty pattern parts
// as wildcards.
bool part_matches(const std::wstring& pattern, const std::wstring& value) {
    return pattern.empty() || nocase::compare(pattern, value) == 0;
}

PropertyPath::PropertyPath(const std::wstring& text) : marker(1) {
    if (text.empty()) {
        throw exceptions::property_error(-1, "attempted to parse an empty path");
    }
    const std::size_t separator = text.find(L"://");
    if (separator == std::wstring::npos) {
        return;
    }
    scheme = text.substr(0, separator);
    const std::size_t rest = separator + 3;
    const std::size_t first_slash = text.find(L'/', rest);
    if (first_slash == std::wstring::npos) {
        location = text.substr(rest);
        return;
    }
    location = text.substr(rest, first_slash - rest);
    const std::size_t last_slash = text.rfind(L'/');
    if (last_slash == first_slash) {
        object = text.substr(first_slash + 1);
        return;
    }
    object = text.substr(first_slash + 1, last_slash - first_slash - 1);
    property = text.substr(last_slash + 1);
}

PropertyPath::PropertyPath(std::wstring scheme_text, std::wstring location_text, std::wstring object_text,
                           std::wstring property_text, std::int32_t marker_value)
    : scheme(std::move(scheme_text)), location(std::move(location_text)), object(std::move(object_text)),
      property(std::move(property_text)), marker(marker_value) {}

bool PropertyPath::matches(const PropertyPath& pattern) const {
    return part_matches(pattern.scheme, scheme) && part_matches(pattern.location, location) &&
           part_matches(pattern.object, object) && part_matches(pattern.property, property);
}

} // namespace zel::settings_lite

namespace zel::settings {

namespace {

// One scheme and its store type; a legacy row is accepted when parsing but is never chosen for
// printing.
struct scheme_row {
    const wchar_t* scheme;
    std::int32_t type;
    bool legacy;
};

constexpr scheme_row scheme_table[] = {
    {L"avcfg", store_type::ini, false},       {L"avdef", store_type::definition, false},
    {L"mem", store_type::memory, false},      {L"registry", store_type::registry, false},
    {L"velmoracfg", store_type::ini, true},   {L"velmoradef", store_type::definition, true},
    {L"rescfg", store_type::resource, false},
};

// The scheme text of a path built from text: before "://", or the whole text without one.
std::wstring scheme_text_of(const std::wstring& text) {
    const std::size_t separator = text.find(L"://");
    return separator == std::wstring::npos ? text : text.substr(0, separator);
}

// Parts must be filled from left to right: an object needs a location and a property needs an
// object. Location "settings" with property "Key" but no object is refused.
bool is_valid(const PropertyPath& path) {
    if (path.StoreType() == store_type::none) {
        return false;
    }
    if (path.location.empty() && (!path.object.empty() || !path.property.empty())) {
        return false;
    }
    return !(path.object.empty() && !path.property.empty());
}

} // namespace

PropertyPath::PropertyPath(const std::wstring& text) : settings_lite::PropertyPath(text) {
    // Assigned in the body because the lookup may also set legacy_; in the initializer list,
    // legacy_'s own default initializer would run afterwards and reset it to false.
    store_type_ = StoreTypeOfScheme(scheme_text_of(text));
}

PropertyPath::PropertyPath(const settings_lite::PropertyPath& lite) : settings_lite::PropertyPath(lite) {
    // Looks up the stored scheme part, so a value parsed from text without "://" has an empty
    // scheme here and ends with store type none.
    store_type_ = StoreTypeOfScheme(scheme);
}

PropertyPath::PropertyPath(std::int32_t type, std::wstring location_text, std::wstring object_text,
                           std::wstring property_text)
    : settings_lite::PropertyPath(SchemeOfStoreType(type), std::move(location_text), std::move(object_text),
                                  std::move(property_text)),
      store_type_(type) {}

std::wstring PropertyPath::SchemeOfStoreType(std::int32_t type) {
    for (const scheme_row& row : scheme_table) {
        // Two rows share type 1 and two share type 2; skipping the legacy ones yields "avcfg" and
        // "avdef" whatever the row order.
        if (row.type == type && !row.legacy) {
            return row.scheme;
        }
    }
    throw exceptions::property_error(13, "Store type is unknown");
}

std::int32_t PropertyPath::StoreTypeOfScheme(const std::wstring& scheme_text) {
    for (const scheme_row& row : scheme_table) {
        if (scheme_text == row.scheme) {
            if (row.legacy) {
                legacy_ = true;
            }
            return row.type;
        }
    }
    log_printf(log::level::warning, settings_tag, "using unknown schema %S", scheme_text.c_str());
    return store_type::none;
}

// The legacy flag is kept, and the cached text is dropped because it begins with the old store's
// scheme.
void PropertyPath::SetStore(std::int32_t type, std::wstring scheme_text) {
    store_type_ = type;
    scheme = std::move(scheme_text);
    full_text_.clear();
}

std::wstring PropertyPath::GetFullText() {
    // Checked before the cache is used, since the parts are public and may have become invalid
    // after the text was cached.
    if (!is_valid(*this)) {
        throw exceptions::property_error(4317, "Path is not valid");
    }
    if (!full_text_.empty()) {
        return full_text_;
    }
    // The prefix comes from the store type, not from the scheme member, which is how "velmoracfg"
    // turns into "avcfg".
    std::wstring text = SchemeOfStoreType(store_type_) + L"://";
    if (!location.empty()) {
        text += location + L"/";
        if (!object.empty()) {
            text += object + L"/";
            text += property;
        }
    }
    full_text_ = text;
    // Reached only when the text is rebuilt, so a legacy path warns once per rebuild and not on
    // cached calls.
    if (legacy_) {
        std::string utf8;
        try {
            utf8 = utf16_to_utf8(text);
        } catch (const std::exception&) {
            // The warning goes out without the text.
        }
        log_printf(log::level::warning, whitelabel_tag,
                   "Attempted to use company-specific property path. Please update it to %s", utf8.c_str());
    }
    return full_text_;
}

VelmoraPropertyPath::VelmoraPropertyPath(const std::wstring& text) : PropertyPath(text) {
    ApplyLocationRule();
}

VelmoraPropertyPath::VelmoraPropertyPath(const std::wstring& section, const std::wstring& key)
    : PropertyPath(store_type::definition, L"config", section, key) {
    ApplyLocationRule();
}

void VelmoraPropertyPath::ApplyLocationRule() {
    // Applies to the ini store alone, so the section and key constructor, which uses the
    // definition store, passes through unchanged.
    if (store_type_ == store_type::ini && location == legacy_location) {
        legacy_ = true;
        location = settings_location;
    }
}

bool WildcardPath::Matches(const PropertyPath& path) const {
    // Store types are compared instead of scheme texts, so a "velmoracfg" pattern also matches
    // "avcfg" paths.
    if (store_type_ != store_type::none && store_type_ != path.StoreType()) {
        return false;
    }
    using settings_lite::part_matches;
    return part_matches(location, path.location) && part_matches(object, path.object) &&
           part_matches(property, path.property);
}

} // namespace zel::settings
