/*
 * Builds the random generator's seed by calling through a record of function pointers and hashing
 * the answers with plain_sha256. The hash input has no separators or markers, so a failed call
 * shortens the input instead of adding zeros. The feeding order is part of the result: moving a
 * feed changes the seed for the same source values.
 */
#include "framework/hashing/random/random_sources.h"

#include "framework/hashing/sha256/plain_sha256.h"

#include <x86intrin.h>

namespace zel::crypto {
namespace {

uint64_t read_timestamp_counter() {
    return __rdtsc();
}

} // namespace

seed_sources system_seed_sources() {
    // The entries are positional and must follow the member order of seed_sources; process_id and
    // thread_id share a signature, so swapping them would still compile.
    return {
        &GetSystemTimeAsFileTime,
        &GetCurrentProcessId,
        &GetCurrentThreadId,
        &GlobalMemoryStatusEx,
        &GetDiskFreeSpaceExW,
        &GetSystemTimes,
        &QueryPerformanceCounter,
        &read_timestamp_counter,
        &CryptAcquireContextW,
        &CryptGenRandom,
        &CryptReleaseContext,
    };
}

uint8_t* collect_seed(uint8_t* out, const seed_sources& sources) {
    plain_sha256 hash;
    plain_sha256::init(&hash);
    // Every value goes in as its in-memory (little-endian) bytes.
    const auto feed = [&hash](const auto& value) { plain_sha256::update(&hash, &value, sizeof value); };

    FILETIME now{};
    sources.system_time(&now);
    feed(now);
    feed(sources.process_id());
    feed(sources.thread_id());

    MEMORYSTATUSEX memory{};
    // GlobalMemoryStatusEx fails unless the caller has set this size first.
    memory.dwLength = sizeof memory;
    if (sources.memory_status(&memory)) {
        feed(memory.ullAvailPhys);
        feed(memory.ullAvailPageFile);
    }
    ULARGE_INTEGER free_to_caller{};
    // A null directory means the disk of the current directory.
    if (sources.disk_free_space(nullptr, &free_to_caller, nullptr, nullptr)) {
        feed(free_to_caller.QuadPart);
    }
    FILETIME times[3]{}; // idle, kernel, user
    if (sources.system_times(&times[0], &times[1], &times[2])) {
        for (const FILETIME& t : times) {
            // The high half goes in first, unlike the system time above, which is fed as a whole
            // FILETIME, low half first.
            feed(t.dwHighDateTime);
            feed(t.dwLowDateTime);
        }
    }
    LARGE_INTEGER counter{};
    if (sources.performance_counter(&counter)) {
        feed(counter.QuadPart);
    }
    feed(sources.timestamp_counter());

    HCRYPTPROV provider = 0;
    // CRYPT_VERIFYCONTEXT needs no stored key container, and CRYPT_SILENT keeps the provider from
    // showing any window.
    if (sources.acquire_context(&provider, nullptr, L"Microsoft Base Cryptographic Provider v1.0", PROV_RSA_FULL,
                                CRYPT_VERIFYCONTEXT | CRYPT_SILENT)) {
        BYTE random[8];
        if (sources.generate_random(provider, sizeof random, random)) {
            feed(random);
        }
        // Runs even when generate_random failed, so an acquired provider is released on both
        // paths.
        sources.release_context(provider, 0);
    }

    plain_sha256::final(out, &hash);
    return out;
}

} // namespace zel::crypto
