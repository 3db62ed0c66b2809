// string_list.cpp: joining and splitting string lists (see string_list.h).
#include "framework/settings/values/string_list.h"

namespace zel::settings {

// The separator goes between items, not after each, so an empty list and a list of one empty
// string both give empty text.
std::wstring JoinStringList(const std::vector<std::wstring>& items) {
    std::wstring text;
    for (std::size_t index = 0; index < items.size(); ++index) {
        if (index != 0) {
            text += L';';
        }
        for (const wchar_t character : items[index]) {
            // The backslash has to be escaped along with the separator, or an item ending in one
            // would swallow the ';' after it.
            if (character == L'\\' || character == L';') {
                text += L'\\';
            }
            text += character;
        }
    }
    return text;
}

std::vector<std::wstring> SplitStringList(const std::wstring& text) {
    enum class state { start, item, escape };
    // start survives only for empty text, which tells no items apart from a last item that is
    // empty.
    state current = state::start;
    std::vector<std::wstring> items;
    std::wstring item;
    for (const wchar_t character : text) {
        if (current == state::escape) {
            if (character != L'\\' && character != L';') {
                throw UnexpectedEscapeCharacter(character);
            }
            item += character;
        } else if (character == L'\\') {
            current = state::escape;
            // Skips the reset at the end of the loop, so the escape state lasts for exactly one
            // more character.
            continue;
        } else if (character == L';') {
            items.push_back(std::move(item));
            // A moved-from string has unspecified content, so it is emptied before reuse.
            item.clear();
        } else {
            item += character;
        }
        current = state::item;
    }
    if (current == state::escape) {
        throw UnexpectedEndOfInput();
    }
    // After `a;` the item is empty but the state is item, so a second, empty item is added.
    if (current == state::item) {
        items.push_back(std::move(item));
    }
    return items;
}

} // namespace zel::settings
