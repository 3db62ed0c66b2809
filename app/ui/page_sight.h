// page_sight.h: whether a key press was meant for the page the window shows.
//
// A key takes a page's step only when it was pressed once the page had been on the screen for
// the system's double-click time. A second press that follows the first as fast as a double
// click does (two Enters 120 ms apart: Generate, then Cancel on the page Generate brought) was
// aimed at the page before, however late the window comes to handle it; so the key's own time
// (its message's) is what counts, never the time it is handled, which a slow or busy machine puts
// off. A page that has not been painted since it changed has not been seen at all, and the time
// it has been seen runs from that paint. A dialog over the window that closes changes what the
// user sees as a change of page does: the page is seen again from the dialog's end, so that the
// second of two quick Enters (the first pressed the dialog's OK) presses nothing on the page. A
// held key's repeats never count.
//
// The system's double-click time is the user's to set, and the registry takes any value: at
// 20000 every page would refuse keys for 20 s. No double click a person makes takes longer than
// the slowest the system's own mouse settings offer (900 ms), so the time a key waits is capped
// there.
//
//   page_shown(sight, 2);                          // the page changed
//   page_painted(sight, GetTickCount());           // ... and reached the screen
//   view_changed(sight, GetTickCount());           // a dialog over it closed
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

// What the window shows changed at this tick count without a change of page (a dialog over it
// closed): a page that was seen counts as seen from then; one not seen yet is seen at its paint.
void view_changed(page_sight& sight, DWORD changed_at);

// The longest double-click time a key waits for: the slowest the system's mouse settings offer.
inline constexpr DWORD longest_double_click_ms = 900;

// Whether the key message (its flags and its time, a tick count) was meant for the page: a fresh
// press, made at least double_click_ms (at most longest_double_click_ms) after the page was seen.
bool key_meant_for_page(const page_sight& sight, LPARAM key_flags, DWORD key_time, DWORD double_click_ms);

// True for a key message of a key that was down already: the keyboard's repeat of a held key.
bool is_key_repeat(LPARAM key_flags);

} // namespace zel::app
