// log_line.h: zel::log::log_line, a streaming log record.
//
// A line is bound to a logger, a level and a tag; text streamed into it is sent as one record
// when the line is flushed or destroyed. An exception attached to the line adds its
// description (ILogger::write_with_exception); a detail text is written on a line of its own
// after the message. A line bound to no logger writes nothing. Nothing here throws.
//
//   logger->make_line(zel::log::level::warning, tag) << "cannot open " << path;
//   auto line = zel::log::make_log_line(zel::log::level::error, tag);
//   line.set_exception(&e);
//   line << "while loading";
#pragma once
#include "framework/core/log/logger_interface.h"

#include <exception>
#include <memory>
#include <sstream>
#include <string>

namespace zel::log {

class log_line {
public:
    log_line() = default;
    log_line(std::shared_ptr<ILogger> logger, level record_level, const tag& record_tag);
    log_line(log_line&&) noexcept = default;
    log_line& operator=(log_line&&) = delete;
    log_line(const log_line&) = delete;
    log_line& operator=(const log_line&) = delete;
    ~log_line();

    log_line& operator<<(const char* text) noexcept;
    log_line& operator<<(const std::string& text) noexcept;

    // The exception must outlive the line (or its next flush).
    void set_exception(const std::exception* e) noexcept { exception_ = e; }
    void set_detail(std::string detail) noexcept { detail_ = std::move(detail); }

    // Sends the record, then empties the message and the detail and lets go of the logger.
    void flush() noexcept;

private:
    std::shared_ptr<ILogger> logger_;
    level level_ = level::debug;
    tag tag_;
    const std::exception* exception_ = nullptr;
    std::string detail_;
    std::ostringstream stream_;
};

} // namespace zel::log
