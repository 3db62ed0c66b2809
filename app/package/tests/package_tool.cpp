// package_tool.cpp: fills one package from many threads at once through the package archive
// operations, for the checks with outside tools (python's zipfile, 7-Zip).
//
//   package_tool ARCHIVE LIST THREADS [zip64] [password=TEXT]
//
// LIST is a UTF-8 text file with one "name<TAB>source path" per line. THREADS threads take the
// files in turn, every second one packed from a private copy; the last quarter of the list goes
// as one batch from a thread of its own meanwhile. Copies and temporaries go to a folder
// "staging" beside the archive, which must be empty again at the end. Every addition whose
// result is not 0 is printed as "add <code> <name>", then "added <count>", "close <code>" and
// "staging <files left>" (codes in hexadecimal). Exit code 0 when everything succeeded, 1
// otherwise, 2 on bad usage.
#include "app/package/package_archive.h"
#include "app/zip/package_progress.h"
#include "app/zip/tests/zip_tool_input.h"
#include "app/zip/zip_result.h"
#include "framework/core/exceptions/format.h"
#include "framework/core/files/path_text.h"
#include "framework/core/text/string_conversion.h"
#include "support/collection/package/package_files.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

std::mutex print_lock;

void print(const std::string& line) {
    const std::lock_guard guard(print_lock);
    std::fputs((line + "\n").c_str(), stdout);
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    using namespace zel;
    if (argc < 4 || _wtoi(argv[3]) < 1) {
        std::fputs("usage: package_tool ARCHIVE LIST THREADS [zip64] [password=TEXT]\n", stderr);
        return 2;
    }
    const std::optional<zip::test_support::archive_options> options =
        zip::test_support::parse_archive_options(argc - 4, argv + 4);
    if (!options) {
        std::fputs("package_tool: unknown option\n", stderr);
        return 2;
    }
    const std::filesystem::path staging = std::filesystem::path(argv[1]).parent_path() / "staging";
    std::filesystem::create_directories(staging);
    zip::ZipHandle* zip = zip::create_zip(argv[1], options->password_or_null(), options->zip64);
    if (zip == nullptr) {
        print(format("create %x", zip::zip_last_result.load()));
        return 1;
    }
    app::open_package(zip, staging.wstring());

    const auto files = zip::test_support::read_file_list(argv[2]);
    const size_t batch_start = files.size() - files.size() / 4;
    std::atomic<bool> all_good{true};
    const auto report = [&](uint32_t code, const std::wstring& name) {
        if (code != 0) {
            all_good = false;
            print(format("add %x %s", code, to_narrow(name).c_str()));
        }
    };
    std::atomic<size_t> next{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < _wtoi(argv[3]); ++t) {
        threads.emplace_back([&] {
            for (size_t i = next++; i < batch_start; i = next++) {
                report(app::add_file_to_package(files[i].first.c_str(), files[i].second.c_str(), nullptr, i % 2 == 0,
                                                files::get_parent_directory(files[i].second).c_str()),
                       files[i].first);
            }
        });
    }
    threads.emplace_back([&] {
        std::vector<support_fwk::package_file_request> batch;
        for (size_t i = batch_start; i < files.size(); ++i) {
            batch.emplace_back(files[i].first, files[i].second, L"", true, files::get_parent_directory(files[i].second));
        }
        const std::vector<uint32_t> results = support_fwk::add_files_to_package(batch);
        for (size_t i = 0; i < results.size(); ++i) {
            report(results[i], batch[i].name);
        }
    });
    for (std::thread& thread : threads) {
        thread.join();
    }
    print(format("added %u", zip::package_progress().added_files.load()));
    const uint32_t closed = app::close_package();
    print(format("close %x", closed));
    const auto left = std::distance(std::filesystem::directory_iterator(staging), std::filesystem::directory_iterator());
    print(format("staging %d", static_cast<int>(left)));
    return all_good && closed == 0 && left == 0 ? 0 : 1;
}
