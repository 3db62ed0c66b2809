// failing_allocation.h: makes one allocation of the calling thread fail, to drive code through
// its out-of-memory paths. The test executable's global operator new (failing_allocation.cpp)
// counts the thread's allocations while a failure is armed; other threads are never touched.
//
//   for (long n = 0;; ++n) {
//       zel::test_support::allocation_failure fail(n);   // allocation n from here throws
//       run_code_under_test();
//       if (!fail.triggered()) break;                    // it made fewer than n + 1
//   }
#pragma once

namespace zel::test_support {

class allocation_failure {
public:
    // Lets `allowed` allocations of this thread through, fails the next one (std::bad_alloc,
    // or null from a nothrow form), then lets every later one through.
    explicit allocation_failure(long allowed) noexcept;
    ~allocation_failure();
    allocation_failure(const allocation_failure&) = delete;
    allocation_failure& operator=(const allocation_failure&) = delete;

    bool triggered() const noexcept;
};

} // namespace zel::test_support
