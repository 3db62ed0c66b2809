// run_clock.h: the milliseconds left of a time limit that counts from the clock's creation.
//
// The limit covers everything done after the clock was made, so a run whose start took long
// has that much less left for the rest. INFINITE stays INFINITE; a passed limit gives 0.
//
//   const zel::sys::run_clock clock(limit_ms);
//   start(...);
//   WaitForSingleObject(process, clock.remaining_ms());
#pragma once
#include <windows.h>

namespace zel::sys {

class run_clock {
public:
    explicit run_clock(DWORD limit_ms) : limit_ms_(limit_ms), start_(GetTickCount64()) {}

    DWORD remaining_ms() const {
        if (limit_ms_ == INFINITE) {
            return INFINITE;
        }
        const ULONGLONG elapsed = GetTickCount64() - start_;
        return elapsed >= limit_ms_ ? 0 : static_cast<DWORD>(limit_ms_ - elapsed);
    }

private:
    DWORD limit_ms_;
    ULONGLONG start_;
};

} // namespace zel::sys
