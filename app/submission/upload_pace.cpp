/*
 * Estimates the time written bytes may still be in transit from the latest total and its elapsed
 * time, which each wrote call overwrites.
 */
#include "app/submission/upload_pace.h"

#include <algorithm>
#include <limits>

namespace zel::app {

void upload_pace::wrote(uint64_t total, clock::time_point at) {
    written_ = total;
    // A moment before the start counts as 0 instead of wrapping to a huge unsigned value.
    last_write_ms_ = static_cast<uint64_t>(
        std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(at - started_).count()));
}

uint32_t upload_pace::in_flight_ms() const {
    const uint64_t in_flight = std::min(written_, most_in_flight);
    const uint64_t surely_carried = written_ - in_flight;
    // Carried over the upload's whole time at least: the link's slowest possible rate.
    const uint64_t per_second =
        std::max(slowest_rate, last_write_ms_ == 0 ? 0 : surely_carried * 1000 / last_write_ms_);
    return static_cast<uint32_t>(
        std::min<uint64_t>(in_flight * 1000 / per_second, std::numeric_limits<uint32_t>::max()));
}

} // namespace zel::app
