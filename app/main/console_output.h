// console_output.h: the result text of silent mode on standard output.
//
// The text goes out as UTF-8 exactly as given (no line end is added), straight to the standard
// output handle, so a caller that redirects it reads the bytes the program meant.
//
//   zel::app::print_result_to_console(L"Support file was created");
#pragma once
#include <string>

namespace zel::app {

// False when there is no standard output or not everything could be written.
bool print_result_to_console(const std::wstring& text);

} // namespace zel::app
