// log_client.h: the functions through which components log.
//
// Every component writes through the process's default logger, the log module's own. These
// functions never throw because of logging: before the log module exists and after its
// at-exit teardown, get_default_logger gives an empty pointer (callers skip logging) and
// logger_from_module the empty logger (which discards everything), so clients work at every
// stage of the process.
//
//   static constexpr auto tag = zel::log::make_tag("tasks");
//   zel::log::make_log_line(zel::log::level::warning, tag) << "queue is long";
//   zel::log::write_error_line(tag, L"cannot open " + path);
//   catch (const std::exception& e) { zel::log::WriteException(tag, e); }
#pragma once
#include "framework/core/log/log_line.h"
#include "framework/core/log/logger_interface.h"

#include <exception>
#include <memory>
#include <string>

namespace zel::log {

// The default logger, or an empty pointer when the log module cannot be had.
std::shared_ptr<ILogger> get_default_logger() noexcept;

// The default logger, or the empty logger (non-owning) when the log module cannot be had.
std::shared_ptr<ILogger> logger_from_module() noexcept;

// A streaming record bound to the default logger (to none when there is none).
log_line make_log_line(level record_level, const tag& record_tag) noexcept;

// The text as a record of level info / error on the default logger.
void write_text_line(const tag& record_tag, const std::wstring& text) noexcept;
void write_error_line(const tag& record_tag, const std::wstring& text) noexcept;

// The message and the exception's description at level fatal for zel::exceptions::fatal, at
// level error for anything else.
void WriteExceptionf(ILogger* logger, const tag& record_tag, const std::exception& e, const char* format, ...)
    __attribute__((format(ms_printf, 4, 5)));

// The exception's description alone, through WriteExceptionf on the default logger.
void WriteException(const tag& record_tag, const std::exception& e) noexcept;

// The exception's description alone at level error on the default logger.
void write_exception_line(const tag& record_tag, const std::exception& e) noexcept;

} // namespace zel::log
