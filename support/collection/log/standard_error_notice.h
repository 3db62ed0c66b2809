// standard_error_notice.h: a line for whoever started the tool, on its standard error, once per
// kind of trouble in a process.
//
// The tool says what went wrong in support.log. When the log itself is lost (refused as a link,
// read-only, held by another program) or its folder cannot be used, whoever started the tool
// learns it only here, in a silent run beside the result text on standard output. A window
// started without a standard error (from Explorer) has none: the line then goes nowhere.
//
//   zel::support_fwk::tell_once_on_standard_error(zel::support_fwk::notice::log_not_kept,
//                                                 L"support.log cannot be written ...");
#pragma once
#include <string>

namespace zel::support_fwk {

enum class notice {
    log_not_kept,           // support.log refused or unwritable: the run keeps no log there
    package_folder_refused, // the package folder cannot be used: no package is made there
    count,
};

// Writes the text and a line end (UTF-8) to standard error, unless a line of this kind was
// written before in this process.
void tell_once_on_standard_error(notice kind, const std::wstring& text) noexcept;

namespace detail {

// Tests only: every kind may be told again.
void forget_told_notices() noexcept;

} // namespace detail

} // namespace zel::support_fwk
