// log_scramble.cpp: scrambling of private log records (see log_scramble.h).
#include "framework/core/log/log_scramble.h"

#include "framework/core/text/base64.h"
#include "framework/core/log/log_record.h"
#include "framework/hashing/random/random.h"

namespace zel::log::detail {

namespace {

// Scrambling runs as a chain: scramble_message puts the random prefix first, then scramble_text
// rewrites line ends, XORs with the cycled key and encodes the bytes.
constexpr size_t continuation_indent = 64;

} // namespace

std::string random_scramble_prefix() {
    const auto letters = static_cast<size_t>(crypto::random64() % 5);
    std::string prefix;
    for (size_t i = 0; i < letters; ++i) {
        prefix += static_cast<char>('a' + crypto::random64() % 25);
    }
    // The blank is added even after zero letters, so the first blank of the text marks where the
    // message starts.
    prefix += ' ';
    return prefix;
}

std::string scramble_text(std::string text) {
    reduce_line_ends(text);
    std::string indented;
    indented.reserve(text.size());
    for (const char c : text) {
        indented += c;
        if (c == '\n') {
            indented.append(continuation_indent, ' ');
        }
    }
    // Runs after the indentation, which shifts later positions: index 17 meets scramble_key[17 %
    // 16], that is scramble_key[1].
    for (size_t i = 0; i < indented.size(); ++i) {
        indented[i] = static_cast<char>(static_cast<uint8_t>(indented[i]) ^ scramble_key[i % scramble_key.size()]);
    }
    return "~" + base64_encode(indented);
}

std::string scramble_message(std::string_view message) {
    std::string text = random_scramble_prefix();
    text += message;
    return scramble_text(std::move(text));
}

} // namespace zel::log::detail
