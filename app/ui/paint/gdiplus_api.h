// gdiplus_api.h: the GDI+ headers, in a program built without the min and max macros.
//
// The GDI+ headers use min and max unqualified; the program defines NOMINMAX, so the
// standard ones stand in.
#pragma once
#include <algorithm>
#include <windows.h>

namespace Gdiplus {
using std::max;
using std::min;
} // namespace Gdiplus

#include <gdiplus.h>
