// Text lookup with the English fallback, and the second brand's wording.
#include "app/texts/ui_text_ids.h"
#include "app/texts/ui_texts.h"

#include <gtest/gtest.h>

namespace {

std::wstring lookup(unsigned id, LANGID language, std::size_t capacity = 512) {
    wchar_t buffer[512] = L"untouched";
    zel::app::load_string_for_language(GetModuleHandleW(nullptr), id, buffer, capacity, language);
    return buffer;
}

TEST(UiTexts, LanguageAndEnglishFallback) {
    EXPECT_EQ(lookup(zel::app::text_id::generate, 1043), L"Genereren");
    // Empty in Dutch: the English entry.
    EXPECT_EQ(lookup(zel::app::text_id::cancel, 1043), L"Cancel");
    // No Dutch entry in the block at all, and a language without tables.
    EXPECT_EQ(lookup(zel::app::text_id::created, 1043), L"Support file was created");
    EXPECT_EQ(lookup(zel::app::text_id::enter_valid_email, 1055), L"Please enter a valid email address.");
    // Missing everywhere: the buffer is left alone.
    EXPECT_EQ(lookup(3000, 1033), L"untouched");
    // Cut to the capacity.
    EXPECT_EQ(lookup(zel::app::text_id::uploaded, 1033, 8), L"Support");
}

TEST(UiTexts, ResultTextsOfSilentMode) {
    zel::app::set_ui_language(1033);
    EXPECT_EQ(zel::app::ui_text(zel::app::text_id::aborted_by_user), L"Operation aborted by user.");
    EXPECT_EQ(zel::app::ui_text(zel::app::text_id::upload_failed), L"Upload of support file failed");
    EXPECT_EQ(zel::app::ui_text(zel::app::text_id::uploaded), L"Support file was uploaded");
    EXPECT_EQ(zel::app::ui_text(zel::app::text_id::created), L"Support file was created");
}

TEST(UiTexts, DefaultLanguage) {
    EXPECT_EQ(zel::app::default_ui_language(MAKELANGID(LANG_SPANISH, SUBLANG_SPANISH_MEXICAN)), 3082);
    EXPECT_EQ(zel::app::default_ui_language(MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN_SWISS)), 1031);
    EXPECT_EQ(zel::app::default_ui_language(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_UK)), 1033);
}

TEST(UiTexts, BrandSubstitution) {
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"VELMORA CASELOOM", L"OSTREL Brackwen"},
        {L"VELMORA status check", L"OSTREL status check"},
        {L"About the Caseloom", L"About the Brackwen"},
        // The replacement ends the word.
        {L"Velmoras and caseloomers", L"OSTREL and Brackwen"},
        {L"velmora velmora", L"OSTREL OSTREL"},
        {L"Nothing to change", L"Nothing to change"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(zel::app::apply_brand_substitution(text), expected) << testing::PrintToString(std::wstring(text));
    }
}

} // namespace
