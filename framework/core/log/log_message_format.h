// log_message_format.h: printf-style formatting of log messages into UTF-8.
//
// Log formats are narrow and use Microsoft's printf dialect, but their arguments may be wide
// texts. Every conversion that reads wide text (%ls, %ws, %S, %lc, %wc, %C) gets its argument
// converted to UTF-8 and is rewritten to %hs, so the message is UTF-8 whatever mix of narrow
// and wide arguments a call uses. The format is parsed once and the conversions are formatted
// from a new argument array that holds the converted texts; a format without wide conversions
// is formatted from the caller's own argument list.
//
// Rules of this formatter:
// - A precision on a wide text counts wide characters and is applied before the conversion,
//   so a cut never splits a UTF-8 sequence. Widths keep counting output bytes.
// - A null wide-text pointer is left to the runtime ("(null)").
// - The L size prefix is not accepted: long double is 12 bytes on this toolchain but 8 in the
//   runtime's printf, so its arguments cannot be walked. A format that uses it is returned
//   as it stands, without reading any argument.
// - %wZ (counted strings) is not converted.
//
//   std::string m = zel::log::detail::format_message_v("%ls has %d items", arguments);
#pragma once
#include <cstdarg>
#include <string>

namespace zel::log::detail {

std::string format_message_v(const char* format, va_list arguments);
std::string format_message(const char* format, ...);

} // namespace zel::log::detail
