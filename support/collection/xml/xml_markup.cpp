// xml_markup.cpp: name comparisons of the XML document model (see xml_markup.h).
#include "support/collection/xml/xml_markup.h"

#include <climits>

#include <windows.h>

namespace zel::xml {

// Compares whole names with the system's ordinal comparison; the prefix test cuts the text to the
// prefix's length and hands both to that same comparison.
bool names_equal(std::wstring_view left, std::wstring_view right) noexcept {
    // CompareStringOrdinal takes int lengths, so a longer name counts as unequal instead of having
    // its length narrowed.
    if (left.size() != right.size() || left.size() > INT_MAX) {
        return false;
    }
    return CompareStringOrdinal(left.data(), static_cast<int>(left.size()), right.data(),
                                static_cast<int>(right.size()), TRUE) == CSTR_EQUAL;
}

bool starts_with_ignoring_case(std::wstring_view text, std::wstring_view prefix) noexcept {
    return text.size() >= prefix.size() && names_equal(text.substr(0, prefix.size()), prefix);
}

} // namespace zel::xml
