// wildcard_match.h: whole-text matching of file-name patterns with '*' and '?'.
//
// '*' matches any run of characters, '.' and '\' included, so one '*' spans folder levels; '?'
// matches one character other than '.'; letters compare without regard to case. An empty
// pattern matches only an empty text.
//
//   zel::strings::wildcard_match(L"*.LOG", L"c:\\x\\A.log");   // true
//   zel::strings::wildcard_match(L"a?c", L"a.c");              // false
#pragma once

namespace zel::strings {

// True when the whole text matches the whole pattern; both zero-terminated.
bool wildcard_match(const wchar_t* pattern, const wchar_t* text) noexcept;

} // namespace zel::strings
