// utf8.h: conversion between UTF-16 and UTF-8 for texts that cross the edge of the wide world
// (exception messages and log records going out, log texts coming back). The whole view is
// converted, embedded NULs included; text that cannot be measured gives an empty string rather
// than an error.
//
//   std::string text = zel::utf16_to_utf8(L"M\u00fcller");
//   std::wstring wide = zel::utf8_to_utf16(text);
#pragma once
#include <string>
#include <string_view>

namespace zel {

std::string utf16_to_utf8(std::wstring_view text);

std::wstring utf8_to_utf16(std::string_view text);

} // namespace zel
