// ini_test_support.h: helpers of the INI tests: a readable dump of a tree and UTF-16 byte
// images.
//
//   EXPECT_EQ(describe(file.root()), L"[a]\nk=v\n[a.b]\n");
//   EXPECT_EQ(bytes, utf16le_with_bom(L"\r\n[a]\r\nk=v\r\n"));
#pragma once
#include "framework/core/ini/ini_section.h"

#include <string>
#include <vector>

namespace zel::test_support {

// Every section depth-first as "[dotted path]" followed by its "key=value" lines, each ending
// with '\n'. The root's own values come first, without a header.
std::wstring describe(const ini::section& root);

// The dotted path of every section below the root, depth-first.
std::vector<std::wstring> section_paths(const ini::section& root);

std::string utf16le_with_bom(const std::wstring& text);
std::string utf16be_with_bom(const std::wstring& text);

} // namespace zel::test_support
