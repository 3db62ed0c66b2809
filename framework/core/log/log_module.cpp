// log_module.cpp: the log module (see log_module.h).
#include "framework/core/log/log_module.h"

#include "framework/core/log/log_line.h"
#include "framework/core/modules/module_instance.h"
#include "framework/core/log/private_logger.h"

namespace zel::log::detail {

// Hands out the log module and the loggers it makes. The module comes from acquire_module_instance
// and creates one default logger in its constructor, which default_logger then shares with its
// callers, while the two create methods build a new logger on each call. The destructor writes a
// closing message and a separator through the default logger.
std::shared_ptr<ILogModule> AcquireLogModule() {
    return mi::acquire_module_instance<LogModule, log_module_priority>();
}

LogModule::LogModule() : default_logger_(std::make_shared<Logger>()) {}

LogModule::~LogModule() {
    static constexpr tag module_tag = make_tag("log_module");
    try {
        default_logger_->make_line(level::info, module_tag) << "LogModule is going to be destroyed.";
        default_logger_->make_line(level::info, module_tag) << std::string(117, '=');
    } catch (...) {
        // Teardown goes on whatever logging does.
    }
}

std::shared_ptr<ILogger> LogModule::create_logger() {
    return std::make_shared<Logger>();
}

std::shared_ptr<ILogger> LogModule::default_logger() {
    return default_logger_;
}

std::shared_ptr<ILogger> LogModule::create_private_logger() {
    return std::make_shared<PrivateLogger>();
}

} // namespace zel::log::detail
