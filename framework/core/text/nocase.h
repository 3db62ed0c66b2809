// nocase.h: case-insensitive comparison and search of wide texts, and the ordering of every map
// of names (INI sections and keys, settings, file names).
//
// With the classic locale (the default, and what the framework always passes) texts compare
// ordinally after simple upper-casing (CompareStringOrdinal with ignore-case): a strict weak
// ordering, so two names are one map entry exactly when they differ at most in letter case.
// Linguistic comparison is not used: it ignores '-' and treats "ss" and "ß" alike, which breaks
// ordered containers.
//
//   int order = zel::nocase::compare(L"abc", L"ABD");                 // -1
//   bool starts = zel::nocase::compare(path, L"C:\\", -1, 3, 3) == 0;  // prefix test
//   zel::nocase::name_map<int> counts;                                  // "Key" and "KEY" are one entry
//   auto where = zel::nocase::find(L"Hello World", L"WORLD");          // 6
//   zel::nocase::fold(L"\u00c4rger") == zel::nocase::fold(L"\u00e4rger");    // true
#pragma once
#include <cstddef>
#include <locale>
#include <map>
#include <string>
#include <string_view>

namespace zel::nocase {

// Compares two texts ignoring case. A length of -1 means "up to the first NUL". Only the first
// max_count characters take part (-1: all); within them a shorter text orders first, unless
// both reach max_count. Returns -1, 0 or 1. A null text throws zel::exceptions::fatal (87).
int compare(const wchar_t* left, const wchar_t* right, int left_length = -1, int right_length = -1,
            int max_count = -1, const std::locale& locale = std::locale::classic());

inline int compare(std::wstring_view left, std::wstring_view right) {
    return compare(left.data() ? left.data() : L"", right.data() ? right.data() : L"",
                   static_cast<int>(left.size()), static_cast<int>(right.size()));
}

// The text as the classic comparison sees it: every character upper-cased by the system's own
// table (LCMapStringEx, invariant, LCMAP_UPPERCASE: the file-system casing that
// CompareStringOrdinal ignores), so two texts compare equal exactly when their folds are equal.
// Hash tables whose keys compare with `compare` hash the fold.
std::wstring fold(std::wstring_view text);

// Position of the first case-insensitive occurrence of `word` in `text`; 0 for an empty word,
// npos when absent.
std::size_t find(const std::wstring& text, const wchar_t* word, const std::locale& locale = std::locale::classic());

// Strict weak ordering for ordered containers of names; transparent, so lookups by
// std::wstring_view or literal need no temporary string.
struct less {
    using is_transparent = void;
    bool operator()(std::wstring_view left, std::wstring_view right) const { return compare(left, right) < 0; }
};

// The map type of every case-insensitive name table. An entry keeps the letter case of the
// name it was first inserted with.
template <class Value>
using name_map = std::map<std::wstring, Value, less>;

} // namespace zel::nocase
