// precheck_lines.h: the lines the checks append to a status panel's details box.
//
// Each line is one RTF fragment (the details box appends fragments one by one), filled with
// the window's texts in the UI language. Texts are escaped for RTF: braces, backslashes and
// every character outside ASCII.
//
//   panel.append(zel::app::failure_line(zel::app::text_id::service_not_responding));
#pragma once
#include "app/version_check/latest_version.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace zel::app {

std::wstring rtf_escaped(std::wstring_view text);

// "{\rtf1 ... %s\par}" with the text.
std::wstring plain_line(unsigned text);
// The panel's description, written on the first page before any check.
std::wstring description_line(unsigned text);
// "SUCCESS" in green.
std::wstring success_line();
// "FAIL:" in red, then the sentence.
std::wstring failure_line(unsigned sentence);
// "FAIL:" in red, the sentence, and on the next line the address (the box makes it a link).
std::wstring failure_with_link_line(unsigned sentence, const std::wstring& address);
// "FAIL:" in red, the sentence, and on the next line the system's text of the code in brackets.
// The service start's line has two blanks after the colon.
std::wstring failure_with_system_text_line(unsigned sentence, uint32_t code, bool two_blanks = false);
// "FAIL:", the out-of-date sentence with both versions, and the download address.
std::wstring out_of_date_line(const latest_version_info& versions, const std::wstring& address);
// A grey line of dashes between the checks.
std::wstring separator_line();

} // namespace zel::app
