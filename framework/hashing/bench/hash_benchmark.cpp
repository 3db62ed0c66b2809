// hash_benchmark.cpp: throughput of every hashing variant this processor runs.
//
//   hash_benchmark [MIB]
//
// hashes one pseudo-random buffer (MIB mebibytes, default 64) in updates of 16 KiB with each
// runnable row of the digest table and prints "<family>-<variant>: N MB/s" (10^6 bytes per
// second, QueryPerformanceCounter time) followed by the digest, which must be the same for all
// rows of a family.
#include "framework/hashing/crypto_context.h"
#include "framework/hashing/tests/digest_algorithms.h"
#include "framework/hashing/tests/hash_test_support.h"

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include <windows.h>

namespace {

constexpr size_t update_size = 16 * 1024;

double seconds_since(const LARGE_INTEGER& start) {
    LARGE_INTEGER now{};
    LARGE_INTEGER frequency{};
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(now.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    using namespace zel::crypto;
    const unsigned long mebibytes = argc > 1 ? std::wcstoul(argv[1], nullptr, 10) : 64;
    if (mebibytes == 0 || mebibytes > 1024) {
        std::fprintf(stderr, "usage: hash_benchmark [MIB 1..1024]\n");
        return 2;
    }
    ensure_context();
    const std::vector<uint8_t> buffer = test_support::random_bytes(size_t{mebibytes} << 20, 1);
    std::printf("%lu MiB in %zu-byte updates, feature word 0x%016llx\n", mebibytes, update_size,
                static_cast<unsigned long long>(context().features));
    for (const tools::digest_algorithm& row : tools::runnable_digest_algorithms(context().features)) {
        LARGE_INTEGER start{};
        QueryPerformanceCounter(&start);
        const std::vector<uint8_t> digest = row.digest(buffer, update_size);
        const double seconds = seconds_since(start);
        const double megabytes_per_second = seconds > 0 ? static_cast<double>(buffer.size()) / seconds / 1e6 : 0;
        std::printf("%s: %.0f MB/s  %s\n", row.label().c_str(), megabytes_per_second,
                    test_support::to_hex(digest).c_str());
        std::fflush(stdout);
    }
    return 0;
}
