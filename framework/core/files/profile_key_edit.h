// profile_key_edit.h: another program's INI bytes with one key set exactly as the system's
// profile functions set it (encoding, order, comments and the other keys kept as they keep them),
// without those functions ever touching the program's file: they edit a private copy in the
// temporary folder, and the caller puts the result in place whole (foreign_file.h).
//
//   zel::files::write_foreign_file(ini, folder, [&](const std::optional<std::string>& old) {
//       return zel::files::profile_edit_of(old, L"Support", L"BetaSupportLastUpload", L"133");
//   });
#pragma once
#include "framework/core/files/whole_file.h"

#include <optional>
#include <string>

namespace zel::files {

// The new bytes (a missing file: none yet), or the Win32 code of a failed step.
whole_rewrite profile_edit_of(const std::optional<std::string>& old, const wchar_t* section, const wchar_t* key,
                              const std::wstring& value);

} // namespace zel::files
