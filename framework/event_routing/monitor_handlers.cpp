// monitor_handlers.cpp: logging of failed monitor calls (see monitor_handlers.h).
#include "framework/event_routing/monitor_handlers.h"

namespace zel::event_routing::detail {

void log_monitor_failure(const std::exception& e) noexcept {
    static constexpr auto tag = log::make_tag("event_rout");
    log::write_exception_line(tag, e);
}

} // namespace zel::event_routing::detail
