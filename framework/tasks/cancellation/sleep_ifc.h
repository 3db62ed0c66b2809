// sleep_ifc.h: the wake-up interface of a framework thread.
//
// A framework thread sleeps and waits on its own wake-up event, which its cancellation and a
// wake set. Code finds the interface through the current-task object (the first thread on the
// calling thread's stack) and usually uses it through zel::tasklib::this_task.
//
//   if (sleeper->sleep(1000)) { /* cancelled */ }
//   const int32_t r = sleeper->wait_for_objects(&event, 1, INFINITE);   // 0, or a negative code
#pragma once
#include "framework/tasks/cancellation/versioned_ifc.h"

#include <cstdint>

#include <windows.h>

namespace zel::tasklib {

class sleep_ifc : public versioned_ifc {
public:
    // {4346748C-D2F6-4EF2-897C-48CFED3EFCAB}
    static constexpr GUID id = {0x4346748C, 0xD2F6, 0x4EF2, {0x89, 0x7C, 0x48, 0xCF, 0xED, 0x3E, 0xFC, 0xAB}};

    // Sleeps up to `milliseconds` or until woken; true when the calling thread's work is
    // cancelled.
    virtual bool sleep(DWORD milliseconds) = 0;
    virtual void wake() noexcept = 0;
};

// Results of sleep_ifc_2::wait_for_objects besides the index of a signalled handle.
inline constexpr int32_t wait_timed_out = -1;
inline constexpr int32_t wait_cancelled = -2;
inline constexpr int32_t wait_failed = -3;
inline constexpr int32_t wait_woken = -4;

class sleep_ifc_2 : public sleep_ifc {
public:
    // {2A24C01A-4CDF-4170-AC1E-DA117591F92D}
    static constexpr GUID id = {0x2A24C01A, 0x4CDF, 0x4170, {0xAC, 0x1E, 0xDA, 0x11, 0x75, 0x91, 0xF9, 0x2D}};

    // Waits for any of the handles or the wake-up: the index of the signalled handle (an
    // abandoned mutex counts as signalled), or wait_cancelled, wait_timed_out, wait_woken or
    // wait_failed.
    virtual int32_t wait_for_objects(const HANDLE* handles, DWORD count, DWORD milliseconds) = 0;
};

} // namespace zel::tasklib
