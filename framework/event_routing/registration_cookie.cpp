// registration_cookie.cpp: logging of failed releases (see registration_cookie.h).
#include "framework/event_routing/registration_cookie.h"

#include "framework/core/log/log_client.h"

namespace zel::event_routing::impl::detail {

// Writes the exception caught in a cookie's destructor to the default logger, under the
// destructor's name because the template's instances share this one function; without a default
// logger nothing is written.
void log_release_failure(const std::exception& e) noexcept {
    static constexpr auto tag = log::make_tag("event_rout");
    if (const std::shared_ptr<log::ILogger> logger = log::get_default_logger()) {
        log::WriteExceptionf(logger.get(), tag, e, "%s", "zel::event_routing::impl::KeepRegistered::~KeepRegistered");
    }
}

} // namespace zel::event_routing::impl::detail
