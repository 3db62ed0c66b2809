// physical_property_path.cpp: see physical_property_path.h.
#include "framework/settings/access/physical_property_path.h"

#include "framework/settings/paths/property_error.h"

#include <string_view>

namespace zel::settings {

namespace {

// Line breaks would split an ini line; a NUL would end the text early in every Win32 call.
bool has_illegal_character(const std::wstring& text) {
    // The length 3 is given explicitly because a view made from the literal alone would end at the
    // NUL, and the search would then miss that character.
    return text.find_first_of(std::wstring_view(L"\r\n\0", 3)) != std::wstring::npos;
}

// Only the store path is required. An empty section or key passes, which lets a location name a
// whole section.
void check_parts(const std::wstring& store_path, const std::wstring& section, const std::wstring& key) {
    if (store_path.empty()) {
        throw exceptions::property_error(87, "PhysicalPath cannot be empty");
    }
    if (has_illegal_character(store_path) || has_illegal_character(section) || has_illegal_character(key)) {
        throw exceptions::property_error(87, "Illegal characters in path");
    }
}

// The parts must be filled from the left: an object or property needs a location, and a property
// needs an object. So settings/Common without a property is usable, while settings with the
// property Language but no object is not.
bool usable(const PropertyPath& path) {
    if (path.StoreType() == store_type::none) {
        return false;
    }
    if (path.location.empty() && !(path.object.empty() && path.property.empty())) {
        return false;
    }
    return !(path.object.empty() && !path.property.empty());
}

} // namespace

PhysicalPropertyPath::PhysicalPropertyPath(const PropertyPath& path, const std::wstring& store_path) {
    if (path.StoreType() == store_type::none) {
        throw exceptions::property_error(87, "Invalid store specified, check your property path");
    }
    // The object becomes the section and the property becomes the key. The location itself is not
    // checked, since the store path stands in for it.
    check_parts(store_path, path.object, path.property);
    state_ = std::make_shared<const InternalState>(
        InternalState{path.StoreType(), store_path, path.object, path.property, path});
}

PhysicalPropertyPath::PhysicalPropertyPath(std::int32_t type, const std::wstring& store_path,
                                           const std::wstring& section, const std::wstring& key) {
    if (type == store_type::none) {
        throw exceptions::property_error(87, "Invalid store specified");
    }
    check_parts(store_path, section, key);
    state_ = std::make_shared<const InternalState>(InternalState{type, store_path, section, key, PropertyPath()});
}

PropertyPath PhysicalPropertyPath::ToPropertyPath() const {
    if (usable(state_->path)) {
        return state_->path;
    }
    // Without a backslash rfind gives npos, and npos + 1 wraps to 0, so the whole text is kept.
    // For C:\Data\settings.ini the last backslash is at 7, and the text from 8 on is settings.ini.
    std::wstring location = state_->store_path.substr(state_->store_path.rfind(L'\\') + 1);
    // Cuts at the first dot, not the last: settings.ini gives settings, and app.user.ini gives
    // app. A name without a dot stays whole.
    location = location.substr(0, location.find(L'.'));
    return PropertyPath(state_->store_type, location, state_->section, state_->key);
}

} // namespace zel::settings
