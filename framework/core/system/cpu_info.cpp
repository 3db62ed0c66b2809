// cpu_info.cpp: decoding CPUID leaves (see cpu_info.h).
#include "framework/core/system/cpu_info.h"

#include <cstring>

namespace zel::environment {

namespace {

constexpr uint32_t extended_base = 0x80000000;
constexpr uint32_t first_brand_leaf = 0x80000002;
constexpr uint32_t brand_leaf_count = 3;
constexpr uint32_t l2_cache_leaf = 0x80000006;

// Shifts the field down to bit 0 and masks it to count bits. The count must stay below 32, because
// shifting 1u by 32 is undefined. With a leaf 1 EAX of 0x000906EA, (value, 4, 4) gives 0xE and
// (value, 16, 4) gives 9.
uint32_t bits(uint32_t value, unsigned first, unsigned count) {
    return (value >> first) & ((1u << count) - 1);
}

} // namespace

cpu_info::cpu_info() : cpu_info([](uint32_t leaf) { return crypto::read_cpuid(leaf); }) {}

cpu_info::cpu_info(const cpuid_function& cpuid) {
    const cpuid_registers leaf0 = cpuid(0);
    highest_standard_leaf = leaf0.eax;
    // The twelve bytes fill only the front of the zeroed 32-byte array, so the text stays
    // NUL-terminated.
    std::memcpy(vendor, &leaf0.ebx, 4);
    std::memcpy(vendor + 4, &leaf0.edx, 4);
    std::memcpy(vendor + 8, &leaf0.ecx, 4);

    if (highest_standard_leaf >= 1) {
        const cpuid_registers leaf1 = cpuid(1);
        stepping = bits(leaf1.eax, 0, 4);
        model = bits(leaf1.eax, 4, 4);
        // The extended model and family are kept as raw fields and not folded into model and
        // family, so callers that want the combined numbers must do that themselves.
        extended_model = bits(leaf1.eax, 16, 4);
        family = bits(leaf1.eax, 8, 4);
        extended_family = bits(leaf1.eax, 20, 8);
        processor_type = bits(leaf1.eax, 12, 2);
        brand_index = bits(leaf1.ebx, 0, 8);
        clflush_line_size = bits(leaf1.ebx, 8, 8) * 8;
        initial_apic_id = bits(leaf1.ebx, 24, 8);
    }

    highest_extended_leaf = cpuid(extended_base).eax;
    for (uint32_t index = 0; index < brand_leaf_count; ++index) {
        const uint32_t leaf = first_brand_leaf + index;
        // The limit is read before any brand leaf, so a leaf that is not offered is never asked
        // for; stopping early leaves the rest of the zeroed text empty.
        if (leaf > highest_extended_leaf) {
            break;
        }
        const cpuid_registers part = cpuid(leaf);
        // Each leaf adds 16 characters: index 2 fills bytes 32 to 47, and the untouched tail of
        // the 64-byte array ends the string.
        std::memcpy(brand_string + index * sizeof(part), &part, sizeof(part));
    }
    if (l2_cache_leaf <= highest_extended_leaf) {
        const uint32_t ecx = cpuid(l2_cache_leaf).ecx;
        cache_line_size = bits(ecx, 0, 8);
        l2_associativity = bits(ecx, 12, 4);
        l2_size_kb = bits(ecx, 16, 16);
    }
}

} // namespace zel::environment
