// counted_padlock_engines.h: a processor with the block-mode PadLock hash unit, run by the
// software model, whose engine records are counted as the crypto context allocates and frees
// them; everything is put back at the end of the scope.
//
//   const zel::crypto::test_support::counted_padlock_engines engines;
//   ... hash ...
//   EXPECT_EQ(engines.records().made, engines.records().freed);
#pragma once
#include "framework/hashing/tests/padlock_model.h"
#include "framework/hashing/tests/scoped_crypto_context.h"

namespace zel::crypto::test_support {

struct engine_record_count {
    int made = 0;
    int freed = 0;
};

// One at a time: the counts are the process's.
class counted_padlock_engines {
public:
    counted_padlock_engines();
    counted_padlock_engines(const counted_padlock_engines&) = delete;
    counted_padlock_engines& operator=(const counted_padlock_engines&) = delete;

    // Made and freed since the scope began.
    const engine_record_count& records() const;

private:
    scoped_crypto_context saved_;
    scoped_padlock_table model_;
};

} // namespace zel::crypto::test_support
