// failure_log.cpp: log lines for caught failures (see failure_log.h).
#include "framework/tasks/task/failure_log.h"

#include "framework/core/log/log_client.h"
#include "framework/tasks/cancellation/canceled_exception.h"

#include <stdexcept>

namespace zel::tasklib::detail {

namespace {

// Turns a caught failure into a log line by rethrowing it and sorting it by handler. log_failure
// drops empty pointers and cancellations, passes standard exceptions to this function as they are
// and substitutes a general one for other types; is_canceled sorts the same way but only answers.
void write(log::level level, const std::string& text, const std::exception& e) noexcept {
    log::log_line line = log::make_log_line(level, tasks_tag);
    line.set_exception(&e);
    line << text;
    line.flush();
}

} // namespace

bool is_canceled(const std::exception_ptr& failure) noexcept {
    if (!failure) {
        return false;  // rethrowing an empty exception_ptr is undefined (a crash here)
    }
    try {
        std::rethrow_exception(failure);
    } catch (const canceled_exception&) {
        return true;
    } catch (...) {
        return false;
    }
}

void log_failure(const std::exception_ptr& failure, log::level level, const std::string& text) noexcept {
    if (!failure) {
        return;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const canceled_exception&) {
    } catch (const std::exception& e) {
        write(level, text, e);
    } catch (...) {
        // Building the message can itself throw, and an exception leaving this noexcept function
        // would end the process.
        try {
            write(level, text, std::runtime_error("unknown exception"));
        } catch (...) {
        }
    }
}

} // namespace zel::tasklib::detail
