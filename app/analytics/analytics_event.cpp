#include "app/analytics/analytics_event.h"

namespace zel::app {

uint32_t send_analytics_event(const wchar_t*, const wchar_t*, const wchar_t*, uint32_t) {
    return 0;
}

} // namespace zel::app
