// support_ini.h: the tool's own settings file "Support.ini", section "Common".
//
// The file lies in the user's local application-data folder (not created when missing), or in
// the current folder when that folder is unknown. Every key written makes a whole new file, put in
// place of the old one in one step (support_ini_unicode.h), so a run ended at any instant leaves
// the file as it was or as it is now, never empty or cut; two processes of the tool (four silent
// runs at once) still take turns on a named mutex of the file for every access, so none loses
// another's key. A caller that reads a key and writes it back depending on what it read holds one
// support_ini_turn around both.
//
// The file is kept in UTF-16LE with its mark (support_ini_unicode.h), so any address reads back
// as written; a read-only file, or one whose rights keep it from this user, is never written,
// nor converted. A value holding a control character (a line break would add keys of its own) is
// never written. Every key is read by the tool itself (support_ini_reading.h), so a damaged file
// gives the keys of its first part, one that exists but cannot be read is known as such, and one
// that may have lost lines gives what it states; support.log says so once.
//
//   const std::wstring email = zel::app::read_support_string(L"Email");
//   zel::app::write_support_string(L"LatestPackage", path);
//   const zel::app::support_ini_turn turn;   // read, then write only when missing
#pragma once
#include "app/main/support_ini_reading.h"

#include "framework/core/handles/named_mutex_turn.h"

#include <string>
#include <string_view>

namespace zel::app {

// "<folder>\Support.ini"; an empty folder gives ".\Support.ini".
std::wstring support_ini_path_in(const std::wstring& folder);

// The path of this process, fixed by the first call.
const std::wstring& support_ini_path();

// A turn on this process's "Support.ini". Its wait is bounded: after that a reader goes on
// without it (a default read against the user's file would be worse than a read that races a
// hung process), while a writer fails.
class support_ini_turn : public win::named_mutex_turn {
public:
    support_ini_turn();
};

// True for text with a C0 or C1 control character (line breaks, tabs, DEL and the like).
bool has_control_character(std::wstring_view text) noexcept;

// One reading of this process's file, in its turn.
support_ini_reading read_support_settings();
// A key of one reading: the default, or empty, when the key is missing or the file unreadable.
int read_support_int(const wchar_t* key, int default_value);
// At most 260 characters; empty when the key is missing.
std::wstring read_support_string(const wchar_t* key);
// False with the last error set when the value holds a control character (87), the file's turn
// did not come (258), the file is read-only or not this user's to write (5: never written,
// support.log names the key) or cannot take the key (223 for a damaged one, 222 for no file, which
// stay as they are: support_ini_unicode.h) or the whole new file cannot be put in place
// (files::rewrite_file_whole's codes, the file as it was). A file that may have lost lines takes
// the key, and states each choice as the tool took it.
bool write_support_string(const wchar_t* key, const std::wstring& value);
// write_support_string, and when it fails one line in support.log that names the key and the
// code; the last error stays the failure's.
bool write_support_string_or_log(const wchar_t* key, const std::wstring& value);

} // namespace zel::app
