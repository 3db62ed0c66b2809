// thread_priority.cpp: normal priority for a runner thread (see thread_priority.h).
#include "framework/tasks/threads/thread_priority.h"

#include "framework/core/modules/optional_export.h"

namespace zel::tasklib::detail {

namespace {

using nt_set_information_thread_fn = LONG(NTAPI*)(HANDLE, ULONG, PVOID, ULONG);

constexpr ULONG thread_io_priority = 22;    // ThreadIoPriority
constexpr ULONG thread_page_priority = 24;  // ThreadPagePriority
constexpr ULONG normal_io_priority = 2;
constexpr ULONG normal_memory_priority = 5;

void set_information(HANDLE thread, ULONG information_class, ULONG value) noexcept {
    // Looked up once, on the first call; without the export the setting is skipped.
    static const win::optional_export<nt_set_information_thread_fn> set(L"ntdll.dll", "NtSetInformationThread");
    if (set) {
        set.get()(thread, information_class, &value, sizeof(value));
    }
}

} // namespace

void restore_normal_priority(HANDLE thread) noexcept {
    const int priority = GetThreadPriority(thread);
    // Only a thread below normal (0) goes on, such as one at THREAD_PRIORITY_LOWEST (-2). One at
    // or above normal is left alone, so this call cannot lower it, and its memory and I/O
    // priorities stay as they are too. A failed query also changes nothing.
    if (priority == THREAD_PRIORITY_ERROR_RETURN || priority >= THREAD_PRIORITY_NORMAL) {
        return;
    }
    SetThreadPriority(thread, THREAD_PRIORITY_NORMAL);
    set_information(thread, thread_page_priority, normal_memory_priority);
    set_information(thread, thread_io_priority, normal_io_priority);
}

} // namespace zel::tasklib::detail
