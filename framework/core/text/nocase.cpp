// nocase.cpp: case-insensitive comparison and search (see nocase.h).
#include "framework/core/text/nocase.h"

#include "framework/core/exceptions/exceptions.h"

#include <algorithm>
#include <cwchar>

#include <windows.h>

namespace zel::nocase {

namespace {

// Compares, folds and searches wide text without regard to letter case. compare does the central
// work: it resolves the lengths, compares the characters both texts have, through the system for
// the classic locale or one by one for another, and lets the lengths decide when those are equal.
// find calls compare at successive positions, while fold builds an upper-cased copy through a
// separate system call. A null pointer throws fatal; a failed system call throws error with the
// last error code.
int text_length(const wchar_t* text, int length) {
    return length == -1 ? static_cast<int>(std::wcslen(text)) : length;
}

// Ordinal comparison of n characters of each text after simple upper-casing.
int compare_ordinal(const wchar_t* left, const wchar_t* right, int n) {
    const int result = CompareStringOrdinal(left, n, right, n, TRUE);
    // 0 means the call failed and must be caught before the subtraction below, which would turn it
    // into -2, an ordinary "less".
    if (result == 0) {
        throw exceptions::error(static_cast<int32_t>(GetLastError()), "nocase::compare CompareStringOrdinal");
    }
    // The system answers 1, 2 or 3 for less, equal and greater; taking away CSTR_EQUAL, which is
    // 2, gives -1, 0 or 1.
    return result - CSTR_EQUAL;
}

// Lower-cases through the locale's facet, whereas the classic path upper-cases, so the two can
// order characters between the letter cases, such as '_', differently.
int compare_with_locale(const wchar_t* left, const wchar_t* right, int n, const std::locale& locale) {
    const auto& ctype = std::use_facet<std::ctype<wchar_t>>(locale);
    for (int i = 0; i < n; ++i) {
        // Both sides are compared as unsigned 16-bit values.
        const auto l = static_cast<uint16_t>(ctype.tolower(left[i]));
        const auto r = static_cast<uint16_t>(ctype.tolower(right[i]));
        if (l != r) {
            return l < r ? -1 : 1;
        }
    }
    return 0;
}

} // namespace

int compare(const wchar_t* left, const wchar_t* right, int left_length, int right_length, int max_count,
            const std::locale& locale) {
    if (left == nullptr) {
        throw exceptions::fatal(ERROR_INVALID_PARAMETER, "nocase::compare left nullparam");
    }
    if (right == nullptr) {
        throw exceptions::fatal(ERROR_INVALID_PARAMETER, "nocase::compare right nullparam");
    }
    left_length = text_length(left, left_length);
    right_length = text_length(right, right_length);
    const int shorter = std::min(left_length, right_length);
    // The number of characters that both texts have and the limit allows. For a long path against
    // a prefix of 3 with max_count 3 it is 3.
    const int n = max_count < 0 ? shorter : std::min(shorter, max_count);
    if (n > 0) {
        const int order =
            locale == std::locale::classic() ? compare_ordinal(left, right, n) : compare_with_locale(left, right, n, locale);
        if (order != 0) {
            return order;
        }
    }
    // The common characters are equal here. "ab" against "abc" with max_count 2 is equal, since
    // both reach the limit; with 3 or -1 the shorter "ab" orders first.
    if ((max_count >= 0 && shorter >= max_count) || left_length == right_length) {
        return 0;
    }
    return left_length < right_length ? -1 : 1;
}

std::wstring fold(std::wstring_view text) {
    // LCMapStringEx refuses a source length of 0, so an empty text must not reach it.
    if (text.empty()) {
        return {};
    }
    // Simple casing maps one UTF-16 unit to one, so the result has the text's length.
    const int length = static_cast<int>(text.size());
    std::wstring folded(text.size(), L'\0');
    if (LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, text.data(), length, folded.data(), length, nullptr,
                      nullptr, 0) != length) {
        throw exceptions::error(static_cast<int32_t>(GetLastError()), "nocase::fold LCMapStringEx");
    }
    return folded;
}

std::size_t find(const std::wstring& text, const wchar_t* word, const std::locale& locale) {
    if (word == nullptr) {
        throw exceptions::fatal(ERROR_INVALID_PARAMETER, "nocase::compare right nullparam");
    }
    const std::size_t word_length = std::wcslen(word);
    if (word_length == 0) {
        return 0;
    }
    if (text.size() < word_length) {
        return std::wstring::npos;
    }
    // Every candidate is confirmed by the same comparison that orders names, so find and
    // compare never disagree about which characters match.
    const int length = static_cast<int>(word_length);
    // The last start that still leaves room for the whole word is included: in "Hello World" with
    // "WORLD" that is 11 - 5 = 6, where the match is.
    for (std::size_t position = 0; position + word_length <= text.size(); ++position) {
        // Both lengths are given, so no substring is copied and no NUL is needed after the
        // candidate.
        if (compare(text.data() + position, word, length, length, -1, locale) == 0) {
            return position;
        }
    }
    return std::wstring::npos;
}

} // namespace zel::nocase
