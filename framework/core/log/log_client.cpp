// log_client.cpp: the client functions of logging (see log_client.h).
#include "framework/core/log/log_client.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/log/log_module.h"
#include "framework/core/log/log_printf.h"
#include "framework/core/log/logging_base.h"

namespace zel::log {

std::shared_ptr<ILogger> get_default_logger() noexcept {
    try {
        // Asked for on each call rather than cached here, so callers follow the log module's
        // current state.
        return detail::log_module_interface::get()->default_logger();
    } catch (const std::exception&) {
        return {};
    }
}

std::shared_ptr<ILogger> logger_from_module() noexcept {
    try {
        return detail::log_module_interface::get()->default_logger();
    } catch (...) {
        // Catches everything, and failure still yields a logger object, unlike the empty pointer
        // from get_default_logger.
        return logging_base::empty_logger::instance();
    }
}

log_line make_log_line(level record_level, const tag& record_tag) noexcept {
    return log_line(get_default_logger(), record_level, record_tag);
}

void write_text_line(const tag& record_tag, const std::wstring& text) noexcept {
    // The local shared pointer keeps the logger alive while the raw pointer is in use.
    const std::shared_ptr<ILogger> logger = get_default_logger();
    // The text is passed as an argument, not as the format, so a percent sign in it, as in "100%
    // done", is printed as it stands.
    log_printf_at(logger.get(), level::info, record_tag, L"%s", text.c_str());
}

void write_error_line(const tag& record_tag, const std::wstring& text) noexcept {
    const std::shared_ptr<ILogger> logger = get_default_logger();
    log_printf_at(logger.get(), level::error, record_tag, L"%s", text.c_str());
}

void WriteExceptionf(ILogger* logger, const tag& record_tag, const std::exception& e, const char* format, ...) {
    if (logger == nullptr) {
        return;
    }
    // The pointer form of dynamic_cast gives null on a mismatch instead of throwing, and it also
    // matches types derived from fatal.
    const level record_level = dynamic_cast<const exceptions::fatal*>(&e) != nullptr ? level::fatal : level::error;
    va_list arguments;
    va_start(arguments, format);
    logger->write_with_exception(record_level, record_tag, e, format, arguments);
    va_end(arguments);
}

void WriteException(const tag& record_tag, const std::exception& e) noexcept {
    const std::shared_ptr<ILogger> logger = get_default_logger();
    // Going through WriteExceptionf brings its null check and its choice of level.
    WriteExceptionf(logger.get(), record_tag, e, "%s", "");
}

void write_exception_line(const tag& record_tag, const std::exception& e) noexcept {
    const std::shared_ptr<ILogger> logger = get_default_logger();
    // The level is fixed here: an exceptions::fatal is recorded as error, while WriteException
    // would record it as fatal.
    log_printf_with_exception(logger.get(), level::error, record_tag, e, "%s", "");
}

} // namespace zel::log
