// zip_tool_input.cpp: the file list and options of the archive-making test tools (see
// zip_tool_input.h).
#include "app/zip/tests/zip_tool_input.h"

#include "framework/core/text/string_conversion.h"

#include <filesystem>
#include <fstream>

namespace zel::zip::test_support {

std::vector<std::pair<std::wstring, std::wstring>> read_file_list(const std::wstring& path) {
    // A file that can't be opened makes the first getline fail, so the list comes back empty.
    std::ifstream file(std::filesystem::path(path), std::ios::binary);
    std::vector<std::pair<std::wstring, std::wstring>> pairs;
    std::string line;
    while (std::getline(file, line)) {
        // Binary mode keeps the carriage return of a Windows line ending, which would otherwise
        // become part of the source path.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        // Only the first tab separates; later ones stay in the source path.
        const size_t tab = line.find('\t');
        if (tab != std::string::npos) {
            pairs.emplace_back(to_wide(std::string_view(line).substr(0, tab)),
                               to_wide(std::string_view(line).substr(tab + 1)));
        }
    }
    return pairs;
}

std::optional<archive_options> parse_archive_options(int count, wchar_t** words) {
    archive_options options;
    for (int i = 0; i < count; ++i) {
        const std::wstring word = words[i];
        if (word == L"zip64") {
            options.zip64 = true;
        } else if (word.rfind(L"password=", 0) == 0) {
            // 9 is the length of "password=". With nothing after it the password stays empty,
            // which password_or_null reports as null.
            options.password = to_narrow(std::wstring_view(word).substr(9));
        } else {
            return std::nullopt;
        }
    }
    return options;
}

} // namespace zel::zip::test_support
