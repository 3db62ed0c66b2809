// zip_tool.cpp: writes one archive with the zip writer, for the checks with outside tools.
//
//   zip_tool ARCHIVE LIST [zip64] [password=TEXT]
//
// LIST is a UTF-8 text file with one "name<TAB>source path" per line. Every addition whose
// result is not 0 is printed as "add <code> <name>", then "added <count>" and "close <code>"
// (codes in hexadecimal). Exit code 0 when every call succeeded, 1 otherwise, 2 on bad usage.
#include "app/zip/zip_result.h"
#include "app/zip/zip_writer.h"
#include "framework/core/exceptions/format.h"
#include "framework/core/text/string_conversion.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

void print(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
}

std::vector<std::pair<std::wstring, std::wstring>> read_list(const std::wstring& path) {
    std::ifstream file(std::filesystem::path(path), std::ios::binary);
    std::vector<std::pair<std::wstring, std::wstring>> pairs;
    std::string line;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const size_t tab = line.find('\t');
        if (tab != std::string::npos) {
            pairs.emplace_back(zel::to_wide(std::string_view(line).substr(0, tab)),
                               zel::to_wide(std::string_view(line).substr(tab + 1)));
        }
    }
    return pairs;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    using namespace zel::zip;
    if (argc < 3) {
        std::fputs("usage: zip_tool ARCHIVE LIST [zip64] [password=TEXT]\n", stderr);
        return 2;
    }
    bool zip64 = false;
    std::string password;
    for (int i = 3; i < argc; ++i) {
        const std::wstring option = argv[i];
        if (option == L"zip64") {
            zip64 = true;
        } else if (option.rfind(L"password=", 0) == 0) {
            password = zel::to_narrow(std::wstring_view(option).substr(9));
        } else {
            std::fputs("zip_tool: unknown option\n", stderr);
            return 2;
        }
    }
    ZipHandle* zip = create_zip(argv[1], password.empty() ? nullptr : password.c_str(), zip64);
    if (zip == nullptr) {
        print(zel::format("create %x", zip_last_result.load()));
        return 1;
    }
    bool all_good = true;
    for (const auto& [name, source] : read_list(argv[2])) {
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
