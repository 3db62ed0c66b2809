// wildcard_match.cpp: a backtracking matcher (see wildcard_match.h).
#include "framework/core/text/wildcard_match.h"

#include <cwchar>

namespace zel::strings {

bool wildcard_match(const wchar_t* pattern, const wchar_t* text) noexcept {
    for (; *text != L'\0'; ++pattern, ++text) {
        if (*pattern == L'*') {
            // The star ends the pattern, matches nothing here, or swallows one character and
            // stays: "*b" on "ab" swallows the a, then matches b.
            return pattern[1] == L'\0' || wildcard_match(pattern + 1, text) || wildcard_match(pattern, text + 1);
        }
        if (*pattern == L'?') {
            if (*text == L'.') {
                return false;
            }
        } else if (_wcsnicmp(pattern, text, 1) != 0) {
            // Also reached when the pattern ends first, as its terminator equals no text
            // character.
            return false;
        }
    }
    // Once the text is used up, only stars may remain, each matching an empty run.
    while (*pattern == L'*') {
        ++pattern;
    }
    return *pattern == L'\0';
}

} // namespace zel::strings
