// module_counters.h: the process-wide count of live module objects and live exported objects.
//
// One 64-bit word, changed only as a whole by compare-exchange: the low half counts module
// objects, the high half exported objects (modules included, since every module is exported
// too). Each half wraps on its own, without carry into the other. The last module object to
// go gives other threads a moment (at most ten sleeps of 1 ms) to release exported objects
// they still hold, so a module's code outlives the objects it implements.
//
//   zel::mi::module_lock();      // one more live exported object
//   zel::mi::module_unlock();    // one less
#pragma once
#include <atomic>
#include <cstdint>

namespace zel::mi {

namespace detail {

class live_object_counters {
public:
    // Sleeps of the destruction wait; 1 ms each in production.
    using sleep_function = void (*)();

    constexpr live_object_counters() noexcept = default;
    live_object_counters(const live_object_counters&) = delete;
    live_object_counters& operator=(const live_object_counters&) = delete;

    // Adds a signed delta to each half; returns the module half before the change.
    uint32_t add(int32_t module_delta, int32_t exported_delta) noexcept;

    uint32_t modules() const noexcept { return static_cast<uint32_t>(word_.load()); }
    uint32_t exported() const noexcept { return static_cast<uint32_t>(word_.load() >> 32); }

    // Counts one module object less. When no module object is left but other exported objects
    // are (the dying module still counts as one), sleeps up to ten times until at most one
    // remains. Returns the number of sleeps.
    unsigned release_module(sleep_function sleep_once) noexcept;

private:
    std::atomic<uint64_t> word_{0};
};

// The counters of this process image.
live_object_counters& process_counters() noexcept;

// Sleeps 1 ms.
void sleep_one_millisecond() noexcept;

} // namespace detail

// Adds deltas to the module half and the exported half; returns the module half before.
uint32_t module_lock_add(int32_t module_delta, int32_t exported_delta) noexcept;
void module_lock() noexcept;
void module_unlock() noexcept;

} // namespace zel::mi
