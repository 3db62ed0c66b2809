// machine_state_turn.h: the prefix's system folders and machine-wide registry values belong to
// every test process at once; tests that change them take turns through one named mutex.
//
//   const machine_state_turn turn;
//   ASSERT_TRUE(turn.held());
#pragma once
#include "framework/core/handles/named_mutex_turn.h"

namespace collection_test {

class machine_state_turn : public zel::win::named_mutex_turn {
public:
    machine_state_turn() : named_mutex_turn(L"caseloom-collection-machine-state", 120000) {}
};

} // namespace collection_test
