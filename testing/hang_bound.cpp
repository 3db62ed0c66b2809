// hang_bound.cpp: the pace read once from the environment (see hang_bound.h).
#include "testing/hang_bound.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace zel::test_support {

namespace {

// The same numbers as scripts/setup_bounds.py.
constexpr unsigned load_margin = 3;
constexpr unsigned unmeasured_pace = 20;
constexpr std::chrono::milliseconds longest{std::chrono::hours(1)};

unsigned read_pace() {
    const char* text = std::getenv("CASELOOM_PACE");
    // Digits only, because strtoul alone would read "2x" as 2 and wrap "-1" to a huge pace.
    if (text == nullptr || *text == '\0' || std::string(text).find_first_not_of("0123456789") != std::string::npos) {
        return unmeasured_pace;
    }
    return std::max(1UL, std::strtoul(text, nullptr, 10));
}

} // namespace

unsigned pace() {
    static const unsigned measured = read_pace();
    return measured;
}

std::chrono::milliseconds hang_bound(std::chrono::milliseconds native) {
    // At pace 20, 2 s becomes 2 * 20 * 3 = 120 s. The hour caps the scaling, but a longer native
    // bound is kept, not shortened.
    return std::min(native * pace() * load_margin, std::max(native, longest));
}

// The cast loses nothing: the result exceeds neither an hour nor native_ms, whichever is larger.
DWORD hang_bound_ms(DWORD native_ms) {
    return static_cast<DWORD>(hang_bound(std::chrono::milliseconds(native_ms)).count());
}

} // namespace zel::test_support
