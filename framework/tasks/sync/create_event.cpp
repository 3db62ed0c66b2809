// create_event.cpp: new unnamed events (see create_event.h).
#include "framework/tasks/sync/create_event.h"

#include "framework/core/exceptions/exceptions.h"

namespace zel::tasklib::detail {

// Makes an unnamed event with default security and passes its ownership to the caller; a null
// handle becomes an exception, so a returned handle is never empty.
win::unique_handle create_event(bool manual_reset, bool signalled) {
    win::unique_handle event(CreateEventW(nullptr, manual_reset, signalled, nullptr));
    if (!event) {
        throw exceptions::error(static_cast<int32_t>(GetLastError()), "Cannot create event");
    }
    return event;
}

} // namespace zel::tasklib::detail
