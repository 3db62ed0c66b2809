// string_split.h: cutting text into tokens at any character of a delimiter set.
//
// An optional enclosing character protects delimiters between a pair of it (the pair stays in
// the token). Tokens are appended to the caller's vector; empty tokens only with keep_empty,
// and with unique only tokens not yet in the vector (exact comparison, earlier contents
// included).
//
//   std::vector<std::wstring> parts;
//   zel::strings::split(L"a,'b,c',d", parts, false, false, L'\'', L",");   // a | 'b,c' | d
//   auto tokens = zel::strings::split_to_vector(L"a;;b", L";", true, false); // a | "" | b
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace zel::strings {

// Throws zel::exceptions::fatal (87) "enclose char presented in delimiters" when the enclosing
// character (0 for none) is one of the delimiters.
void split(const std::wstring& text, std::vector<std::wstring>& tokens, bool keep_empty, bool unique,
           wchar_t enclose, const std::wstring& delimiters);
void split(const std::string& text, std::vector<std::string>& tokens, bool keep_empty, bool unique, char enclose,
           const std::string& delimiters);

std::vector<std::wstring> split_to_vector(const std::wstring& text, const std::wstring& delimiters, bool keep_empty,
                                          bool unique);
std::vector<std::string> split_to_vector(const std::string& text, const std::string& delimiters, bool keep_empty);

// First position at or after `offset` whose byte is in the set; npos when none (also for an
// empty set or an offset at or past the end).
std::size_t FindFirstOfSet(const char* data, std::size_t size, std::size_t offset, const char* set,
                           std::size_t set_size);

} // namespace zel::strings
