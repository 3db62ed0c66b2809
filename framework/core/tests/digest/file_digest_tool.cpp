// file_digest_tool: for each file argument prints "<sha256 hex> <of_file ms> <in-memory ms>
// <path>": the digest through zel::root::digest::of_file with its time, and the time the same
// engine takes over the file's bytes already in memory (the cost of the mapped windows shows as
// the difference). Exit code 1 when a file fails. Driven by check_file_digests.py, which
// compares the digests with hashlib.
#include "framework/core/exceptions/exceptions.h"
#include "framework/core/digest/file_digest.h"
#include "framework/core/handles/scoped_handles.h"
#include "framework/core/digest/sha256_hash.h"
#include "framework/hashing/sha256/sha256_engine.h"

#include <cstdio>
#include <exception>
#include <vector>

#include <windows.h>

namespace {

class stopwatch {
public:
    stopwatch() {
        QueryPerformanceFrequency(&frequency_);
        QueryPerformanceCounter(&start_);
    }
    double milliseconds() const {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        return 1000.0 * double(now.QuadPart - start_.QuadPart) / double(frequency_.QuadPart);
    }

private:
    LARGE_INTEGER frequency_;
    LARGE_INTEGER start_;
};

zel::win::ScopedFileHandle open_file(const wchar_t* path) {
    zel::win::ScopedFileHandle file(
        CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file) {
        throw zel::exceptions::error(static_cast<int32_t>(GetLastError()), "cannot open");
    }
    return file;
}

// The time the engine takes over the whole file read into memory first; 0 for files that do not
// fit one read.
double in_memory_milliseconds(HANDLE file) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size) || size.QuadPart > 0x10000000) {
        return 0;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(size.QuadPart));
    DWORD done = 0;
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    if (!ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr) || done != bytes.size()) {
        throw zel::exceptions::error(static_cast<int32_t>(GetLastError()), "cannot read");
    }
    uint8_t out[32];
    const stopwatch watch;
    zel::crypto::sha256_hash(bytes.data(), done, out);
    return watch.milliseconds();
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        try {
            const zel::win::ScopedFileHandle file = open_file(argv[i]);
            zel::root::sha256 hash;
            zel::root::digest result(hash);
            const stopwatch watch;
            zel::root::digest::of_file(hash, file.get(), result.data());
            const double of_file_ms = watch.milliseconds();
            const double memory_ms = in_memory_milliseconds(file.get());
            for (const uint8_t byte : result.bytes()) {
                std::printf("%02x", byte);
            }
            std::printf(" %.1f %.1f %ls\n", of_file_ms, memory_ms, argv[i]);
        } catch (const std::exception& e) {
            std::printf("error %s %ls\n", e.what(), argv[i]);
            status = 1;
        }
    }
    std::fflush(stdout);
    return status;
}
