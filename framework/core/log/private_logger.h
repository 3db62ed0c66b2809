// private_logger.h: zel::log::PrivateLogger, a logger for texts that must not be readable in
// the log file as they stand.
//
// Exactly a Logger, except that every message is scrambled before it becomes a record
// (log_scramble.h): the line keeps its plain header and context prefix, followed by "~" and
// base64 text. write_with_exception writes the scrambled message and then the exception's
// description as a second scrambled record.
//
//   auto logger = std::make_shared<zel::log::PrivateLogger>();
//   zel::log::log_printf(logger.get(), zel::log::level::info, tag, "user %ls", name);
#pragma once
#include "framework/core/log/logger.h"

namespace zel::log {

class PrivateLogger : public Logger {
protected:
    void write_message(level record_level, const tag& record_tag, const std::string& message) noexcept override;
    void write_message_with_exception(level record_level, const tag& record_tag, const std::exception& e,
                                      const std::string& message) noexcept override;
};

} // namespace zel::log
