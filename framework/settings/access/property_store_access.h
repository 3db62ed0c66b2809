// property_store_access.h: zel::settings::PropertyStoreAccess, typed reads, writes and removals
// on resolved locations, by store type: the storage registry for the ini (1), definition (2),
// memory (5) and resource (6) stores and for ini files by name (4), the registry store for 3.
//
// Results are Win32-style codes and never exceptions: 0; 3567 when only a built-in default had
// the value; 3 nothing stored; 117 a store type without a store; 1804 a value of the wrong kind;
// 534 a number too large for the asked type; -1 a text that is no number; the stores' own codes.
// Ini texts quoted with doubled quotes (''x'' or ""x"") lose one quote at each end. A write that
// would store what is already stored (64-bit and string writes) writes nothing. A write with a
// value needs a key (87 otherwise); only a null string, or Remove, removes, and Remove with an
// empty key removes the whole section. While the context's trace switch is on, every operation
// writes one trace line.
//
//   zel::settings::PropertyStoreAccess access(context, locations);
//   auto where = access.ResolvePhysicalPath(L"avcfg://settings/Common/Language");
//   std::int32_t language = 0;
//   std::uint32_t result = access.ReadInt32(where, language);
#pragma once
#include "framework/settings/access/physical_property_path.h"
#include "framework/settings/context/settings_context.h"
#include "framework/settings/locations/store_paths.h"

#include <cstdint>
#include <string>

namespace zel::settings {

namespace result_code {
inline constexpr std::uint32_t success = 0;
inline constexpr std::uint32_t not_found = 3;
inline constexpr std::uint32_t invalid_argument = 87;
inline constexpr std::uint32_t no_store = 117;
inline constexpr std::uint32_t buffer_too_small = 122;
inline constexpr std::uint32_t arithmetic_overflow = 534;
inline constexpr std::uint32_t not_configured = 1168;
inline constexpr std::uint32_t only_default = 3567;
} // namespace result_code

class PropertyStoreAccess {
public:
    PropertyStoreAccess(SettingsContext& context, IStorePaths& locations);

    // property_error 87 "Path schema points to an unknown store type" for a scheme outside the table.
    PhysicalPropertyPath ResolvePhysicalPath(const std::wstring& text);
    PhysicalPropertyPath ResolvePhysicalPath(const PropertyPath& path);

    std::uint32_t ReadInt32(const PhysicalPropertyPath& where, std::int32_t& value);
    std::uint32_t ReadInt64(const PhysicalPropertyPath& where, std::int64_t& value);
    std::uint32_t ReadString(const PhysicalPropertyPath& where, std::wstring& value);
    // 87 without a capacity; 122 with the text cut to capacity - 1 characters.
    std::uint32_t ReadStringToBuffer(const PhysicalPropertyPath& where, wchar_t* buffer, std::uint32_t* capacity);
    std::uint32_t WriteInt32(const PhysicalPropertyPath& where, std::int32_t value);
    std::uint32_t WriteInt64(const PhysicalPropertyPath& where, std::int64_t value);
    // A null value removes.
    std::uint32_t WriteString(const PhysicalPropertyPath& where, const wchar_t* value);
    std::uint32_t Remove(const PhysicalPropertyPath& where);
    // True when the stored value (not a default) equals the given one, as the store holds it at
    // this moment: a settings file is read again, since another writer may have changed it.
    bool IsEqualToStoredValue(const PhysicalPropertyPath& where, std::int64_t value);
    bool IsEqualToStoredValue(const PhysicalPropertyPath& where, const wchar_t* value);

private:
    // The read without quote stripping.
    std::uint32_t read_text(const PhysicalPropertyPath& where, std::wstring& value);
    void trace(std::uint32_t result, bool write, const PhysicalPropertyPath& where, const std::wstring& value) const;

    SettingsContext& context_;
    IStorePaths& locations_;
};

} // namespace zel::settings
