// xml_markup.h: the fixed markup tables of the XML document model and its name comparisons.
//
// Clear sections (CDATA, DOCTYPE, comments and two legacy HTML-like blocks) are kept unparsed
// between their open and close markers; the five predefined entities map to one character
// each. Names compare ignoring case (ordinal upper-casing, no locale).
//
//   if (zel::xml::names_equal(node.name(), L"items")) ...
//   for (const auto& row : zel::xml::clear_tags) ...
#pragma once
#include <array>
#include <string_view>

namespace zel::xml {

struct clear_tag {
    std::wstring_view open;
    std::wstring_view close;
    // Where the section ends instead when a '<' comes before its first close marker (a DOCTYPE
    // with an internal subset); empty for the other rows.
    std::wstring_view subset_close;
};

// In matching order. Every marker is a NUL-terminated literal.
inline constexpr std::array<clear_tag, 5> clear_tags = {{
    {L"<![CDATA[", L"]]>", L""},
    {L"<!DOCTYPE", L">", L"]>"},
    {L"<PRE>", L"</PRE>", L""},
    {L"<Script>", L"</Script>", L""},
    {L"<!--", L"-->", L""},
}};

struct entity {
    std::wstring_view name;
    wchar_t character;
};

// In matching order.
inline constexpr std::array<entity, 5> entities = {{
    {L"&amp;", L'&'},
    {L"&lt;", L'<'},
    {L"&gt;", L'>'},
    {L"&quot;", L'"'},
    {L"&apos;", L'\''},
}};

// Space, tab, CR or LF: what separates tokens and is trimmed from texts.
constexpr bool is_blank(wchar_t c) noexcept {
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n';
}

bool names_equal(std::wstring_view left, std::wstring_view right) noexcept;

// True when text begins with prefix, ignoring case.
bool starts_with_ignoring_case(std::wstring_view text, std::wstring_view prefix) noexcept;

} // namespace zel::xml
