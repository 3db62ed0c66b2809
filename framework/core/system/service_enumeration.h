// service_enumeration.h: walking the entries of a paged service enumeration.
//
// EnumServicesStatusW hands its entries out in pages: a call that does not fit everything
// returns what fits with ERROR_MORE_DATA and a resume handle for the rest. The walk asks for
// the size, then reads page after page, continuing at the resume handle, and visits every entry
// while its page is alive. The number of pages is bounded, so an enumeration that never stops
// answering ERROR_MORE_DATA ends with an error instead of a hang. The page reader is a
// parameter so the paging can be driven by a test.
//
//   zel::sys::for_each_service_entry(
//       [&](ENUM_SERVICE_STATUSW* page, DWORD size, DWORD* needed, DWORD* returned, DWORD* resume) {
//           return EnumServicesStatusW(manager, SERVICE_WIN32, SERVICE_STATE_ALL, page, size, needed,
//                                      returned, resume);
//       },
//       [&](const ENUM_SERVICE_STATUSW& entry) { names.push_back(entry.lpServiceName); });
#pragma once
#include <functional>

#include <windows.h>

namespace zel::sys {

// One EnumServicesStatusW call: buffer (null for a size query), its size in bytes, bytes still
// needed (out), entries returned (out), resume handle (in and out). Sets the last error.
using service_page_reader = std::function<BOOL(ENUM_SERVICE_STATUSW*, DWORD, DWORD*, DWORD*, DWORD*)>;
using service_entry_visitor = std::function<void(const ENUM_SERVICE_STATUSW&)>;

inline constexpr int max_service_pages = 64;

// Visits every entry in enumeration order, each name once. A failing call, or more than max_service_pages
// pages, throws zel::exceptions::error "Unable to enumerate system services!" with the call's
// last error (234 when the pages ran out).
void for_each_service_entry(const service_page_reader& read_page, const service_entry_visitor& visit);

} // namespace zel::sys
