// property_path.h: the address of a setting, scheme://location/object/property.
//
// The scheme selects the store type (1 "avcfg" ini store, 2 "avdef" definition store,
// 3 "registry", 5 "mem", 6 "rescfg"; the company-specific "velmoracfg" and "velmoradef" are
// accepted and mark the path legacy), the location one store of that type, the object the
// section ("/" inside it nests sections) and the property the key. Schemes compare exactly;
// matching compares the other parts ignoring case.
//
// settings_lite::PropertyPath is the plain value that storages and listeners carry;
// settings::PropertyPath adds the store type, the legacy flag and the cached canonical text;
// VelmoraPropertyPath also maps the legacy location "velmora5" of the ini store to "settings";
// WildcardPath is a pattern.
//
//   zel::settings::VelmoraPropertyPath path(L"velmoracfg://velmora5/Common/Key");
//   path.GetFullText();   // L"avcfg://settings/Common/Key", one "whitelabel" warning
#pragma once
#include <cstdint>
#include <string>

namespace zel::settings_lite {

// A non-empty pattern part must equal the value ignoring case; an empty one matches anything.
bool part_matches(const std::wstring& pattern, const std::wstring& value);

class PropertyPath {
public:
    std::wstring scheme;
    std::wstring location;
    std::wstring object;
    std::wstring property;
    // 1 in every path made by parsing or from parts, 0 in an empty path; read by nothing.
    std::int32_t marker = 0;

    // The empty path: the pattern that matches every path.
    PropertyPath() = default;
    // Parses the text; -1 "attempted to parse an empty path" for an empty text. A text without
    // "://" gives four empty parts (marker 1).
    explicit PropertyPath(const std::wstring& text);
    PropertyPath(std::wstring scheme, std::wstring location, std::wstring object, std::wstring property,
                 std::int32_t marker = 1);

    // True when every non-empty part of the pattern equals this path's part, ignoring case.
    bool matches(const PropertyPath& pattern) const;
};

} // namespace zel::settings_lite

namespace zel::settings {

namespace store_type {
inline constexpr std::int32_t none = 0;
inline constexpr std::int32_t ini = 1;
inline constexpr std::int32_t definition = 2;
inline constexpr std::int32_t registry = 3;
inline constexpr std::int32_t ini_file = 4;
inline constexpr std::int32_t memory = 5;
inline constexpr std::int32_t resource = 6;
} // namespace store_type

inline constexpr const wchar_t* legacy_location = L"velmora5";
inline constexpr const wchar_t* settings_location = L"settings";

class PropertyPath : public settings_lite::PropertyPath {
public:
    PropertyPath() = default;
    explicit PropertyPath(const std::wstring& text);
    explicit PropertyPath(const settings_lite::PropertyPath& lite);
    // 13 "Store type is unknown" for a store type without canonical scheme.
    PropertyPath(std::int32_t type, std::wstring location, std::wstring object, std::wstring property);
    PropertyPath(const PropertyPath&) = default;
    PropertyPath(PropertyPath&&) = default;
    PropertyPath& operator=(const PropertyPath&) = default;
    PropertyPath& operator=(PropertyPath&&) = default;
    // Not virtual: paths are never deleted through this base.
    ~PropertyPath() = default;

    virtual void Normalize() { ApplyLocationRule(); }

    std::int32_t StoreType() const noexcept { return store_type_; }
    bool Legacy() const noexcept { return legacy_; }

    // The canonical text; 4317 "Path is not valid" for an invalid path (also when cached).
    std::wstring GetFullText();
    // Forgets the cached text after a part was changed.
    void ClearFullText() noexcept { full_text_.clear(); }

    // The canonical scheme; 13 "Store type is unknown" for 0, 4 and values outside the table.
    static std::wstring SchemeOfStoreType(std::int32_t type);
    // The store type of the scheme text (0 with a warning when unknown); sets the legacy flag for
    // the company-specific schemes.
    std::int32_t StoreTypeOfScheme(const std::wstring& scheme_text);

    // Sets the store type and the scheme together (the copies of a path onto an overlay store).
    void SetStore(std::int32_t type, std::wstring scheme_text);

protected:
    virtual void ApplyLocationRule() {}

    std::int32_t store_type_ = store_type::none;
    bool legacy_ = false;
    std::wstring full_text_;
};

// A path to which the legacy-location rule applies; every path given as text is built this way.
class VelmoraPropertyPath : public PropertyPath {
public:
    explicit VelmoraPropertyPath(const std::wstring& text);
    // avdef://config/<section>/<key>
    VelmoraPropertyPath(const std::wstring& section, const std::wstring& key);
    virtual ~VelmoraPropertyPath() = default;

protected:
    void ApplyLocationRule() override;
};

class WildcardPath : public PropertyPath {
public:
    explicit WildcardPath(const PropertyPath& path) : PropertyPath(path) {}
    virtual ~WildcardPath() = default;

    // A non-zero store type must be equal; then non-empty location, object and property must
    // equal the path's ignoring case.
    bool Matches(const PropertyPath& path) const;
};

} // namespace zel::settings
