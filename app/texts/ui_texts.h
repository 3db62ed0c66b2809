// ui_texts.h: the window's texts, looked up by id in the program's string tables.
//
// A text is looked up in the UI language first and in English (1033) when that language has no
// table or an empty entry for the id. For every brand but the first the text is reworded with
// that brand's words ("VELMORA" -> "OSTREL", then "Caseloom" -> "Brackwen").
//
//   std::wstring text = zel::app::ui_text(zel::app::text_id::created);
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <windows.h>

namespace zel::app {

inline constexpr LANGID english_language = 1033;

// The process's UI language: the user's default language with its default sub-language
// (Spanish as 3082) until the window's language list changes it.
LANGID ui_language();
void set_ui_language(LANGID language);
LANGID default_ui_language(LANGID user_language);

// The id's entry in that language's own table: none when the language has no such block, an
// empty text when the entry is empty. No fallback.
std::optional<std::wstring_view> language_entry(HINSTANCE instance, unsigned id, LANGID language);

// True with the text (cut to capacity - 1 characters) in buffer; false leaves buffer alone.
bool load_string_for_language(HINSTANCE instance, unsigned id, wchar_t* buffer, std::size_t capacity,
                              LANGID language);
bool load_ui_string(unsigned id, wchar_t* buffer, std::size_t capacity);

// Each search word found (ignoring case) is replaced, and the letters that follow it are
// dropped: the replacement ends the word.
std::wstring apply_brand_substitution(std::wstring text);

// The text of id in the UI language, empty when there is none.
std::wstring ui_text(unsigned id);

} // namespace zel::app
