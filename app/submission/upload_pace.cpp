#include "app/submission/upload_pace.h"

#include <algorithm>
#include <limits>

namespace zel::app {

namespace {

constexpr uint64_t sample_spacing_ms = 100;

} // namespace

void upload_pace::wrote(uint64_t total, clock::time_point at) {
    const auto ms = static_cast<uint64_t>(
        std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(at - started_).count()));
    // The history needs no finer grain than the rate over half the upload shows; the latest
    // write always counts.
    if (samples_.size() >= 2 && ms - samples_[samples_.size() - 2].ms < sample_spacing_ms) {
        samples_.back() = {ms, total};
    } else {
        samples_.push_back({ms, total});
    }
}

uint64_t upload_pace::measured_rate() const {
    const sample last = samples_.back();
    // The bytes written by the middle of the upload (none before its first write).
    sample middle{0, 0};
    for (const sample& s : samples_) {
        if (s.ms > last.ms / 2) {
            break;
        }
        middle = s;
    }
    return (last.bytes - middle.bytes) * 1000 / (last.ms - middle.ms);
}

uint32_t upload_pace::in_flight_ms() const {
    if (samples_.empty()) {
        return 0;
    }
    const sample last = samples_.back();
    uint64_t in_flight = last.bytes;
    uint64_t per_second = slowest_rate;
    if (last.ms >= shortest_measure_ms) {
        const uint64_t measured = measured_rate();
        in_flight -= std::min(measured * last.ms / 1000, in_flight);
        per_second = std::max(measured, slowest_rate);
    }
    in_flight = std::min(in_flight, most_in_flight);
    return static_cast<uint32_t>(
        std::min<uint64_t>(in_flight * 1000 / per_second, std::numeric_limits<uint32_t>::max()));
}

} // namespace zel::app
