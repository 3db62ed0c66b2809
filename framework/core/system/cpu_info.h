// cpu_info.h: what the processor reports about itself through CPUID.
//
// Vendor and brand texts, the signature fields of leaf 1 and the L2 cache description of leaf
// 0x80000006. Fields of leaves the processor does not offer stay zero. The default constructor
// asks the processor the calling thread runs on; the other one decodes any CPUID source.
//
//   zel::environment::cpu_info cpu;
//   std::string vendor = cpu.vendor;       // "GenuineIntel"
//   uint32_t family = cpu.family;
#pragma once
#include "framework/hashing/processor/cpuid_reader.h"

#include <cstdint>
#include <functional>

namespace zel::environment {

using crypto::cpuid_registers;

// Answers one CPUID leaf (sub-leaf 0).
using cpuid_function = std::function<cpuid_registers(uint32_t leaf)>;

class cpu_info {
public:
    cpu_info();
    explicit cpu_info(const cpuid_function& cpuid);

    char vendor[32] = {};  // leaf 0: EBX, EDX, ECX
    uint32_t highest_standard_leaf = 0;
    uint32_t stepping = 0;         // leaf 1 EAX bits 0-3
    uint32_t model = 0;            // bits 4-7
    uint32_t extended_model = 0;   // bits 16-19
    uint32_t family = 0;           // bits 8-11
    uint32_t extended_family = 0;  // bits 20-27
    uint32_t processor_type = 0;   // bits 12-13
    uint32_t brand_index = 0;        // leaf 1 EBX bits 0-7
    uint32_t clflush_line_size = 0;  // bytes: EBX bits 8-15 times 8
    uint32_t initial_apic_id = 0;    // EBX bits 24-31
    uint32_t highest_extended_leaf = 0;
    char brand_string[64] = {};  // leaves 0x80000002-0x80000004: EAX, EBX, ECX, EDX each
    uint32_t cache_line_size = 0;    // leaf 0x80000006 ECX bits 0-7
    uint32_t l2_associativity = 0;   // bits 12-15
    uint32_t l2_size_kb = 0;         // bits 16-31
};

} // namespace zel::environment
