// base64.cpp: base64 encoding and decoding (see base64.h).
#include "framework/core/text/base64.h"

#include <cstdint>

namespace zel {

namespace {

// The 6-bit value of an alphabet character, or -1.
int sextet(wchar_t c) {
    if (c >= L'A' && c <= L'Z') {
        return c - L'A';
    }
    if (c >= L'a' && c <= L'z') {
        return c - L'a' + 26;
    }
    if (c >= L'0' && c <= L'9') {
        return c - L'0' + 52;
    }
    if (c == L'+') {
        return 62;
    }
    if (c == L'/') {
        return 63;
    }
    return -1;
}

} // namespace

// Packs three bytes into a 24-bit group and writes it as four 6-bit digits, highest first. A short
// last group is filled with zero bits: "M" becomes 0x4D0000, whose digits 19 and 16 give "TQ",
// followed by "==".
std::string base64_encode(std::string_view bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string result;
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    result.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t count = bytes.size() - i < 3 ? bytes.size() - i : 3;
        uint32_t group = 0;
        for (size_t j = 0; j < 3; ++j) {
            group = (group << 8) | (j < count ? static_cast<uint8_t>(bytes[i + j]) : 0u);
        }
        for (size_t j = 0; j < 4; ++j) {
            // count bytes reach into count + 1 digits, hence "<=": one byte needs two digits, two
            // bytes need three, and the rest is padding.
            result += j <= count ? alphabet[(group >> (18 - 6 * j)) & 0x3F] : '=';
        }
    }
    return result;
}

// Reverses base64_encode group by group. A bad character returns an empty vector at once, dropping
// the bytes decoded so far.
std::vector<uint8_t> base64_decode(std::wstring_view text) {
    if (text.empty() || text.size() % 4 != 0) {
        return {};
    }
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        // Padding: "xy==" gives one byte, "xyz=" two; nowhere else.
        size_t padding = 0;
        // An "=" in the third place without one in the fourth leaves padding at 0, so sextet
        // rejects it below.
        if (last && text[i + 3] == L'=') {
            padding = text[i + 2] == L'=' ? 2 : 1;
        }
        uint32_t group = 0;
        for (size_t j = 0; j < 4; ++j) {
            int value = 0;
            if (j < 4 - padding) {
                value = sextet(text[i + j]);
                if (value < 0) {
                    return {};
                }
            }
            // Padding places shift in zeros, so the group always has 24 bits and the byte
            // positions below stay fixed.
            group = (group << 6) | static_cast<uint32_t>(value);
        }
        bytes.push_back(static_cast<uint8_t>(group >> 16));
        if (padding < 2) {
            bytes.push_back(static_cast<uint8_t>(group >> 8));
        }
        if (padding < 1) {
            bytes.push_back(static_cast<uint8_t>(group));
        }
    }
    return bytes;
}

} // namespace zel
