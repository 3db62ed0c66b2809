// create_event.h: new unnamed Win32 events for the task library.
//
//   zel::win::unique_handle wake = zel::tasklib::detail::create_event(true, false);   // manual, not set
#pragma once
#include "framework/core/handles/handle.h"

namespace zel::tasklib::detail {

// Throws zel::exceptions::error "Cannot create event" with the last error.
win::unique_handle create_event(bool manual_reset, bool signalled);

} // namespace zel::tasklib::detail
