// processor_count.cpp: the processors this process may run on (see processor_count.h).
#include "framework/core/system/processor_count.h"

#include <algorithm>
#include <bit>

#include <windows.h>

namespace zel::environment {

unsigned usable_processor_count() noexcept {
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    // Keeps the count at 1 or more, so callers can divide by it.
    unsigned processors = std::max<unsigned>(system.dwNumberOfProcessors, 1);
    DWORD_PTR process_mask = 0;
    DWORD_PTR system_mask = 0;
    // A failed call or a zero mask leaves the system count in place. Otherwise the smaller number
    // wins: 8 processors with mask 0x0F give 4.
    if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask) && process_mask != 0) {
        processors = std::min<unsigned>(processors, std::popcount(process_mask));
    }
    return processors;
}

} // namespace zel::environment
