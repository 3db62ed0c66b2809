// The nine languages' tables as the program carries them: complete, with the English text's
// placeholders in the same order, and with the brand words the second brand's wording needs.
#include "app/texts/ui_languages.h"
#include "app/texts/ui_text_ids.h"
#include "app/texts/ui_texts.h"

#include "framework/core/text/nocase.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using zel::app::language_entry;

HINSTANCE program() {
    return GetModuleHandleW(nullptr);
}

std::vector<unsigned> english_ids() {
    std::vector<unsigned> ids;
    for (unsigned id = zel::app::text_id::title; id <= zel::app::text_id::options_taken_off; ++id) {
        const auto text = language_entry(program(), id, zel::app::english_language);
        if (text && !text->empty()) {
            ids.push_back(id);
        }
    }
    return ids;
}

// The printf conversions of a text, in order ("%s%s" for "on %s at %s").
std::wstring placeholders(std::wstring_view text) {
    std::wstring found;
    for (std::size_t at = text.find(L'%'); at != std::wstring_view::npos && at + 1 < text.size();
         at = text.find(L'%', at + 2)) {
        found += text.substr(at, 2);
    }
    return found;
}

bool mentions(std::wstring_view text, const wchar_t* word) {
    return zel::nocase::find(std::wstring(text), word) != std::wstring::npos;
}

TEST(UiTables, EveryListedLanguageHasEveryTextWithItsPlaceholdersAndBrandWords) {
    const std::vector<unsigned> ids = english_ids();
    // 171 to 237 less the ids the program has no text for, the two result texts and the short
    // thanks after them, the Options dialog's unsaved choices, the note on a package not sent, the
    // session's reason to wait, the result of a package not sent as sending was taken as off and
    // the Options dialog's note on choices taken as off.
    ASSERT_EQ(ids.size(), 69u);
    for (const zel::app::language_item& item : zel::app::language_items) {
        for (unsigned id : ids) {
            SCOPED_TRACE(testing::Message() << "language " << item.language << ", text " << id);
            const std::wstring_view english = *language_entry(program(), id, zel::app::english_language);
            const auto own = language_entry(program(), id, item.language);
            ASSERT_TRUE(own.has_value());
            ASSERT_FALSE(own->empty());
            EXPECT_EQ(placeholders(*own), placeholders(english));
            for (const wchar_t* brand_word : {L"Velmora", L"Caseloom"}) {
                EXPECT_EQ(mentions(*own, brand_word), mentions(english, brand_word)) << testing::PrintToString(
                    std::wstring(brand_word));
            }
        }
    }
}

TEST(UiTables, TextsInTheUiLanguage) {
    const std::pair<LANGID, const wchar_t*> cases[] = {
        {1031, L"Erstellen"}, {1029, L"Vytvořit"}, {3082, L"Generar"}, {1049, L"Создать"},
        // No tables of its own: English.
        {1055, L"Generate"},
    };
    for (const auto& [language, expected] : cases) {
        wchar_t buffer[64] = {};
        ASSERT_TRUE(zel::app::load_string_for_language(program(), zel::app::text_id::generate, buffer, 64, language));
        EXPECT_EQ(std::wstring(buffer), expected) << language;
    }
}

TEST(UiTables, LanguageListInItsOrder) {
    const wchar_t* names[] = {L"Czech",   L"English", L"Spanish", L"French", L"Portuguese",
                              L"Russian", L"German",  L"Italian", L"Polish"};
    ASSERT_EQ(zel::app::language_items.size(), std::size(names));
    for (std::size_t index = 0; index < std::size(names); ++index) {
        wchar_t buffer[64] = {};
        zel::app::load_string_for_language(program(), zel::app::language_items[index].name_id, buffer, 64, 1033);
        EXPECT_EQ(std::wstring(buffer), names[index]);
    }
    EXPECT_EQ(zel::app::language_items[2].language, 3082);
}

TEST(UiTables, SelectedItemAndWidthByPrimaryLanguage) {
    struct row {
        LANGID language;
        std::size_t item;
        int width;
    };
    const row rows[] = {
        {1033, 1, 460}, {2057, 1, 460}, {1029, 0, 460}, {3082, 2, 480}, {2058, 2, 480}, {1036, 3, 460},
        {1046, 4, 495}, {2070, 4, 495}, {1049, 5, 460}, {1031, 6, 460}, {2055, 6, 460}, {1040, 7, 460},
        {1045, 8, 460},
        // Languages without tables: English, at the usual width.
        {1055, 1, 460}, {1043, 1, 460}, {1041, 1, 460},
    };
    for (const row& expected : rows) {
        EXPECT_EQ(zel::app::language_item_index(expected.language), expected.item) << expected.language;
        EXPECT_EQ(zel::app::window_width(expected.language), expected.width) << expected.language;
    }
}

} // namespace
