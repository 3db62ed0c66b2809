// cpu_time.cpp: seconds from ticks and cycles (see cpu_time.h).
#include "framework/tasks/accounting/cpu_time.h"

#include <limits>

namespace zel::tasklib {

namespace {

// Turns counter ticks and cycle counts into seconds, with each divisor read on first use and then
// kept. A failed read is stored as this quiet NaN, which passes through the divisions, so callers
// get NaN seconds and not an error.
constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();

} // namespace

double performance_frequency() {
    static const double frequency = [] {
        LARGE_INTEGER value{};
        return QueryPerformanceFrequency(&value) && value.QuadPart != 0 ? static_cast<double>(value.QuadPart)
                                                                          : not_a_number;
    }();
    return frequency;
}

double processor_hz() {
    static const double hz = detail::processor_hz_from(
        HKEY_LOCAL_MACHINE, L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", L"~MHz");
    return hz;
}

// At 10,000,000 ticks per second, 20,000,000 ticks give 2.0 elapsed; at 2400 MHz, 4,800,000,000
// cycles give 2.0 CPU seconds.
cpu_seconds cpu_time_to_seconds(int64_t counter_ticks, uint64_t cycles) {
    return {static_cast<double>(counter_ticks) / performance_frequency(),
            static_cast<double>(cycles) / processor_hz()};
}

namespace detail {

double processor_hz_from(HKEY root, const wchar_t* subkey, const wchar_t* value_name) noexcept {
    DWORD mhz = 0;
    // RegGetValueW reads the buffer size from here, so it must be set before the call.
    DWORD size = sizeof(mhz);
    if (RegGetValueW(root, subkey, value_name, RRF_RT_REG_DWORD, nullptr, &mhz, &size) != ERROR_SUCCESS) {
        return not_a_number;
    }
    return static_cast<double>(mhz) * 1e6;
}

} // namespace detail

} // namespace zel::tasklib
