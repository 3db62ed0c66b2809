// startup_values.h: values the executable captures during its static initialisation.
//
// They are zero until the C runtime has run this unit's initialiser, which lets code tell
// whether the executable's static initialisation has happened yet (the on-exit callback store
// refuses registrations before it).
//
//   if (zel::main::start_tick() == 0) return {};   // too early
#pragma once
#include <cstdint>

namespace zel::main {

// GetTickCount64 at start-up; 0 before the static initialisation has run.
uint64_t start_tick() noexcept;

} // namespace zel::main
