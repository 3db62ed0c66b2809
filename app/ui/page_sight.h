// page_sight.h: whether a key press was meant for the page the window shows.
//
// A key takes a page's step only when it was pressed once the page had been on the screen for
// the system's double-click time. A second press that follows the first as fast as a double
// click does (two Enters 120 ms apart: Generate, then Cancel on the page Generate brought) was
// aimed at the page before, however late the window comes to handle it; so the key's own time
// (its message's) is what counts, never the time it is handled, which a slow or busy machine puts
// off. A page that has not been painted since it changed has not been seen at all, and the time
// it has been seen runs from that paint. A held key's repeats never count.
//
//   page_shown(sight, 2);                          // the page changed
//   page_painted(sight, GetTickCount());           // ... and reached the screen
//   if (key_meant_for_page(sight, flags, GetMessageTime(), GetDoubleClickTime())) { ... }
#pragma once
#include <windows.h>

namespace zel::app {

struct page_sight {
    int page = -1;      // the page the keys act on
    bool seen = false;  // painted since it changed
    DWORD seen_at = 0;  // the tick count of that paint
};

// The window shows this page: when it is not the one before, it has not been seen yet.
void page_shown(page_sight& sight, int page);

// The window has painted its page, from this tick count on; the first paint after a change counts.
void page_painted(page_sight& sight, DWORD painted_at);

// Whether the key message (its flags and its time, a tick count) was meant for the page: a fresh
// press, made at least settle_ms after the page was seen.
bool key_meant_for_page(const page_sight& sight, LPARAM key_flags, DWORD key_time, DWORD settle_ms);

// True for a key message of a key that was down already: the keyboard's repeat of a held key.
bool is_key_repeat(LPARAM key_flags);

} // namespace zel::app
