// cpu_time.h: performance-counter ticks and CPU cycles in seconds.
//
// Ticks are divided by the performance-counter frequency; cycles by the nominal clock rate of
// processor 0 ("~MHz" under HKLM\HARDWARE\DESCRIPTION\System\CentralProcessor\0). Both
// divisors are read once per process. A divisor that cannot be read is NaN, and so are the
// seconds made with it: CPU seconds are NaN where the rate is missing, and where the cycle
// count itself is (QueryThreadCycleTime fails under Wine).
//
//   const zel::tasklib::cpu_seconds s = zel::tasklib::cpu_time_to_seconds(ticks, cycles);
#pragma once
#include <cstdint>

#include <windows.h>

namespace zel::tasklib {

struct cpu_seconds {
    double elapsed;
    double cpu;
};

cpu_seconds cpu_time_to_seconds(int64_t counter_ticks, uint64_t cycles);

// QueryPerformanceFrequency (NaN for 0).
double performance_frequency();
// "~MHz" × 1,000,000 (NaN when missing or not a REG_DWORD).
double processor_hz();

namespace detail {

// The rate read from one key: a value name that is missing, or of another type, gives NaN.
double processor_hz_from(HKEY root, const wchar_t* subkey, const wchar_t* value_name) noexcept;

} // namespace detail

} // namespace zel::tasklib
