// staging_benchmark.cpp: how much of the package's temporary folder one batch of collected logs
// takes at its peak (private copies and compressed spills in flight), for a large log first in
// the batch and for logs of one size.
//
//   staging_benchmark [FIRST_MB EACH_MB COUNT]      (default 400 10 60)
//
// Writes COUNT logs of EACH_MB and one of FIRST_MB (log-like text, written quickly) into a
// temporary folder, then packs two batches through the package's batch adder with private copies,
// each into a new zip: the large log followed by the COUNT others, and the COUNT others alone. A
// watching thread looks at the temporary folder every few milliseconds; for each batch it prints
// "<name>: <MB> MB collected in <s> s; staging peak <MB> MB in <n> files and folders". Exit code 1
// when a file or the package fails, 2 on bad usage.
#include "app/package/package_archive.h"
#include "framework/core/system/processor_count.h"
#include "framework/core/tests/log_test_support.h"
#include "support/collection/log/support_log.h"
#include "support/collection/package/package_files.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

namespace {

constexpr uint64_t megabyte = 1 << 20;

// Writes a log of the given size from one block of numbered lines, repeated.
bool write_log(const std::wstring& path, uint64_t size, unsigned seed) {
    std::string block;
    for (unsigned line = 0; block.size() < megabyte; ++line) {
        block += "2026-12-15 10:" + std::to_string(line / 60 % 60) + ":" + std::to_string(line % 60) + " [" +
                 std::to_string(seed) + "] worker " + std::to_string(line * 7919 % 97) + " handled request " +
                 std::to_string(line * 104729 % 100003) + " in " + std::to_string(line % 13) + " ms\r\n";
    }
    block.resize(megabyte);
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    bool written = true;
    for (uint64_t left = size; written && left != 0;) {
        const DWORD count = static_cast<DWORD>(std::min<uint64_t>(left, block.size()));
        DWORD done = 0;
        written = WriteFile(file, block.data(), count, &done, nullptr) && done == count;
        left -= count;
    }
    CloseHandle(file);
    return written;
}

// The bytes and the number of files and folders below the folder, as far as they can be read
// while others come and go.
struct folder_use {
    uint64_t bytes = 0;
    size_t entries = 0;
};

folder_use use_of(const std::wstring& folder) {
    folder_use use;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(std::filesystem::path(folder), error), end;
         !error && it != end; it.increment(error)) {
        ++use.entries;
        std::error_code size_error;
        const uintmax_t size = it->is_regular_file(size_error) ? it->file_size(size_error) : 0;
        if (!size_error) {
            use.bytes += size;
        }
    }
    return use;
}

// Packs the batch into a new zip with private copies while watching the temporary folder; false
// when a file or the package failed.
bool measure(const char* name, const std::vector<zel::support_fwk::package_file_request>& batch,
             const std::wstring& zip_path, const std::wstring& staging, uint64_t collected) {
    std::filesystem::create_directories(std::filesystem::path(staging));
    zel::app::open_package(zel::zip::create_zip(zip_path.c_str(), nullptr, false), staging);
    std::atomic<bool> done{false};
    folder_use peak;
    std::thread watcher([&] {
        while (!done.load()) {
            const folder_use now = use_of(staging);
            peak.bytes = std::max(peak.bytes, now.bytes);
            peak.entries = std::max(peak.entries, now.entries);
            Sleep(5);
        }
    });
    const auto start = std::chrono::steady_clock::now();
    const std::vector<uint32_t> results = zel::support_fwk::add_files_to_package(batch);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    done.store(true);
    watcher.join();
    const bool closed = zel::app::close_package() == 0;
    DeleteFileW(zip_path.c_str());
    const bool all_packed = std::all_of(results.begin(), results.end(), [](uint32_t result) { return result == 0; });
    std::printf("%s: %.0f MB collected in %.1f s; staging peak %.0f MB in %zu files and folders\n", name,
                static_cast<double>(collected) / megabyte, seconds, static_cast<double>(peak.bytes) / megabyte,
                peak.entries);
    std::fflush(stdout);
    return closed && all_packed;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    unsigned long figures[3] = {400, 10, 60};
    if (argc != 1 && argc != 4) {
        std::fprintf(stderr, "usage: staging_benchmark [FIRST_MB EACH_MB COUNT]\n");
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        figures[i - 1] = std::wcstoul(argv[i], nullptr, 10);
        if (figures[i - 1] == 0 || figures[i - 1] > 4000) {
            std::fprintf(stderr, "usage: staging_benchmark [FIRST_MB EACH_MB COUNT], each 1..4000\n");
            return 2;
        }
    }
    const uint64_t first_size = figures[0] * megabyte;
    const uint64_t each_size = figures[1] * megabyte;
    const unsigned count = static_cast<unsigned>(figures[2]);
    const zel::test_support::temp_folder folder;
    zel::support_fwk::set_support_log_folder(folder.path());
    std::vector<zel::support_fwk::package_file_request> equal;
    for (unsigned i = 0; i < count; ++i) {
        const std::wstring log = L"log" + std::to_wstring(i) + L".log";
        if (!write_log(folder.file(log), each_size, i + 1)) {
            std::fprintf(stderr, "cannot write %ls\n", log.c_str());
            return 1;
        }
        equal.emplace_back(log, folder.file(log), L"logs\\", true, folder.path());
    }
    if (!write_log(folder.file(L"large.log"), first_size, 0)) {
        std::fprintf(stderr, "cannot write large.log\n");
        return 1;
    }
    std::vector<zel::support_fwk::package_file_request> large_first{
        {L"large.log", folder.file(L"large.log"), L"logs\\", true, folder.path()}};
    large_first.insert(large_first.end(), equal.begin(), equal.end());
    std::printf("%u threads\n", zel::environment::usable_processor_count());
    const bool measured = measure("large log first", large_first, folder.file(L"first.zip"), folder.file(L"staging-first"),
                                  first_size + count * each_size) &&
                          measure("equal logs", equal, folder.file(L"equal.zip"), folder.file(L"staging-equal"),
                                  count * each_size);
    for (const auto& request : large_first) {
        DeleteFileW(request.source_path.c_str());
    }
    RemoveDirectoryW(folder.file(L"staging-first").c_str());
    RemoveDirectoryW(folder.file(L"staging-equal").c_str());
    zel::support_fwk::set_support_log_folder(L"");
    return measured ? 0 : 1;
}
