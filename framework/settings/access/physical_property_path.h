// physical_property_path.h: zel::settings::PhysicalPropertyPath, a resolved location: store
// type, store path (a file, or the registry store string), section and key, plus the logical
// path it was made from. Copies share one immutable state.
//
//   zel::settings::PhysicalPropertyPath where(1, L"C:\\Data\\settings.ini", L"Common", L"Language");
//   where.ToPropertyPath().GetFullText();   // L"avcfg://settings/Common/Language"
#pragma once
#include "framework/settings/paths/property_path.h"

#include <cstdint>
#include <memory>
#include <string>

namespace zel::settings {

class PhysicalPropertyPath {
public:
    struct InternalState {
        std::int32_t store_type;
        std::wstring store_path;
        std::wstring section;
        std::wstring key;
        PropertyPath path;
    };

    // property_error 87: store type 0 "Invalid store specified, check your property path", an
    // empty store path "PhysicalPath cannot be empty", CR, LF or NUL in a part "Illegal characters in path".
    PhysicalPropertyPath(const PropertyPath& path, const std::wstring& store_path);
    // The same checks ("Invalid store specified" for store type 0); no logical path.
    PhysicalPropertyPath(std::int32_t store_type, const std::wstring& store_path, const std::wstring& section,
                         const std::wstring& key);

    std::int32_t StoreType() const noexcept { return state_->store_type; }
    const std::wstring& StorePath() const noexcept { return state_->store_path; }
    const std::wstring& Section() const noexcept { return state_->section; }
    const std::wstring& Key() const noexcept { return state_->key; }

    // The logical path: the one given when it is usable, else one rebuilt from the parts (the
    // location being the store file's name up to its first '.').
    PropertyPath ToPropertyPath() const;

private:
    std::shared_ptr<const InternalState> state_;
};

} // namespace zel::settings
