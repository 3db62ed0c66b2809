// log_printf.cpp: printf-style calls on a given logger (see log_printf.h).
#include "framework/core/log/log_printf.h"

namespace zel::log {

// Each function packs its variable arguments into a va_list, hands that to the matching ILogger
// write operation and closes it with va_end after the call; a null logger returns before va_start,
// so nothing is left to close.
void log_printf(ILogger* logger, level record_level, const tag& record_tag, const char* format, ...) {
    if (logger == nullptr) {
        return;
    }
    va_list arguments;
    va_start(arguments, format);
    logger->write(record_level, record_tag, format, arguments);
    va_end(arguments);
}

// Wide formats go to write_w. The declaration carries no format attribute, so the arguments are
// not checked at compile time.
void log_printf_at(ILogger* logger, level record_level, const tag& record_tag, const wchar_t* format, ...) {
    if (logger == nullptr) {
        return;
    }
    va_list arguments;
    va_start(arguments, format);
    logger->write_w(record_level, record_tag, format, arguments);
    va_end(arguments);
}

void log_printf_with_exception(ILogger* logger, level record_level, const tag& record_tag, const std::exception& e,
                               const char* format, ...) {
    if (logger == nullptr) {
        return;
    }
    va_list arguments;
    va_start(arguments, format);
    logger->write_with_exception(record_level, record_tag, e, format, arguments);
    va_end(arguments);
}

} // namespace zel::log
