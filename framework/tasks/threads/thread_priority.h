// thread_priority.h: bringing a thread of lowered priority back to normal.
//
// A cancelled task must finish soon; when the thread running it works below normal priority
// (a low-priority or background pool), the thread is raised to normal priority, normal memory
// priority (5) and normal I/O priority (2). The last two go through NtSetInformationThread
// and are skipped where it is missing or refuses (Wine).
//
//   zel::tasklib::detail::restore_normal_priority(runner.get());
#pragma once
#include <windows.h>

namespace zel::tasklib::detail {

void restore_normal_priority(HANDLE thread) noexcept;

} // namespace zel::tasklib::detail
