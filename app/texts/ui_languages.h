// ui_languages.h: the languages the window offers, and what the language changes besides texts.
//
// The first page's language list shows nine items in a fixed order, each carrying its LANGID;
// a language without tables of its own (Turkish, Dutch) selects English. Spanish and
// Portuguese texts are longer, so their window is wider.
//
//   for (const zel::app::language_item& item : zel::app::language_items) { ... }
//   int width = zel::app::window_width(zel::app::ui_language());
#pragma once
#include <array>
#include <cstddef>
#include <windows.h>

namespace zel::app {

struct language_item {
    unsigned name_id;  // the language's name among the window's texts
    LANGID language;
};

inline constexpr std::array<language_item, 9> language_items{{
    {225, 1029},  // Czech
    {224, 1033},  // English
    {226, 3082},  // Spanish
    {227, 1036},  // French
    {228, 1046},  // Portuguese
    {229, 1049},  // Russian
    {230, 1031},  // German
    {231, 1040},  // Italian
    {232, 1045},  // Polish
}};

// The item the list selects for a UI language: the one of its primary language, else English.
std::size_t language_item_index(LANGID language);

// The window's width in the UI language; its height does not depend on it.
int window_width(LANGID language);

} // namespace zel::app
