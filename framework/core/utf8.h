// utf8.h: UTF-16 to UTF-8 conversion for texts that leave the wide world (exception messages,
// logs). The whole view is converted, embedded NULs included; text that cannot be measured
// gives an empty string rather than an error.
//
//   std::string text = zel::utf16_to_utf8(L"M\u00fcller");
#pragma once
#include <string>
#include <string_view>

namespace zel {

std::string utf16_to_utf8(std::wstring_view text);

} // namespace zel
