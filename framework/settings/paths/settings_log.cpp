// settings_log.cpp: records of the settings layer (see settings_log.h).
#include "framework/settings/paths/settings_log.h"

#include "framework/core/log/log_client.h"
#include "framework/core/log/logger_interface.h"

#include <cstdarg>

namespace zel::settings {

// Sends the settings layer's records to the log, either from a printf-style format through the
// default logger, dropping the record when there is none, or from an exception through the
// module's logger.
void log_printf(log::level record_level, const log::tag& record_tag, const char* format, ...) {
    const std::shared_ptr<log::ILogger> logger = log::get_default_logger();
    if (!logger) {
        return;
    }
    va_list arguments;
    va_start(arguments, format);
    logger->write(record_level, record_tag, format, arguments);
    va_end(arguments);
}

void log_exception(const log::tag& record_tag, const std::exception& e, const char* text) noexcept {
    // Passing the text through "%s" keeps percent signs in it from being read as format
    // directives.
    log::WriteExceptionf(log::logger_from_module().get(), record_tag, e, "%s", text);
}

} // namespace zel::settings
