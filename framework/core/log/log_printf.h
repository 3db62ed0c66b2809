// log_printf.h: printf-style calls on a given logger.
//
// Thin variadic front ends of the ILogger write operations; a null logger writes nothing.
//
//   zel::log::log_printf(logger.get(), zel::log::level::info, tag, "%d of %ls", n, name);
//   zel::log::log_printf_with_exception(logger.get(), zel::log::level::error, tag, e, "%s", "lost");
#pragma once
#include "framework/core/log/logger_interface.h"

namespace zel::log {

void log_printf(ILogger* logger, level record_level, const tag& record_tag, const char* format, ...)
    __attribute__((format(ms_printf, 4, 5)));

void log_printf_at(ILogger* logger, level record_level, const tag& record_tag, const wchar_t* format, ...);

void log_printf_with_exception(ILogger* logger, level record_level, const tag& record_tag, const std::exception& e,
                               const char* format, ...) __attribute__((format(ms_printf, 5, 6)));

} // namespace zel::log
