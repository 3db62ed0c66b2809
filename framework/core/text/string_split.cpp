// string_split.cpp: token splitting (see string_split.h).
#include "framework/core/text/string_split.h"

#include "framework/core/exceptions/exceptions.h"

#include <algorithm>
#include <array>

#include <windows.h>

namespace zel::strings {

namespace {

// Cuts text into tokens at any character of a delimiter set and looks for the first byte that
// belongs to a set. The public split functions all lead to one template, which finds the token
// borders and passes each piece to a helper that decides whether to append it. Tokens go onto the
// end of the caller's vector, which is never cleared. The byte search at the end stands apart and
// is not used by the splitting.
template <class String>
void append_token(std::vector<String>& tokens, String token, bool keep_empty, bool unique) {
    if (token.empty() && !keep_empty) {
        return;
    }
    // Searches the whole vector, including tokens the caller had there before, so the cost grows
    // with its size. The comparison is exact: "A" and "a" both stay.
    if (unique && std::find(tokens.begin(), tokens.end(), token) != tokens.end()) {
        return;
    }
    tokens.push_back(std::move(token));
}

// token_start marks where the current token begins and resume where the search goes on. They
// differ only after an enclosed part, which is skipped but remains in the token.
template <class String>
void split_text(const String& text, std::vector<String>& tokens, bool keep_empty, bool unique,
                typename String::value_type enclose, const String& delimiters) {
    String searched = delimiters;
    if (enclose != 0) {
        // An enclosing character that also splits would be ambiguous. The check comes before the
        // loop, so nothing has been appended when it throws.
        if (delimiters.find(enclose) != String::npos) {
            throw exceptions::fatal(ERROR_INVALID_PARAMETER, "enclose char presented in delimiters");
        }
        searched.push_back(enclose);
    }
    std::size_t token_start = 0;
    std::size_t resume = 0;
    for (;;) {
        // For "x'y'z,w" the quote at 1 closes at 3 and resume becomes 4; the next hit is the comma
        // at 5, and the token from 0 is "x'y'z".
        const std::size_t found = text.find_first_of(searched, std::max(token_start, resume));
        if (found == String::npos) {
            break;
        }
        // The test for 0 matters when NUL is itself a delimiter: without it, a NUL in the text
        // would be taken for an enclosing character.
        if (enclose != 0 && text[found] == enclose) {
            const std::size_t closing = text.find(enclose, found + 1);
            // Without a closing character the search stops, and everything from token_start on
            // becomes the last token, delimiters included.
            if (closing == String::npos) {
                break;
            }
            resume = closing + 1;
            continue;
        }
        append_token(tokens, text.substr(token_start, found - token_start), keep_empty, unique);
        token_start = found + 1;
        resume = 0;
    }
    // The last token has no delimiter after it. After a trailing delimiter, or for empty text, it
    // is empty and keep_empty decides whether it stays.
    append_token(tokens, text.substr(std::min(token_start, text.size())), keep_empty, unique);
}

} // namespace

void split(const std::wstring& text, std::vector<std::wstring>& tokens, bool keep_empty, bool unique,
           wchar_t enclose, const std::wstring& delimiters) {
    split_text(text, tokens, keep_empty, unique, enclose, delimiters);
}

void split(const std::string& text, std::vector<std::string>& tokens, bool keep_empty, bool unique, char enclose,
           const std::string& delimiters) {
    split_text(text, tokens, keep_empty, unique, enclose, delimiters);
}

// Passes NUL as the enclosing character, which turns enclosing off, so quotes are ordinary
// characters here.
std::vector<std::wstring> split_to_vector(const std::wstring& text, const std::wstring& delimiters, bool keep_empty,
                                          bool unique) {
    std::vector<std::wstring> tokens;
    split_text(text, tokens, keep_empty, unique, L'\0', delimiters);
    return tokens;
}

std::vector<std::string> split_to_vector(const std::string& text, const std::string& delimiters, bool keep_empty) {
    std::vector<std::string> tokens;
    split_text(text, tokens, keep_empty, false, '\0', delimiters);
    return tokens;
}

std::size_t FindFirstOfSet(const char* data, std::size_t size, std::size_t offset, const char* set,
                           std::size_t set_size) {
    // With this check out of the way, the loop below starts inside the data. The result is an
    // index from the start of the data, not from offset.
    if (set_size == 0 || offset >= size) {
        return std::string::npos;
    }
    std::array<bool, 256> in_set{};
    for (std::size_t i = 0; i < set_size; ++i) {
        // Marks each byte of the set once, so every data byte costs one lookup however large the
        // set is. The cast keeps bytes above 0x7F from becoming negative indexes.
        in_set[static_cast<unsigned char>(set[i])] = true;
    }
    for (std::size_t position = offset; position < size; ++position) {
        if (in_set[static_cast<unsigned char>(data[position])]) {
            return position;
        }
    }
    return std::string::npos;
}

} // namespace zel::strings
