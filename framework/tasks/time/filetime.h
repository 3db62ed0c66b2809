// filetime.h: FILETIME values as signed 64-bit counts of 100 ns units.
//
//   const int64_t kernel = zel::tasklib::detail::to_int64(kernel_time);
#pragma once
#include <cstdint>

#include <windows.h>

namespace zel::tasklib::detail {

constexpr int64_t to_int64(const FILETIME& time) noexcept {
    return static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

} // namespace zel::tasklib::detail
