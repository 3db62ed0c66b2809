// log_module.h: the log module, owner of the process's default logger.
//
// A framework module without a library file of its own: it comes up on first use through its
// client handle (zel::log::detail::log_module_interface, module_table.h) and lives in a
// lifetime object until priority 201000 of the at-exit sequence, after every module that logs.
// Components do not use it directly; they call the client functions of log_client.h.
//
//   std::shared_ptr<zel::log::ILogger> logger =
//       zel::log::detail::log_module_interface::get()->default_logger();
#pragma once
#include "framework/core/log/logger.h"
#include "framework/core/modules/module_table.h"

#include <cstdint>
#include <memory>

namespace zel::log::detail {

inline constexpr uint32_t log_module_priority = 201000;

class ILogModule : public virtual mi::IModule {
public:
    // A new logger for the caller alone.
    virtual std::shared_ptr<ILogger> create_logger() = 0;
    // The module's own logger: the process's default logger.
    virtual std::shared_ptr<ILogger> default_logger() = 0;
    // A new private (scrambling) logger.
    virtual std::shared_ptr<ILogger> create_private_logger() = 0;
};

class LogModule : public mi::Module<ILogModule> {
public:
    LogModule();
    // Says goodbye through the default logger (level info, tag "log_module").
    ~LogModule() override;

    // ILogModule
    std::shared_ptr<ILogger> create_logger() override;
    std::shared_ptr<ILogger> default_logger() override;
    std::shared_ptr<ILogger> create_private_logger() override;

private:
    std::shared_ptr<Logger> default_logger_;
};

} // namespace zel::log::detail
