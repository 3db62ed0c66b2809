// service_enumeration.cpp: walking a paged service enumeration (see service_enumeration.h).
#include "framework/core/system/service_enumeration.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/text/nocase.h"

#include <set>
#include <string>
#include <vector>

namespace zel::sys {

namespace {

[[noreturn]] void throw_enumeration_error(DWORD code) {
    throw exceptions::error(static_cast<int32_t>(code), "Unable to enumerate system services!");
}

} // namespace

void for_each_service_entry(const service_page_reader& read_page, const service_entry_visitor& visit) {
    DWORD needed = 0;
    DWORD returned = 0;
    DWORD resume = 0;
    if (read_page(nullptr, 0, &needed, &returned, &resume)) {
        return; // nothing to list
    }
    if (const DWORD error = GetLastError(); error != ERROR_MORE_DATA) {
        throw_enumeration_error(error);
    }
    resume = 0;
    // Wine ignores the resume handle: when the list grew between the calls, the next page starts
    // again at the first entry. Service names are unique, so an entry already visited is skipped.
    std::set<std::wstring, nocase::less> visited;
    for (int page_number = 0; page_number < max_service_pages; ++page_number) {
        std::vector<ENUM_SERVICE_STATUSW> page(needed / sizeof(ENUM_SERVICE_STATUSW) + 1);
        returned = 0;
        const BOOL complete = read_page(page.data(), needed, &needed, &returned, &resume);
        const DWORD error = complete ? ERROR_SUCCESS : GetLastError();
        if (!complete && error != ERROR_MORE_DATA) {
            throw_enumeration_error(error);
        }
        for (DWORD index = 0; index < returned && index < page.size(); ++index) {
            const wchar_t* name = page[index].lpServiceName;
            if (visited.insert(name != nullptr ? name : L"").second) {
                visit(page[index]);
            }
        }
        if (complete) {
            return;
        }
    }
    throw_enumeration_error(ERROR_MORE_DATA);
}

} // namespace zel::sys
