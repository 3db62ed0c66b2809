// product_state_wait.h: how long a reader of the product's state waits for another thread's read.
//
// The product's state is read from files that may lie on a network path (setup.ini), from the
// disks' own answers (the machine fingerprint) and from the registry; such a read can hang, and a
// thread that gave up on it (a check of the first page left at its bound) still holds the read's
// lock. A reader that finds a read under way waits for it at most this long, then goes on
// without it, as a read that failed.
//
//   std::unique_lock guard(lock, std::defer_lock);
//   if (!guard.try_lock_for(zel::product::product_state_wait)) return false;
#pragma once
#include <chrono>

namespace zel::product {

inline constexpr std::chrono::milliseconds product_state_wait{15000};

} // namespace zel::product
