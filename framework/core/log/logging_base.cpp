// logging_base.cpp: the component logger member and the empty logger (see logging_base.h).
#include "framework/core/log/logging_base.h"

#include "framework/core/log/log_client.h"

namespace zel::log {

logging_base::logging_base(const tag& component_tag) : logger_(logger_from_module()), tag_(component_tag) {}

log_line logging_base::log(level record_level) const {
    return logger_->make_line(record_level, tag_);
}

std::shared_ptr<ILogger> logging_base::empty_logger::instance() {
    // Never destroyed: clients keep pointers to it and may log from at-exit actions that run
    // after the C runtime has destroyed function-local statics.
    static empty_logger* const the_instance = new empty_logger;
    return std::shared_ptr<ILogger>(std::shared_ptr<ILogger>(), the_instance);
}

log_line logging_base::empty_logger::make_line(level record_level, const tag& record_tag) {
    return log_line(nullptr, record_level, record_tag);
}

} // namespace zel::log
