// private_logger.h: zel::log::PrivateLogger, a logger for texts that must not be readable in
// the log file as they stand.
//
// Exactly a Logger, except that its four write operations scramble the message first
// (log_scramble.h): the line keeps its plain header and context prefix, followed by "~" and
// base64 text. write_with_exception writes the scrambled message and then the exception's
// description as a second scrambled record.
//
//   auto logger = std::make_shared<zel::log::PrivateLogger>();
//   zel::log::log_printf(logger.get(), zel::log::level::info, tag, "user %ls", name);
#pragma once
#include "framework/core/logger.h"

namespace zel::log {

class PrivateLogger : public Logger {
public:
    void write_with_exception_w(level record_level, const tag& record_tag, const std::exception& e,
                                const wchar_t* format, va_list arguments) override;
    void write_with_exception(level record_level, const tag& record_tag, const std::exception& e,
                              const char* format, va_list arguments) override;
    void write_w(level record_level, const tag& record_tag, const wchar_t* format, va_list arguments) override;
    void write(level record_level, const tag& record_tag, const char* format, va_list arguments) override;

private:
    void write_scrambled(level record_level, const tag& record_tag, const std::string& message) noexcept;
    void write_with_description(level record_level, const tag& record_tag, const std::exception& e,
                                const std::string& message) noexcept;
};

} // namespace zel::log
