// random.h: the process-wide random generator and version-4 GUIDs.
//
// For identifiers and names (temporary files, log names, install and package GUIDs), not for
// keys: the state is a SHA-256 chain seeded once per process from system sources (see
// random_generator.h). Nothing here fails or throws.
//
//   uint64_t value = zel::crypto::random64();
//   GUID id;
//   wchar_t text[zel::crypto::guid_text_size];
//   zel::crypto::format_guid(zel::crypto::generate_guid(&id), text);  // "1b4e28ba-2fa1-41d2-..."
//   std::wstring name = L"report." + zel::crypto::new_guid_text();
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include <guiddef.h>

namespace zel::crypto {

// The seed of the process generator, computed afresh from the system sources into out (32
// bytes); returns out.
uint8_t* collect_seed(uint8_t* out);

// The next value of the process generator; the first call in the process seeds it.
uint64_t random64();

// A random version-4 GUID (RFC 4122 variant) from two draws; returns out.
GUID* generate_guid(GUID* out);

// The GUID made from two draws: a's little-endian bytes become bytes 0 to 7 (Data1, Data2,
// Data3), b's become Data4; then the version and variant bits are set.
GUID guid_from_draws(uint64_t a, uint64_t b);

// Characters of the text form, including the terminating zero.
inline constexpr size_t guid_text_size = 37;

// The 36-character lower-case form "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", without braces,
// written to out (guid_text_size characters); returns out.
wchar_t* format_guid(const GUID* guid, wchar_t* out);

// A fresh random GUID in that text form.
std::wstring new_guid_text();

} // namespace zel::crypto
