/*
 * Opens link targets through one process-wide function kept behind a lock, using the system's
 * "open" verb while none is set.
 */
#include "app/ui/links/link_opener.h"

#include <mutex>
#include <windows.h>
#include <shellapi.h>

namespace zel::app {

namespace {

std::mutex opener_lock;
link_opener current_opener;

void open_with_system(const std::wstring& target, const std::wstring& parameters) {
    ShellExecuteW(nullptr, L"open", target.c_str(), parameters.empty() ? nullptr : parameters.c_str(), nullptr,
                  SW_SHOWNORMAL);
}

} // namespace

void set_link_opener(link_opener opener) {
    const std::lock_guard guard(opener_lock);
    current_opener = std::move(opener);
}

void open_link(const std::wstring& target, const std::wstring& parameters) {
    link_opener opener;
    {
        const std::lock_guard guard(opener_lock);
        // Copied under the lock but called after its release, so an opener may itself call
        // open_link or set_link_opener without a deadlock.
        opener = current_opener ? current_opener : link_opener(open_with_system);
    }
    opener(target, parameters);
}

} // namespace zel::app
