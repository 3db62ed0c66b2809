// path_text.h: splitting and joining path text, without touching the file system.
//
// Both '\' and '/' count as separators; every separator these functions insert is '\'.
//
//   zel::files::get_file_name(L"C:\\dir\\a.txt");              // L"a.txt"
//   zel::files::get_parent_directory(L"C:\\a\\b");             // L"C:\\a"
//   zel::files::path_combine(L"C:\\a\\", L"\\b");              // L"C:\\a\\b"
//   zel::files::append_path_quoted(L"\"C:\\p f\"", L"x.exe");  // L"\"C:\\p f\\x.exe\""
//   zel::files::is_device_name(L"Con.ini");                    // true
//   zel::files::plain_path(L"\\\\?\\C:/ProgramData//x\\");         // L"C:\\ProgramData\\x"
#pragma once
#include <string>
#include <string_view>

namespace zel::files {

bool is_path_separator(wchar_t c) noexcept;

// True for a file name that Windows opens as a device, whatever the folder: CON, PRN, AUX, NUL,
// COM0-COM9, LPT0-LPT9 and COM or LPT with a superscript 1, 2 or 3, in any letter case, also
// followed by blanks or by an extension ("nul.ini", "COM1 .txt").
bool is_device_name(std::wstring_view name);

// The text after the last separator; the whole path when there is none.
std::wstring get_file_name(const std::wstring& path);

// The path without its last component: one trailing separator is ignored, then the text before
// the last separator is the result (C:\a\b -> C:\a, C:\a\ -> C:). Empty when no separator
// remains (C:\ and file.txt give the empty string).
std::wstring get_parent_directory(const std::wstring& path);

// The two parts joined with exactly one separator. An empty part gives the other one.
std::wstring path_combine(const std::wstring& left, const std::wstring& right);

// The path in its plain form, which every other form of it names: '/' read as '\', the prefix of
// the system's namespaces ("\\?\", "\\.\" before a drive, "\\?\UNC\" and "\\.\UNC\" before a share)
// dropped, a run of separators taken as one (the two that open a share's path kept), and trailing
// separators dropped (a drive's root keeps its one: "C:\"). A namespace path of anything else (a
// volume, a device) keeps its prefix. Only text: nothing is looked up.
std::wstring plain_path(std::wstring_view path);

// The part appended to a base that may be wrapped in double quotes (blanks and tabs around it
// are dropped); the quotes go around the result again. Here two adjoining separators (base
// ending in one, part starting with one) are both kept.
std::wstring append_path_quoted(const std::wstring& base, const std::wstring& part);

} // namespace zel::files
