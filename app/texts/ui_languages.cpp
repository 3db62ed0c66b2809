/*
 * Matches a LANGID to its list row and window width by primary language alone, so 2058 gets the
 * row and the 480 pixels of 3082.
 */
#include "app/texts/ui_languages.h"

namespace zel::app {

namespace {

// Must stay the index of the 1033 row in language_items.
constexpr std::size_t english_item = 1;

} // namespace

std::size_t language_item_index(LANGID language) {
    for (std::size_t index = 0; index < language_items.size(); ++index) {
        if (PRIMARYLANGID(language_items[index].language) == PRIMARYLANGID(language)) {
            return index;
        }
    }
    return english_item;
}

int window_width(LANGID language) {
    switch (PRIMARYLANGID(language)) {
    case LANG_SPANISH:
        return 480;
    case LANG_PORTUGUESE:
        return 495;
    default:
        return 460;
    }
}

} // namespace zel::app
