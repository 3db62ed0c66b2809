// ini_parse_detail.h: the two readings of INI text (ini_section.h, zel::ini::reading) and what
// they share: splitting the text into lines and entering a header's section.
//
//   for (std::wstring_view rest = text; !rest.empty();) { std::wstring_view line = take_line(rest); ... }
#pragma once
#include "framework/core/ini/ini_section.h"

#include <string_view>

namespace zel::ini::detail {

// The next line of the text (ending at CR, at LF or at both, as the profile functions read
// them), which is removed from the text with its line end.
std::wstring_view take_line(std::wstring_view& text) noexcept;

// The section a header names below `root`; throws zel::exceptions::error 13 for a path nested
// deeper than max_section_depth, since skipping it would lose its values at the next rewrite.
section& header_section(section& root, std::wstring_view path);

// Adds the text's sections and values below `root` as the profile functions read them.
void parse_as_profile_functions(section& root, std::wstring_view text);

} // namespace zel::ini::detail
