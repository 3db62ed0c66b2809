// upload_pace.h: how long a body's last bytes may still be on their way after its last write.
//
// A write returns once its bytes are in the socket's send buffer, which the system grows to
// megabytes (Linux, and so Wine, up to 4 MiB), and a relay or proxy on the way holds more: over a
// slow uplink the service has the whole body long after the last write, and only then can it
// answer. How fast the writes went says little of the link: they go at the link's rate only once
// the buffers are full, and on a slow machine, where encrypting each chunk takes its time, the
// buffers may never fill however slow the link. So only what is certain counts. The buffers hold
// at most 8 MiB, so all but 8 MiB of the body was carried by the last write, and the link carried
// it at least at that average rate; and never slower than the slowest rate allowed for, 16 KiB/s
// (128 kbit/s). What may still be on its way (the whole body, at most 8 MiB) needs that rate to
// arrive. A package that fits into the buffers is so allowed what it needs at 16 KiB/s, however
// quickly it was written; a large one over a fast link little more than the buffers take at its
// rate.
//
//   zel::app::upload_pace pace;           // as the body's first write begins
//   pace.wrote(bytes_so_far);             // after each write
//   const uint32_t allowance = pace.in_flight_ms();
#pragma once
#include <chrono>
#include <cstdint>

namespace zel::app {

class upload_pace {
public:
    using clock = std::chrono::steady_clock;

    static constexpr uint64_t slowest_rate = 16 * 1024;           // bytes a second
    static constexpr uint64_t most_in_flight = 8 * 1024 * 1024;   // bytes

    explicit upload_pace(clock::time_point started = clock::now()) : started_(started) {}

    // The body's bytes written so far, at the moment the write returned.
    void wrote(uint64_t total, clock::time_point at = clock::now());

    // Milliseconds the bytes written may still take to arrive.
    uint32_t in_flight_ms() const;

private:
    clock::time_point started_;
    uint64_t written_ = 0;
    uint64_t last_write_ms_ = 0;
};

} // namespace zel::app
