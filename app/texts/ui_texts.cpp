/*
 * Finds a text in the module's string tables, falls back to English and rewords the result for
 * brands other than 1. ui_text lends a fixed buffer to load_ui_string, which asks ui_language for
 * the language and load_string_for_language for the raw text, then rewords it in place. The
 * language is the only state kept between calls, so changing it affects later lookups, not strings
 * already returned.
 */
#include "app/texts/ui_texts.h"

#include "framework/core/text/nocase.h"
#include "framework/product/identity/product_info.h"

#include <atomic>
#include <cwctype>
#include <optional>
#include <string_view>

namespace zel::app {

namespace {

// 0 stands for not chosen yet; ui_language replaces it on first use.
std::atomic<LANGID> current_language{0};

} // namespace

std::optional<std::wstring_view> language_entry(HINSTANCE instance, unsigned id, LANGID language) {
    // String tables are stored in blocks of 16 numbered from 1: id 187 is in block 187 / 16 + 1 =
    // 12, at entry 187 % 16 = 11.
    const HRSRC block = FindResourceExW(instance, RT_STRING, MAKEINTRESOURCEW(id / 16 + 1), language);
    const HGLOBAL loaded = block != nullptr ? LoadResource(instance, block) : nullptr;
    const auto* entry = loaded != nullptr ? static_cast<const wchar_t*>(LockResource(loaded)) : nullptr;
    if (entry == nullptr) {
        return std::nullopt;
    }
    // Sixteen counted entries: a length, then that many characters (no terminator).
    for (unsigned index = 0; index < id % 16; ++index) {
        // An empty entry is just a zero length, so it is passed by a step of one.
        entry += 1 + *entry;
    }
    // The view points into the loaded resource, so it must not outlive the module.
    return std::wstring_view(entry + 1, *entry);
}

LANGID default_ui_language(LANGID user_language) {
    const LANGID primary = PRIMARYLANGID(user_language);
    // SUBLANG_DEFAULT turns 2055 into 1031, but would turn Spanish into 1034, while the list
    // carries 3082.
    return primary == LANG_SPANISH ? 3082 : MAKELANGID(primary, SUBLANG_DEFAULT);
}

LANGID ui_language() {
    LANGID language = current_language.load();
    if (language == 0) {
        language = default_ui_language(GetUserDefaultLangID());
        current_language.store(language);
    }
    return language;
}

void set_ui_language(LANGID language) {
    current_language.store(language);
}

bool load_string_for_language(HINSTANCE instance, unsigned id, wchar_t* buffer, std::size_t capacity,
                              LANGID language) {
    std::optional<std::wstring_view> text = language_entry(instance, id, language);
    // A language without the block, or with the entry left empty, shows the English text.
    if (!text || (text->empty() && language != english_language)) {
        text = language_entry(instance, id, english_language);
    }
    if (!text || text->empty() || capacity == 0) {
        return false;
    }
    // Capacity 8 keeps 7 characters and the terminator. Capacity 0 has returned above, so the
    // subtraction cannot wrap.
    const std::size_t copied = text->size() < capacity - 1 ? text->size() : capacity - 1;
    wmemcpy(buffer, text->data(), copied);
    buffer[copied] = L'\0';
    return true;
}

std::wstring apply_brand_substitution(std::wstring text) {
    static const std::pair<const wchar_t*, std::wstring_view> pairs[] = {{L"VELMORA", L"OSTREL"},
                                                                          {L"Caseloom", L"Brackwen"}};
    for (const auto& [search, replacement] : pairs) {
        // Each search starts again at the beginning of the text: a replacement that contained its
        // own search word would make this loop endless.
        for (std::size_t found = zel::nocase::find(text, search); found != std::wstring::npos;
             found = zel::nocase::find(text, search)) {
            text.replace(found, wcslen(search), replacement);
            const std::size_t end = found + replacement.size();
            // "Velmoras and" has become "OSTRELs and" here; the "s" goes and the space stops the
            // loop.
            while (end < text.size() && std::iswalpha(text[end])) {
                text.erase(end, 1);
            }
        }
    }
    return text;
}

bool load_ui_string(unsigned id, wchar_t* buffer, std::size_t capacity) {
    if (!load_string_for_language(GetModuleHandleW(nullptr), id, buffer, capacity, ui_language())) {
        return false;
    }
    if (product::get_product_info().brand != 1) {
        const std::wstring reworded = apply_brand_substitution(buffer);
        const std::size_t copied = reworded.size() < capacity - 1 ? reworded.size() : capacity - 1;
        wmemcpy(buffer, reworded.c_str(), copied);
        buffer[copied] = L'\0';
    }
    return true;
}

std::wstring ui_text(unsigned id) {
    // Texts longer than 511 characters are cut.
    wchar_t buffer[512] = {};
    return load_ui_string(id, buffer, 512) ? std::wstring(buffer) : std::wstring();
}

} // namespace zel::app
