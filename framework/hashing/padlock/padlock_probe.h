// padlock_probe.h: detection and self-test of the VIA PadLock units.
//
// The Centaur CPUID leaves say which units exist; each unit then keeps its bits only when a
// short known-answer test through padlock_instruction_table() runs without a fault and
// computes the expected result. The probe is split so that tests can feed the CPUID values
// of a VIA processor and a software model of the units.
//
//   uint64_t bits = zel::crypto::probe_padlock(signature);   // feature::padlock_all subset
//   uint64_t via = zel::crypto::probe_padlock_with({0xC0000001, edx}, 0x6F2);
#pragma once
#include <cstdint>

namespace zel::crypto {

// The PadLock bits of the feature word (feature::padlock_all) for a processor with the given
// signature (CPUID leaf 1 EAX): units present and passing their known-answer tests. Runs under
// a structured-exception guard; a fault yields 0.
uint64_t probe_padlock(uint32_t signature);

// The Centaur leaves: EAX of CPUID 0xC0000000 and EDX of CPUID 0xC0000001.
struct padlock_cpuid {
    uint32_t max_leaf;
    uint32_t features;
};

// Reads the Centaur leaves under a guard; zeros when CPUID faults.
padlock_cpuid read_padlock_cpuid();

// The bits the leaves and the signature report, before any test.
uint64_t padlock_reported_bits(const padlock_cpuid& leaves, uint32_t signature);

// probe_padlock with given leaves: the reported bits, then the tests of those units, all
// under one guard (a fault yields 0).
uint64_t probe_padlock_with(const padlock_cpuid& leaves, uint32_t signature);

// Words 0, 3 and 7 of the digest area after the SHA-1 then SHA-256 hash test, block forms or
// whole-message forms; the hash test passes when they equal padlock_hash_test_expected(...).
// Runs the unit unguarded.
void padlock_hash_test_words(bool block_mode, uint32_t words[3]);
const uint32_t* padlock_hash_test_expected(bool block_mode);

} // namespace zel::crypto
