// module_counters.cpp: the process-wide count of live module and exported objects.
#include "framework/core/modules/module_counters.h"

#include <windows.h>

namespace zel::mi {

namespace detail {

namespace {

// Keeps both live-object counts in one atomic word, so a reader sees a matching pair. Exported
// objects change the high half through module_lock and module_unlock, modules change the low half,
// and release_module polls the word when the last module goes.
constexpr unsigned destruction_wait_sleeps = 10;

uint64_t with_deltas(uint64_t word, int32_t module_delta, int32_t exported_delta) noexcept {
    // Unsigned addition wraps within its half: 1 plus a delta of -1 (0xFFFFFFFF) gives 0, with no
    // carry into the exported count.
    const uint32_t modules = static_cast<uint32_t>(word) + static_cast<uint32_t>(module_delta);
    const uint32_t exported = static_cast<uint32_t>(word >> 32) + static_cast<uint32_t>(exported_delta);
    return (uint64_t{exported} << 32) | modules;
}

// Constant initialization makes the counters usable by constructors of static objects in other
// source files.
constinit live_object_counters counters_of_this_image;

} // namespace

uint32_t live_object_counters::add(int32_t module_delta, int32_t exported_delta) noexcept {
    uint64_t observed = word_.load();
    // A failed exchange reloads observed, so the deltas are applied to the fresh value; on success
    // it still holds the old word.
    while (!word_.compare_exchange_weak(observed, with_deltas(observed, module_delta, exported_delta))) {
    }
    return static_cast<uint32_t>(observed);
}

unsigned live_object_counters::release_module(sleep_function sleep_once) noexcept {
    add(-1, 0);
    uint64_t word = word_.load();
    if (static_cast<uint32_t>(word) != 0) {
        return 0;
    }
    unsigned sleeps = 0;
    // The dying module's IExportable base is destroyed after its IModule part, so it still counts
    // as one here. After ten sleeps destruction goes on regardless.
    while ((word >> 32) > 1 && sleeps < destruction_wait_sleeps) {
        sleep_once();
        ++sleeps;
        word = word_.load();
    }
    return sleeps;
}

live_object_counters& process_counters() noexcept {
    return counters_of_this_image;
}

void sleep_one_millisecond() noexcept {
    Sleep(1);
}

} // namespace detail

uint32_t module_lock_add(int32_t module_delta, int32_t exported_delta) noexcept {
    return detail::process_counters().add(module_delta, exported_delta);
}

void module_lock() noexcept {
    module_lock_add(0, 1);
}

void module_unlock() noexcept {
    module_lock_add(0, -1);
}

} // namespace zel::mi
