// private_logger.cpp: the scrambling logger (see private_logger.h).
#include "framework/core/private_logger.h"

#include "framework/core/format.h"
#include "framework/core/log_message_format.h"
#include "framework/core/log_printf.h"
#include "framework/core/log_scramble.h"
#include "framework/core/utf8.h"

namespace zel::log {

// Each write override drops a record below all thresholds, formats its arguments into one narrow
// string, scrambles that and passes it to write_text. The two exception variants take the same
// path and then log the exception's description as a record of its own. Formatting, scrambling and
// writing each run under a handler, so a failure in them costs the record and does not reach the
// code that logs.
void PrivateLogger::write_scrambled(level record_level, const tag& record_tag, const std::string& message) noexcept {
    try {
        write_text(record_level, record_tag, detail::scramble_message(message));
    } catch (...) {
        // As every write: a record that cannot be made is lost, never the caller.
    }
}

// The two records fail independently: write_scrambled lets nothing out, so the description is
// still tried when the message was lost.
void PrivateLogger::write_with_description(level record_level, const tag& record_tag, const std::exception& e,
                                           const std::string& message) noexcept {
    write_scrambled(record_level, record_tag, message);
    try {
        const std::string description = describe_exception(e);
        // Passed as an argument and not as the format, so a percent sign in the description stays
        // plain text.
        log_printf(this, record_level, record_tag, "%s", description.c_str());
    } catch (...) {
    }
}

void PrivateLogger::write(level record_level, const tag& record_tag, const char* format, va_list arguments) {
    if (below_all_thresholds(record_level)) {
        return;
    }
    // Formatting happens while the arguments are evaluated, before write_scrambled is entered, so
    // its handler cannot catch a failure there and this one must.
    try {
        write_scrambled(record_level, record_tag, detail::format_message_v(format, arguments));
    } catch (...) {
    }
}

void PrivateLogger::write_w(level record_level, const tag& record_tag, const wchar_t* format, va_list arguments) {
    if (below_all_thresholds(record_level)) {
        return;
    }
    try {
        write_scrambled(record_level, record_tag, utf16_to_utf8(support::format_wide_v(format, arguments)));
    } catch (...) {
    }
}

void PrivateLogger::write_with_exception(level record_level, const tag& record_tag, const std::exception& e,
                                         const char* format, va_list arguments) {
    if (below_all_thresholds(record_level)) {
        return;
    }
    try {
        write_with_description(record_level, record_tag, e, detail::format_message_v(format, arguments));
    } catch (...) {
    }
}

void PrivateLogger::write_with_exception_w(level record_level, const tag& record_tag, const std::exception& e,
                                           const wchar_t* format, va_list arguments) {
    if (below_all_thresholds(record_level)) {
        return;
    }
    try {
        write_with_description(record_level, record_tag, e,
                               utf16_to_utf8(support::format_wide_v(format, arguments)));
    } catch (...) {
    }
}

} // namespace zel::log
