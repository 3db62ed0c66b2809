// log_line.cpp: streaming log records (see log_line.h).
#include "framework/core/log/log_line.h"

#include "framework/core/log/log_printf.h"

namespace zel::log {

// Collects streamed text and sends it to a logger as one record. The stream operators append text
// and swallow standard exceptions, and flush picks the output form; the destructor calls flush
// too. Since flush lets go of the logger, a line sends at most once, and a moved-from line sends
// nothing.
log_line::log_line(std::shared_ptr<ILogger> logger, level record_level, const tag& record_tag)
    : logger_(std::move(logger)), level_(record_level), tag_(record_tag) {}

log_line::~log_line() {
    flush();
}

log_line& log_line::operator<<(const char* text) noexcept {
    try {
        if (text != nullptr) {
            stream_ << text;
        }
    } catch (const std::exception&) {
    }
    return *this;
}

log_line& log_line::operator<<(const std::string& text) noexcept {
    try {
        stream_ << text;
    } catch (const std::exception&) {
    }
    return *this;
}

void log_line::flush() noexcept {
    if (!logger_) {
        return;
    }
    try {
        const std::string message = stream_.str();
        // An attached exception takes precedence, and the detail is then not printed. The message
        // is passed as an argument to "%s", so percent signs in it print as they are.
        if (exception_ != nullptr) {
            log_printf_with_exception(logger_.get(), level_, tag_, *exception_, "%s", message.c_str());
        } else if (!detail_.empty()) {
            if (!message.empty()) {
                log_printf(logger_.get(), level_, tag_, "%s\n%s", message.c_str(), detail_.c_str());
            } else {
                log_printf(logger_.get(), level_, tag_, "%s", detail_.c_str());
            }
        } else {
            log_printf(logger_.get(), level_, tag_, "%s", message.c_str());
        }
        stream_.str({});
        detail_.clear();
    } catch (const std::exception&) {
    }
    logger_.reset();
}

} // namespace zel::log
