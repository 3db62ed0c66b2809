// log_context.h: the calling thread's log context, the text that prefixes its records.
//
// Another module of the process may keep a NUL-terminated narrow text per thread in a
// thread-local slot whose index it publishes in the process storage under
// "zel::log::context::TlsIndex". The index is looked up on first need and cached once found;
// a missing entry or an index of 0 means "no context" and is looked up again next time.
//
//   std::string_view context = zel::log::detail::thread_context();   // "" when none
#pragma once
#include <string_view>

namespace zel::log::detail {

inline constexpr const char* context_slot_entry = "zel::log::context::TlsIndex";

std::string_view thread_context();

} // namespace zel::log::detail
