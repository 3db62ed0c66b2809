// names_benchmark.cpp: how the time to name a package's files grows with the number of files
// whose names meet only after the zip's cut (each later one gets the next numbered form of the
// one cut name).
//
//   names_benchmark [COUNT...]      (default 800 3000)
//
// For each COUNT, adds COUNT files "logs\<300 x>-<i>.log" from one small source, first to a
// package without a zip (the names are only registered) and then to a package with a zip, both
// in a temporary folder with "support.log" there as in a package, and prints
// "<COUNT> names: <s> s without a zip, <s> s with one" (steady clock time). Exit
// code 1 when an addition or a closing fails, 2 on bad usage.
#include "app/package/package_archive.h"
#include "framework/core/tests/log_test_support.h"
#include "support/collection/log/support_log.h"

#include <chrono>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// Adds the files to the open package and closes it: the seconds taken, or a negative figure when
// an addition or the closing failed.
double fill_package(const std::wstring& source, unsigned count) {
    const std::wstring stem = std::wstring(300, L'x') + L"-";
    const auto start = std::chrono::steady_clock::now();
    bool failed = false;
    for (unsigned i = 0; i < count; ++i) {
        const std::wstring name = stem + std::to_wstring(i) + L".log";
        failed |= zel::app::add_file_to_package(name.c_str(), source.c_str(), L"logs\\", false, nullptr) != 0;
    }
    failed |= zel::app::close_package() != 0;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return failed ? -1 : seconds;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    std::vector<unsigned> counts;
    for (int i = 1; i < argc; ++i) {
        const unsigned long count = std::wcstoul(argv[i], nullptr, 10);
        if (count == 0 || count > 100000) {
            std::fprintf(stderr, "usage: names_benchmark [COUNT 1..100000]...\n");
            return 2;
        }
        counts.push_back(static_cast<unsigned>(count));
    }
    if (counts.empty()) {
        counts = {800, 3000};
    }
    const zel::test_support::temp_folder folder;
    const std::wstring source = folder.file(L"source.log");
    if (!zel::test_support::write_file(source, "a line of a log\r\n")) {
        std::fprintf(stderr, "cannot write %ls\n", source.c_str());
        return 1;
    }
    zel::support_fwk::set_support_log_folder(folder.path());
    for (const unsigned count : counts) {
        zel::app::open_package(nullptr, folder.path());
        const double without_zip = fill_package(source, count);
        const std::wstring zip_path = folder.file(L"package-" + std::to_wstring(count) + L".zip");
        zel::app::open_package(zel::zip::create_zip(zip_path.c_str(), nullptr, false), folder.path());
        const double with_zip = fill_package(source, count);
        if (without_zip < 0 || with_zip < 0) {
            std::fprintf(stderr, "%u names: an addition or the closing failed\n", count);
            return 1;
        }
        std::printf("%u names: %.2f s without a zip, %.2f s with one\n", count, without_zip, with_zip);
        std::fflush(stdout);
    }
    zel::support_fwk::set_support_log_folder(L"");
    return 0;
}
