// random_sources.h: the system sources of the random generator's seed, as a replaceable record.
//
// collect_seed hashes what these calls return, in a fixed order; tests pass a record of fakes
// to make a source fail or to count how often the sources are asked.
//
//   uint8_t seed[32];
//   zel::crypto::collect_seed(seed, zel::crypto::system_seed_sources());
#pragma once
#include <cstdint>

#include <windows.h>
#include <wincrypt.h>

namespace zel::crypto {

struct seed_sources {
    void(WINAPI* system_time)(FILETIME* now);
    DWORD(WINAPI* process_id)();
    DWORD(WINAPI* thread_id)();
    BOOL(WINAPI* memory_status)(MEMORYSTATUSEX* status);
    BOOL(WINAPI* disk_free_space)(const wchar_t* directory, ULARGE_INTEGER* free_to_caller,
                                  ULARGE_INTEGER* total, ULARGE_INTEGER* free_total);
    BOOL(WINAPI* system_times)(FILETIME* idle, FILETIME* kernel, FILETIME* user);
    BOOL(WINAPI* performance_counter)(LARGE_INTEGER* counter);
    uint64_t (*timestamp_counter)();
    BOOL(WINAPI* acquire_context)(HCRYPTPROV* provider, const wchar_t* container, const wchar_t* provider_name,
                                  DWORD provider_type, DWORD flags);
    BOOL(WINAPI* generate_random)(HCRYPTPROV provider, DWORD length, BYTE* buffer);
    BOOL(WINAPI* release_context)(HCRYPTPROV provider, DWORD flags);
};

// The real system calls (RDTSC for the time-stamp counter).
seed_sources system_seed_sources();

// SHA-256 over the sources' values in their fixed order, written to out (32 bytes); returns
// out. A source whose call fails contributes nothing.
uint8_t* collect_seed(uint8_t* out, const seed_sources& sources);

} // namespace zel::crypto
