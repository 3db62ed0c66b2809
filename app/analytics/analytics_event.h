// analytics_event.h: how far users get and what the checks find, as events of the maker's
// web-analytics collector (the measurement protocol: one GET per event, the answer ignored).
//
// An event is a category, an action, a label and a value. The request is
//   <collector>?v=1&tid=<property>&t=event&cid=<client>&ec=<category>&ea=<action>&el=<label>&ev=<value>
// with every text percent-encoded. The client id is the installed product's install GUID, or
// else a random number kept in Support.ini as "GUID", made by the first event that needs it.
// The call blocks its thread for at most 10 s in all (app/submission/request_bounds.h): the
// connection may take 2 s, each wait for the collector 5 s.
//
//   zel::app::send_analytics_event(L"Step2", L"GeneratingPackage", L"Start", 0);
#pragma once
#include <cstdint>
#include <string>

namespace zel::app {

// 0 when the request was made and its answer read; otherwise the Win32 code of the failing call.
// Callers ignore it: an event that cannot be sent changes nothing else.
uint32_t send_analytics_event(const wchar_t* category, const wchar_t* action, const wchar_t* label, uint32_t value);

// The request address of an event for a client id, at the collector of analytics_url().
std::wstring analytics_event_url(const std::wstring& client_id, const wchar_t* category, const wchar_t* action,
                                 const wchar_t* label, uint32_t value);

// The install GUID when the product's state has one; otherwise Support.ini's "GUID", created
// (and written back as "%u") when missing.
std::wstring analytics_client_id();

} // namespace zel::app
