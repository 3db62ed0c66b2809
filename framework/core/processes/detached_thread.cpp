// detached_thread.cpp: see detached_thread.h.
#include "framework/core/processes/detached_thread.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/handles/handle.h"

#include <exception>
#include <memory>

#include <process.h>
#include <windows.h>

namespace zel::sys {

namespace {

unsigned __stdcall run_work(void* context) noexcept {
    const std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(context));
    try {
        (*work)();
    } catch (...) {
        // Never across the thread's start routine, which the system called.
        std::terminate();
    }
    return 0;
}

} // namespace

void start_detached_thread(std::function<void()> work) {
    auto owned = std::make_unique<std::function<void()>>(std::move(work));
    const uintptr_t started = _beginthreadex(nullptr, 0, &run_work, owned.get(), 0, nullptr);
    if (started == 0) {
        throw exceptions::error(static_cast<int32_t>(GetLastError()), "A thread could not be started");
    }
    owned.release();
    // Nobody waits for it by its handle.
    const win::unique_handle left(reinterpret_cast<HANDLE>(started));
}

} // namespace zel::sys
