// selftest_data.h: the fixed inputs and stored answers of the instruction self-tests, and the
// means to read them so that the compiler cannot compute a test at build time.
//
//   const __m128i a = *vec<__m128i>(input_a);
//   uint32_t x = opaque(scalar_x);
#pragma once
#include <cstdint>

// Every self-test function is compiled for its own instruction group. The stack is realigned on
// entry: 32-bit Windows promises only 4-byte alignment, and vector spills need more.
#define ZEL_SELFTEST_TARGET(isa) __attribute__((target(isa), force_align_arg_pointer))

namespace zel::crypto::selftest_data {

#include "framework/hashing/selftests/selftest_vectors.inc"

// Hides where a pointer points, so every load and instruction of a test really runs.
template <typename T>
inline const T* opaque(const T* pointer) {
    asm("" : "+r"(pointer));
    return pointer;
}

inline uint32_t opaque(uint32_t value) {
    asm("" : "+r"(value));
    return value;
}

// The stored bytes seen as one vector (the arrays are 64-byte aligned).
template <typename Vector>
inline const Vector* vec(const uint8_t* bytes) {
    return reinterpret_cast<const Vector*>(opaque(bytes));
}

} // namespace zel::crypto::selftest_data
