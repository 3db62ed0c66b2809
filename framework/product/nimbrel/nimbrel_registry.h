// nimbrel_registry.h: registry marks of framework products and the brand's persistent GUID.
//
// A framework product may set a volatile flag under HKLM\SOFTWARE\Nimbrel_Volatile\<id>. The
// brand's persistent-storage key under HKEY_CLASSES_ROOT ("OstrelPersistentStorage" for brand 2,
// "VelmoraPersistentStorage" for every other brand) keeps a GUID that outlives reinstallation,
// with the time it was made. Registry failures never raise here: they read as "not set".
//
//   bool pending = zel::nimbrel::is_volatile_flag_set(L"ostrel-av", L"");
//   zel::nimbrel::read_persistent_guid(guid, created, new_guid, now);
#pragma once
#include <cstdint>
#include <string>

namespace zel::nimbrel {

// True only for a REG_DWORD of exactly 4 bytes equal to 1 (value_name empty: the key's default
// value).
bool is_volatile_flag_set(const std::wstring& product_id, const std::wstring& value_name);

// The brand's persistent GUID and its creation time ("GUID" and the leading number of
// "GuidCreated", 0 when that is missing); the fallbacks when the key has no GUID.
void read_persistent_guid(std::wstring& guid, int64_t& created, const std::wstring& fallback_guid,
                          int64_t fallback_created);

// The persistent-storage key of a brand, below HKEY_CLASSES_ROOT.
const wchar_t* persistent_storage_key(int32_t brand);

namespace detail {

void read_persistent_guid_from(const wchar_t* key, std::wstring& guid, int64_t& created,
                               const std::wstring& fallback_guid, int64_t fallback_created);

} // namespace detail

} // namespace zel::nimbrel
