// machine_state_turn.h: the prefix's system folders and machine-wide registry values belong to
// every test process at once; tests that change them take turns through one named mutex.
//
//   const machine_state_turn turn;
//   ASSERT_TRUE(turn.held());
#pragma once
#include "framework/core/handles/handle.h"

#include <windows.h>

namespace collection_test {

class machine_state_turn {
public:
    machine_state_turn() : mutex_(CreateMutexW(nullptr, FALSE, L"caseloom-collection-machine-state")) {
        const DWORD waited = WaitForSingleObject(mutex_.get(), 120000);
        held_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
    }
    ~machine_state_turn() {
        if (held_) {
            ReleaseMutex(mutex_.get());
        }
    }
    machine_state_turn(const machine_state_turn&) = delete;
    machine_state_turn& operator=(const machine_state_turn&) = delete;

    bool held() const { return held_; }

private:
    zel::win::unique_handle mutex_;
    bool held_ = false;
};

} // namespace collection_test
