// string_list.h: the text form of a list of strings: items joined with ';', with '\' and ';'
// inside an item escaped by a backslash ("\\" and "\;"); no other escape exists.
//
//   zel::settings::JoinStringList({L"a;b", L"c"});   // L"a\\;b;c"
//   zel::settings::SplitStringList(L"a;");           // {L"a", L""}
#pragma once
#include <stdexcept>
#include <string>
#include <vector>

namespace zel::settings {

// A backslash followed by anything but '\' or ';'.
class UnexpectedEscapeCharacter : public std::invalid_argument {
public:
    explicit UnexpectedEscapeCharacter(wchar_t character)
        : std::invalid_argument("unexpected escape character"), character_(character) {}
    wchar_t character() const noexcept { return character_; }

private:
    wchar_t character_;
};

// A text that ends inside an escape.
class UnexpectedEndOfInput : public std::invalid_argument {
public:
    UnexpectedEndOfInput() : std::invalid_argument("unexpected end of input") {}
};

std::wstring JoinStringList(const std::vector<std::wstring>& items);

// The empty text gives the empty list.
std::vector<std::wstring> SplitStringList(const std::wstring& text);

} // namespace zel::settings
