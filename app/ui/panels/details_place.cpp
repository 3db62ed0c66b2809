/*
 * Works out a details box's screen rectangle from numbers alone: it is first kept inside the work
 * area, then moved left if it covers keep_clear.
 */
#include "app/ui/panels/details_place.h"

#include <algorithm>

namespace zel::app {

namespace {

// The nearest start in [low, high - length]; low when the length does not fit.
LONG kept_within(LONG start, LONG length, LONG low, LONG high) {
    return std::max(low, std::min(start, high - length));
}

RECT sized(LONG left, LONG top, SIZE box) {
    return {left, top, left + box.cx, top + box.cy};
}

} // namespace

RECT details_place(POINT corner, SIZE box, const RECT& work_area, const RECT& keep_clear) {
    const LONG left = kept_within(corner.x, box.cx, work_area.left, work_area.right);
    const LONG top = kept_within(corner.y - box.cy, box.cy, work_area.top, work_area.bottom);
    const RECT place = sized(left, top, box);
    RECT covered{};
    if (!IntersectRect(&covered, &place, &keep_clear)) {
        return place;
    }
    // With keep_clear starting at 900 and a box 400 wide, the box moves to 500 and ends exactly
    // where keep_clear begins.
    const LONG clear_left = keep_clear.left - box.cx;
    return clear_left >= work_area.left ? sized(clear_left, top, box) : place;
}

} // namespace zel::app
