// crypto_context.h: the process crypto context of the hashing library.
//
// One record in static memory that the hashing code consults instead of asking the processor or
// the system each time: the self-tested processor feature word, the library's memory callbacks
// and its guarded-call callback. init_context fills it once at start-up; after that it does
// not change, so it is read without locks.
//
//   zel::crypto::ensure_context();
//   if (zel::crypto::context().features & zel::crypto::feature::sha) { ... }
#pragma once
#include <cstddef>
#include <cstdint>

namespace zel::crypto {

// Bits of the feature word. A bit stays set only when its prerequisites are present and the
// self-test of its instructions passed (cpu_features.h); vendor bits say which variant is fast.
namespace feature {
inline constexpr uint64_t bit(unsigned n) { return uint64_t{1} << n; }
inline constexpr uint64_t fpu = bit(0);
inline constexpr uint64_t mmx = bit(1);
inline constexpr uint64_t sse = bit(2);
inline constexpr uint64_t sse2 = bit(3);
inline constexpr uint64_t sse3 = bit(4);
inline constexpr uint64_t ssse3 = bit(5);
inline constexpr uint64_t sse41 = bit(6);
inline constexpr uint64_t sse42 = bit(7);
inline constexpr uint64_t aesni = bit(8);
inline constexpr uint64_t pclmulqdq = bit(9);
inline constexpr uint64_t avx = bit(10);
inline constexpr uint64_t xop = bit(11);
inline constexpr uint64_t avx2 = bit(12);
inline constexpr uint64_t bmi1 = bit(13);
inline constexpr uint64_t bmi2 = bit(14);
inline constexpr uint64_t popcnt = bit(15);
inline constexpr uint64_t adx = bit(16);
inline constexpr uint64_t rdrand = bit(17);
inline constexpr uint64_t sha = bit(18);
inline constexpr uint64_t avx512f = bit(20);
inline constexpr uint64_t avx512bw = bit(21);
inline constexpr uint64_t avx512dq = bit(22);
inline constexpr uint64_t avx512vl = bit(23);
inline constexpr uint64_t avx512vbmi = bit(24);
inline constexpr uint64_t avx512cd = bit(25);
inline constexpr uint64_t avx512_all = bit(20) | bit(21) | bit(22) | bit(23) | bit(24) | bit(25);
inline constexpr uint64_t padlock_hash = bit(28);
inline constexpr uint64_t padlock_rng = bit(29);
inline constexpr uint64_t padlock_aes = bit(31);
inline constexpr uint64_t older_processor = bit(32);
inline constexpr uint64_t intel_low_power = bit(33);
inline constexpr uint64_t intel = bit(34);
inline constexpr uint64_t rdseed = bit(35);
inline constexpr uint64_t erms = bit(40);
inline constexpr uint64_t prefers_shrd_rotations = bit(41);
inline constexpr uint64_t fast_clmul = bit(42);
inline constexpr uint64_t fast_crc32c = bit(43);
inline constexpr uint64_t fast_ssse3_shuffles = bit(44);
inline constexpr uint64_t padlock_hash_blocks = bit(60);
inline constexpr uint64_t padlock_aes_extended = bit(61);
inline constexpr uint64_t padlock_aes_signature = bit(62);
inline constexpr uint64_t padlock_sha512 = bit(63);
inline constexpr uint64_t padlock_all = bit(28) | bit(29) | bit(31) | bit(60) | bit(61) | bit(62) | bit(63);
} // namespace feature

// The code run_guarded returns when the guarded function raised a structured exception.
inline constexpr int32_t guarded_call_faulted = 42003;
// The code run_guarded returns for a null call or a call without a function.
inline constexpr int32_t guarded_call_invalid = 160;

// What run_guarded runs: one C-style function with one pointer argument.
struct guarded_call {
    int32_t (*function)(void* argument);
    void* argument;
};

struct crypto_context {
    uint64_t features;
    int32_t (*run_guarded)(const guarded_call* call);
    void (*free)(void* memory);
    uint32_t (*page_release)(void* address, size_t size, uint32_t free_type);
    uint32_t (*page_alloc)(void** address, size_t size, uint32_t allocation_type, uint32_t protection);
    void* (*alloc)(size_t size);
    uint32_t page_size;
};

// The process crypto context: zero until init_context has run.
crypto_context& context();

// Fills the context (feature probe, callbacks, page size); does nothing when enable is false.
// A probe that yields a zero word leaves the previous word in place.
void init_context(bool enable);

// Runs init_context(true) once per process; later calls return at once. The static
// initialisation and the hash objects use it, so hashing never sees an empty context.
void ensure_context();

// Runs call->function(call->argument) under a structured-exception guard: 160 for a null call
// or function, 42003 when it raised any structured exception, else the function's result.
int32_t run_guarded(const guarded_call* call);

// VirtualAlloc with the address *address holds (null: the system chooses). 87 for a null
// address pointer or a zero size; else 0 with *address set, or the last error.
uint32_t page_alloc(void** address, size_t size, uint32_t allocation_type, uint32_t protection);

// VirtualFree; with MEM_RELEASE the size passed on is 0. 87 for a null address.
uint32_t page_release(void* address, size_t size, uint32_t free_type);

// The system page size from GetSystemInfo (0 when unknown).
uint32_t read_system_info();

} // namespace zel::crypto
