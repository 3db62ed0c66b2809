// export_reader_benchmark.cpp: how the time to judge a registry export grows with the length of
// its longest line (a REG_SZ value of that many characters on one line).
//
//   export_reader_benchmark [MEGACHARACTERS...]      (default 1 10)
//
// For each size, writes an export of one key whose one value is a string of that many million
// characters into a temporary file, judges it as a packed export is judged (the key does not
// exist in the registry, so only the export's shape is read), and prints
// "<N> M characters on one line: <s> s, <MB/s> MB/s" (steady clock time). Exit code 1 when an
// export is not judged whole, 2 on bad usage.
#include "support/collection/registry_export_contents.h"

#include "framework/core/files/temp_files.h"
#include "framework/core/handles/handle.h"

#include <chrono>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include <windows.h>

namespace {

const zel::support_fwk::exported_key no_such_key{HKEY_CURRENT_USER, L"Software\\CaseloomExportReaderBenchmark", 0};

bool write_export(const std::wstring& path, size_t characters) {
    const std::wstring text = L"\xFEFFWindows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\"
                              L"CaseloomExportReaderBenchmark]\r\n\"Long\"=\"" +
                              std::wstring(characters, L'a') + L"\"\r\n\r\n";
    const zel::win::unique_handle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    const DWORD bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    DWORD written = 0;
    return file && WriteFile(file.get(), text.data(), bytes, &written, nullptr) && written == bytes;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    std::vector<unsigned long> sizes;
    for (int i = 1; i < argc; ++i) {
        const unsigned long size = std::wcstoul(argv[i], nullptr, 10);
        if (size == 0 || size > 200) {
            std::fprintf(stderr, "usage: export_reader_benchmark [MEGACHARACTERS 1..200]...\n");
            return 2;
        }
        sizes.push_back(size);
    }
    if (sizes.empty()) {
        sizes = {1, 10};
    }
    const std::wstring path = zel::files::make_unique_temp_name(zel::files::get_temp_directory());
    int failed = 0;
    for (const unsigned long size : sizes) {
        if (!write_export(path, size * 1'000'000)) {
            std::fprintf(stderr, "cannot write the export\n");
            failed = 1;
            break;
        }
        const auto start = std::chrono::steady_clock::now();
        const zel::support_fwk::export_judgement judged =
            zel::support_fwk::judge_registry_export(path, no_such_key, zel::support_fwk::tree_snapshot{});
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (judged.contents != zel::support_fwk::export_contents::whole) {
            std::fprintf(stderr, "%lu M characters: not judged whole\n", size);
            failed = 1;
        }
        std::printf("%lu M characters on one line: %.3f s, %.1f MB/s\n", size, seconds,
                    size * 2.0 / (seconds > 0 ? seconds : 1e-9));
        std::fflush(stdout);
    }
    DeleteFileW(path.c_str());
    return failed;
}
