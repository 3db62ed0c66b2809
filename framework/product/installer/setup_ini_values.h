// setup_ini_values.h: reading single setup.ini values leniently.
//
// setup.ini is written by the installer and sometimes edited by hand or cut short, so a value
// that cannot be read is taken as absent (its default, 0 or empty) and a warning naming the
// value is logged (tag "rigwell"); nothing here throws for the text it is given.
//
//   int32_t edition = zel::rigwell::detail::read_int(common, L"Common", L"Edition", -1);
//   std::optional<uint32_t> v = zel::rigwell::detail::parse_unsigned(L"2215");   // 2215
#pragma once
#include "framework/core/ini/ini_section.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zel::rigwell::detail {

// Logs a warning about a value of setup.ini that was taken as absent.
void warn_malformed(std::wstring_view section_path, std::wstring_view key, std::wstring_view text);

// The key's number; the default when it is missing or is no number in range (then warned).
int32_t read_int(const ini::section& section, std::wstring_view section_path, std::wstring_view key,
                 int32_t default_value);
int64_t read_int64(const ini::section& section, std::wstring_view section_path, std::wstring_view key,
                   int64_t default_value);

// A 32-bit version: 0 to 0xFFFFFFFF, or a negative 32-bit number taken as its two's complement
// ("-1" is 0xFFFFFFFF, the installer's "no version"); 0 when missing or malformed (warned).
uint32_t read_version(const ini::section& section, std::wstring_view section_path, std::wstring_view key);

// An unsigned decimal number as the C++ library's stoul reads it on this platform: leading
// blanks, an optional sign (a '-' negates modulo 2^32), digits, anything after them ignored.
// Empty when there are no digits or the number does not fit in 32 bits.
std::optional<uint32_t> parse_unsigned(const std::wstring& text);

// The leading decimal number of the text (C runtime rules: blanks, sign, digits; 0 without
// digits; saturated beyond 64 bits).
int64_t leading_int64(const std::wstring& text);

// The leading decimal number as the C runtime's _wtoi reads it.
int32_t leading_int(const std::wstring& text);

// The bytes of a hexadecimal text; an odd length gives none; a character that is no
// hexadecimal digit gives none and a warning.
std::vector<uint8_t> read_hex(std::wstring_view section_path, std::wstring_view key, const std::wstring& text);

// A UTF-16LE text stored as base64; invalid base64 gives an empty text and a warning, an odd
// byte count drops the last byte.
std::wstring read_base64_utf16(std::wstring_view section_path, std::wstring_view key, const std::wstring& text);

} // namespace zel::rigwell::detail
