// profile_text.h: setting one key in the bytes of a profile-format .ini file as the system's
// profile functions set it, every other byte kept.
//
// The profile functions rewrite the whole file in place to change one key, which a process ended
// meanwhile leaves empty or cut. The change is made here on the file's bytes in memory instead,
// so the caller can put the whole result in place (whole_file.h). The file is read as they read
// it: the encoding by its byte-order mark (UTF-16LE, UTF-16BE, UTF-8, else the ANSI code page),
// lines ending at CR or LF, section and key names trimmed of blanks and matched without regard to
// case, the first section of the name and the first key line of the name counting. The key's
// line is replaced by "key=value"; a missing key is added after the last line of its section
// that is not blank; a missing section is added at the end of the file. New lines end as the
// file's first line does (CR LF in a file without one); the file's encoding, its other sections
// and keys, comments, blank lines and line ends stay byte for byte.
//
//   std::string bytes = old.value_or("");
//   if (!zel::files::set_profile_key(bytes, L"Support", L"BetaSupportLastUpload", L"1337")) return GetLastError();
#pragma once
#include <string>
#include <string_view>

namespace zel::files {

// False, the bytes unchanged, with ERROR_NO_UNICODE_TRANSLATION (1113) when the section, key or
// value cannot be written in the file's encoding (an ANSI file and a character outside its code
// page), or ERROR_INVALID_PARAMETER (87) for an empty section or key or one holding what would
// read back as other text ('[', ']' or '=' where they end a name, a line end, a null character).
bool set_profile_key(std::string& bytes, std::wstring_view section, std::wstring_view key, std::wstring_view value);

} // namespace zel::files
