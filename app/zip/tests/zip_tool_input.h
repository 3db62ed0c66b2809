// zip_tool_input.h: what the archive-making test tools (zip_tool, package_tool) read: the list
// of files ("name<TAB>source path" per line, UTF-8) and the archive options after it.
//
//   const auto files = zel::zip::test_support::read_file_list(argv[2]);
//   const std::optional<archive_options> options = parse_archive_options(argc - 3, argv + 3);
#pragma once
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zel::zip::test_support {

// (archive name, source path) per line with a tab; other lines are skipped.
std::vector<std::pair<std::wstring, std::wstring>> read_file_list(const std::wstring& path);

struct archive_options {
    bool zip64 = false;
    std::string password; // empty: none
    const char* password_or_null() const { return password.empty() ? nullptr : password.c_str(); }
};

// "zip64" and "password=TEXT"; nothing for any other word.
std::optional<archive_options> parse_archive_options(int count, wchar_t** words);

} // namespace zel::zip::test_support
