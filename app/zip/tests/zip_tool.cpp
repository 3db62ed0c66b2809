// zip_tool.cpp: writes one archive with the zip writer, for the checks with outside tools.
//
//   zip_tool ARCHIVE LIST [zip64] [password=TEXT]
//
// LIST is a UTF-8 text file with one "name<TAB>source path" per line. Every addition whose
// result is not 0 is printed as "add <code> <name>", then "added <count>" and "close <code>"
// (codes in hexadecimal). Exit code 0 when every call succeeded, 1 otherwise, 2 on bad usage.
#include "app/zip/tests/zip_tool_input.h"
#include "app/zip/zip_result.h"
#include "app/zip/zip_writer.h"
#include "framework/core/exceptions/format.h"
#include "framework/core/text/string_conversion.h"

#include <cstdio>
#include <optional>
#include <string>

namespace {

void print(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    using namespace zel::zip;
    if (argc < 3) {
        std::fputs("usage: zip_tool ARCHIVE LIST [zip64] [password=TEXT]\n", stderr);
        return 2;
    }
    const std::optional<test_support::archive_options> options = test_support::parse_archive_options(argc - 3, argv + 3);
    if (!options) {
        std::fputs("zip_tool: unknown option\n", stderr);
        return 2;
    }
    ZipHandle* zip = create_zip(argv[1], options->password_or_null(), options->zip64);
    if (zip == nullptr) {
        print(zel::format("create %x", zip_last_result.load()));
        return 1;
    }
    bool all_good = true;
    for (const auto& [name, source] : test_support::read_file_list(argv[2])) {
        const uint32_t code = zip_add(zip, name.c_str(), source.c_str());
        if (code != result::success) {
            all_good = false;
            print(zel::format("add %x %s", code, zel::to_narrow(name).c_str()));
        }
    }
    print(zel::format("added %u", package_progress().added_files.load()));
    const uint32_t closed = close_zip(zip);
    print(zel::format("close %x", closed));
    std::fflush(stdout);
    return all_good && closed == result::success ? 0 : 1;
}
