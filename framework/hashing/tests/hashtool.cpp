// hashtool.cpp: test tool that prints the digests of files with every variant this processor runs.
//
//   hashtool digest FILE...
//
// prints, for each file and each runnable row of the digest table, one line
// "<family>-<variant> <hex digest> <file>" (file name in UTF-8), e.g. "sha256-avx ...",
// "md5-portable ...", or "crc32-slice8 cbf43926 ..." for a file holding "123456789". Exit
// code 0, 1 when a file could not be read, 2 for a usage error. The python checkers compare
// the lines with outside peers.
#include "framework/hashing/crypto_context.h"
#include "framework/hashing/tests/digest_algorithms.h"
#include "framework/hashing/tests/hash_test_support.h"

#include <cstdio>
#include <cwchar>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <windows.h>

namespace {

using namespace zel::crypto;

struct handle_closer {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using unique_handle = std::unique_ptr<void, handle_closer>;

// Piece size of the updates; a multiple of no block size, so partial blocks are exercised.
constexpr size_t update_piece = 65537;

std::optional<std::vector<uint8_t>> read_whole_file(const wchar_t* path) {
    const unique_handle file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size) || size.QuadPart > 0x7FFFFFFF) {
        return std::nullopt;
    }
    std::vector<uint8_t> content(static_cast<size_t>(size.QuadPart));
    size_t done = 0;
    while (done < content.size()) {
        DWORD read = 0;
        if (!ReadFile(file.get(), content.data() + done, static_cast<DWORD>(content.size() - done), &read, nullptr) ||
            read == 0) {
            return std::nullopt;
        }
        done += read;
    }
    return content;
}

std::string to_utf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) {
        return {};
    }
    std::string result(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), size, nullptr, nullptr);
    result.pop_back();
    return result;
}

int print_digests(int count, wchar_t** paths) {
    ensure_context();
    const std::vector<tools::digest_algorithm> rows = tools::runnable_digest_algorithms(context().features);
    int status = 0;
    for (int i = 0; i < count; ++i) {
        const std::string name = to_utf8(paths[i]);
        const std::optional<std::vector<uint8_t>> content = read_whole_file(paths[i]);
        if (!content) {
            std::fprintf(stderr, "hashtool: cannot read %s (error %lu)\n", name.c_str(), GetLastError());
            status = 1;
            continue;
        }
        for (const tools::digest_algorithm& row : rows) {
            const std::string line =
                row.label() + ' ' + test_support::to_hex(row.digest(*content, update_piece)) + ' ' + name + '\n';
            std::fwrite(line.data(), 1, line.size(), stdout);
        }
    }
    std::fflush(stdout);
    return status;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3 || std::wcscmp(argv[1], L"digest") != 0) {
        std::fprintf(stderr, "usage: hashtool digest FILE...\n");
        return 2;
    }
    return print_digests(argc - 2, argv + 2);
}
