// crc32_polynomial.h: compile-time arithmetic modulo a CRC-32 polynomial, for deriving tables
// and folding constants from the polynomial instead of writing them out.
//
// Values are in the reflected register form of the CRC routines: bit j holds the coefficient
// of x^(31-j), so 0x80000000 is 1 and 0x40000000 is x.
//
//   constexpr uint32_t k = zel::crypto::crc32_x_power(575, zel::crypto::crc32c_polynomial);
#pragma once
#include <cstdint>

namespace zel::crypto {

// Reflected forms of the two supported polynomials.
inline constexpr uint32_t crc32_ieee_polynomial = 0xEDB88320; // Ethernet, zip
inline constexpr uint32_t crc32c_polynomial = 0x82F63B78;     // Castagnoli

// value * x mod P: the register after one zero bit.
constexpr uint32_t crc32_times_x(uint32_t value, uint32_t polynomial) {
    return (value >> 1) ^ ((value & 1) != 0 ? polynomial : 0);
}

// a * b mod P.
constexpr uint32_t crc32_multiply(uint32_t a, uint32_t b, uint32_t polynomial) {
    uint32_t product = 0;
    for (int j = 0; j < 32; ++j) { // b's coefficients from x^31 down to x^0 (Horner)
        product = crc32_times_x(product, polynomial);
        if ((b >> j & 1) != 0) {
            product ^= a;
        }
    }
    return product;
}

// x^exponent mod P.
constexpr uint32_t crc32_x_power(uint32_t exponent, uint32_t polynomial) {
    uint32_t result = 0x80000000;
    uint32_t square = 0x40000000;
    for (; exponent != 0; exponent >>= 1) {
        if ((exponent & 1) != 0) {
            result = crc32_multiply(result, square, polynomial);
        }
        square = crc32_multiply(square, square, polynomial);
    }
    return result;
}

} // namespace zel::crypto
