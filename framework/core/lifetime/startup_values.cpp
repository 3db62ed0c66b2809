// startup_values.cpp: values captured during static initialisation (see startup_values.h).
#include "framework/core/lifetime/startup_values.h"

#include <atomic>

#include <windows.h>

namespace zel::main {

namespace {

constinit std::atomic<uint64_t> captured_start_tick{0};

// Runs with the other static initialisers. MinGW runs them in reverse link order, so the
// framework's archive members, this one included, run before the executable's own objects.
const struct capture_startup_values {
    capture_startup_values() noexcept { captured_start_tick.store(GetTickCount64()); }
} startup_values_captured;

} // namespace

uint64_t start_tick() noexcept {
    return captured_start_tick.load();
}

} // namespace zel::main
