// log_scramble.h: the scrambling of private log records.
//
// A private message becomes "~" + base64 of (prefix + message) XOR-ed with a fixed 16-byte key,
// where the prefix is 0 to 4 random letters "a".."y" and a blank (so equal messages scramble
// differently). Before the XOR, CR LF becomes LF and every LF is followed by 64 blanks, the
// width of a line header, so continuation lines line up once unscrambled. The result holds no
// "%" and no line break. To read one back: base64-decode, XOR with the key cycled, drop the
// text up to and including the first blank.
//
//   std::string scrambled = zel::log::detail::scramble_message("card 1234");   // "~..."
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace zel::log::detail {

inline constexpr std::array<uint8_t, 16> scramble_key = {0x7c, 0x2e, 0x91, 0xd0, 0x4a, 0xb3, 0x58, 0xf6,
                                                         0xe0, 0x3d, 0x1a, 0x9b, 0x64, 0xc7, 0xf2, 0x85};

// n random letters "a".."y" (n random in 0..4) followed by one blank.
std::string random_scramble_prefix();

// "~" + base64 of the key-XOR-ed text, after the line-end rewriting above.
std::string scramble_text(std::string text);

// scramble_text(random_scramble_prefix() + message).
std::string scramble_message(std::string_view message);

} // namespace zel::log::detail
