// upload_pace.h: how long a body's last bytes may still be on their way after its last write.
//
// A write returns once its bytes are in the socket's send buffer, which the system grows to
// megabytes (Linux, and so Wine, up to 4 MiB), and a relay or proxy on the way holds more: over a
// slow uplink the service has the whole body long after the last write, and only then can it
// answer. Once those buffers are full, the writes go at the link's rate, which the upload's second
// half shows. What the buffers took beyond what the link carried meanwhile is still on its way
// (at most 8 MiB) and needs that rate to arrive. An upload too short to show a rate (under 2 s:
// the buffers took it whole, or the link is fast) may still be on its way whole, at the slowest
// rate allowed for, 16 KiB/s (128 kbit/s), so that a package that fits into the buffers is not
// failed on a slow uplink either. The time the bytes on their way need is never taken at less
// than that rate: a link that stalled through the second half would otherwise be waited for
// without end.
//
//   zel::app::upload_pace pace;           // as the body's first write begins
//   pace.wrote(bytes_so_far);             // after each write
//   const uint32_t allowance = pace.in_flight_ms();
#pragma once
#include <chrono>
#include <cstdint>
#include <vector>

namespace zel::app {

class upload_pace {
public:
    using clock = std::chrono::steady_clock;

    static constexpr uint64_t slowest_rate = 16 * 1024;           // bytes a second
    static constexpr uint64_t most_in_flight = 8 * 1024 * 1024;   // bytes
    static constexpr uint64_t shortest_measure_ms = 2000;

    explicit upload_pace(clock::time_point started = clock::now()) : started_(started) {}

    // The body's bytes written so far, at the moment the write returned.
    void wrote(uint64_t total, clock::time_point at = clock::now());

    // Milliseconds the bytes written may still take to arrive.
    uint32_t in_flight_ms() const;

private:
    struct sample {
        uint64_t ms;
        uint64_t bytes;
    };

    // Bytes a second the link took over the upload's second half; for an upload of
    // shortest_measure_ms or more.
    uint64_t measured_rate() const;

    clock::time_point started_;
    std::vector<sample> samples_; // every other one 100 ms apart at least, the last the latest write
};

} // namespace zel::app
