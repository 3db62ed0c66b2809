// private_logger.cpp: the scrambling logger (see private_logger.h).
#include "framework/core/log/private_logger.h"

#include "framework/core/log/log_scramble.h"

namespace zel::log {

void PrivateLogger::write_message(level record_level, const tag& record_tag, const std::string& message) noexcept {
    try {
        Logger::write_message(record_level, record_tag, detail::scramble_message(message));
    } catch (...) {
        // As every write: a record that cannot be made is lost, never the caller.
    }
}

void PrivateLogger::write_message_with_exception(level record_level, const tag& record_tag, const std::exception& e,
                                                 const std::string& message) noexcept {
    write_message(record_level, record_tag, message);
    try {
        write_message(record_level, record_tag, describe_exception(e));
    } catch (...) {
    }
}

} // namespace zel::log
