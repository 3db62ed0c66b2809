// fenced_page.h: one read-write page between two no-access pages, for checking that a routine
// touches nothing outside its input.
//
// Place the input against either fence and run the routine under the structured-exception
// guard: any read or write beyond the input faults and the run reports it.
//
//   fenced_page page;
//   uint8_t* text = page.place_at_end(bytes);
//   EXPECT_TRUE(completes_without_fault([&] { hit = search_short(text, n, "ab", 2); }));
#pragma once
#include "framework/hashing/crypto_context.h"

#include <cstdint>
#include <span>
#include <type_traits>

namespace zel::crypto::test_support {

class fenced_page {
public:
    fenced_page();
    ~fenced_page();
    fenced_page(const fenced_page&) = delete;
    fenced_page& operator=(const fenced_page&) = delete;

    // Copies bytes so that they start right after the lower fence; returns their address.
    uint8_t* place_at_start(std::span<const uint8_t> bytes);
    // Copies bytes so that they end right before the upper fence; returns their address.
    uint8_t* place_at_end(std::span<const uint8_t> bytes);

private:
    uint8_t* base_;
    uint32_t page_size_;
};

// Runs f() under run_guarded; false when it raised a structured exception (such as an access
// violation at a fence). f must not throw.
template <class F>
bool completes_without_fault(F&& f) {
    const guarded_call call{[](void* argument) -> int32_t {
                                (*static_cast<std::remove_reference_t<F>*>(argument))();
                                return 0;
                            },
                            &f};
    return run_guarded(&call) == 0;
}

} // namespace zel::crypto::test_support
