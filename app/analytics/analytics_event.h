// analytics_event.h: how far users get, as events of the maker's web-analytics collector.
//
// An event is a category, an action, a label and a value. The collector is not reached yet: an
// event changes nothing, and every caller ignores the result anyway.
//
//   zel::app::send_analytics_event(L"Step2", L"GeneratingPackage", L"Start", 0);
#pragma once
#include <cstdint>

namespace zel::app {

// 0 when the event was sent; otherwise a Win32 code.
uint32_t send_analytics_event(const wchar_t* category, const wchar_t* action, const wchar_t* label, uint32_t value);

} // namespace zel::app
