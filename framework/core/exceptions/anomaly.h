// anomaly.h: anomaly reports, problems made visible without disturbing the flow.
//
// Code that must not throw or stop (health checks, at-exit runners) raises the continuable
// structured exception 0x60AA0004 carrying a text. A debugger sees it as a first-chance
// exception and a process-wide watcher (a vectored handler of a crash reporter) sees it with
// its arguments; otherwise the call simply returns and the caller goes on.
//
// Arguments of the exception: the text's length in bytes (0 for a null text), the text's
// address, and for report_anomaly_value one 32-bit value.
//
//   zel::main::report_anomaly("Task processor is stuck");
#pragma once
#include <cstdint>
#include <initializer_list>

namespace zel::main {

inline constexpr uint32_t anomaly_exception_code = 0x60AA0004;

void report_anomaly(const char* text) noexcept;
void report_anomaly_value(const char* text, uint32_t value) noexcept;

// Raises the anomaly exception with the given arguments (at most 15).
void raise_anomaly(std::initializer_list<uintptr_t> arguments) noexcept;

} // namespace zel::main
