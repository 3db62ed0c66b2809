// decimal_text.cpp: decimal text to numbers (see decimal_text.h).
#include "support/collection/report/decimal_text.h"

#include "support/collection/xml/xml_markup.h"

namespace zel::report {

// Reading stops at the first character that is no digit, and text without digits gives 0: L"-42x"
// gives -42, L"-" gives 0.
int64_t read_decimal(std::wstring_view text) noexcept {
    size_t position = 0;
    while (position < text.size() && xml::is_blank(text[position])) {
        ++position;
    }
    const bool negative = position < text.size() && text[position] == L'-';
    if (position < text.size() && (text[position] == L'-' || text[position] == L'+')) {
        ++position;
    }
    // Unsigned, so too many digits wrap modulo 2^64 instead of being undefined, and 0 - value can
    // also reach the lowest int64_t.
    uint64_t value = 0;
    for (; position < text.size() && text[position] >= L'0' && text[position] <= L'9'; ++position) {
        value = value * 10 + static_cast<uint64_t>(text[position] - L'0');
    }
    return static_cast<int64_t>(negative ? 0 - value : value);
}

} // namespace zel::report
