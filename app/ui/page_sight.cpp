#include "app/ui/page_sight.h"

#include <algorithm>
#include <cstdint>

namespace zel::app {

namespace {

// WM_KEYDOWN's previous key state: the key was down before this message.
constexpr LPARAM key_was_down = LPARAM{1} << 30;

} // namespace

void page_shown(page_sight& sight, int page) {
    if (sight.page != page) {
        sight = {page, false, 0};
    }
}

void page_painted(page_sight& sight, DWORD painted_at) {
    if (!sight.seen) {
        sight.seen = true;
        sight.seen_at = painted_at;
    }
}

void view_changed(page_sight& sight, DWORD changed_at) {
    if (sight.seen) {
        sight.seen_at = changed_at;
    }
}

bool key_meant_for_page(const page_sight& sight, LPARAM key_flags, DWORD key_time, DWORD double_click_ms) {
    if (is_key_repeat(key_flags) || !sight.seen) {
        return false;
    }
    // Tick counts wrap after 49 days: their difference, signed, says which came first. A key
    // pressed before the page was painted (queued behind the change) comes out negative.
    const auto seen_for = static_cast<int32_t>(key_time - sight.seen_at);
    return seen_for >= 0 && static_cast<DWORD>(seen_for) >= std::min(double_click_ms, longest_double_click_ms);
}

bool is_key_repeat(LPARAM key_flags) {
    return (key_flags & key_was_down) != 0;
}

} // namespace zel::app
