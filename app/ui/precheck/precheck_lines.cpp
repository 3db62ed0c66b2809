/*
 * Builds complete RTF documents as strings, one for each kind of line in the details box. Apart
 * from the separator, each builder looks up its sentence by id, escapes it and puts it into a
 * fixed RTF frame. Texts go in as arguments already escaped, so their braces and backslashes can't
 * break the frame's groups. Nothing is stored between calls, so a line built again after a change
 * of language takes the new texts.
 */
#include "app/ui/precheck/precheck_lines.h"

#include "app/texts/ui_text_ids.h"
#include "app/texts/ui_texts.h"

#include "framework/core/exceptions/format.h"
#include "framework/core/text/system_message.h"

namespace zel::app {

namespace {

// The outer group stays open here, so each format that starts with this head must end with the
// closing brace. The lone semicolon leaves colour 0 as the reader's default, which makes \cf1 red
// and \cf2 green.
constexpr const wchar_t* coloured_head =
    L"{\\rtf1\\ansi{\\fonttbl\\f0\\fswiss Calibri;}{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green180\\blue0;}\\f0\\pard";

// The system's text, cut as the box has always shown it.
constexpr std::size_t system_text_limit = 255;

// The result is already escaped; escaping it again would show the backslashes.
std::wstring text_of(unsigned id) {
    return rtf_escaped(ui_text(id));
}

std::wstring fail_text() {
    return text_of(text_id::fail);
}

} // namespace

std::wstring rtf_escaped(std::wstring_view text) {
    std::wstring escaped;
    for (wchar_t c : text) {
        if (c == L'\\' || c == L'{' || c == L'}') {
            escaped += L'\\';
            escaped += c;
        } else if (c > 0x7F) {
            // RTF's \uN takes a signed 16-bit number; "?" is what readers without Unicode show.
            escaped += L"\\u" + std::to_wstring(static_cast<int16_t>(c)) + L"?";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

std::wstring plain_line(unsigned text) {
    return support::format_wide(L"{\\rtf1\\ansi{\\fonttbl\\f0\\fswiss Calibri;}\\f0\\pard {\\fs18 %s}\\par}",
                                text_of(text).c_str());
}

std::wstring description_line(unsigned text) {
    return support::format_wide(L"{\\rtf1\\ansi{\\fonttbl\\f0\\fswiss Calibri;}\\f0\\pard { \\fs18 } %s\\par}",
                                text_of(text).c_str());
}

std::wstring success_line() {
    return support::format_wide(L"%s {\\cf2 \\fs18 %s} \\par}", coloured_head, text_of(text_id::success).c_str());
}

std::wstring failure_line(unsigned sentence) {
    return support::format_wide(L"%s {\\cf1 \\fs18 %s:} {\\cf0 \\fs18 %s}\\par}", coloured_head, fail_text().c_str(),
                                text_of(sentence).c_str());
}

std::wstring failure_with_link_line(unsigned sentence, const std::wstring& address) {
    return support::format_wide(L"%s{\\cf1 \\fs18 %s:} {\\fs18 %s \\par %s }\\par}", coloured_head,
                                fail_text().c_str(), text_of(sentence).c_str(), rtf_escaped(address).c_str());
}

std::wstring failure_with_system_text_line(unsigned sentence, uint32_t code, bool two_blanks) {
    // Cutting before escaping makes the limit count the message's own characters and keeps this
    // cut from splitting an escape.
    const std::wstring system_text = system_message(code).substr(0, system_text_limit);
    return support::format_wide(two_blanks ? L"%s {\\cf1 \\fs18 %s:}  {\\cf0 \\fs18 %s \\par (%s)}\\par}"
                                           : L"%s {\\cf1 \\fs18 %s:} {\\cf0 \\fs18 %s \\par (%s)}\\par}",
                                coloured_head, fail_text().c_str(), text_of(sentence).c_str(),
                                rtf_escaped(system_text).c_str());
}

std::wstring out_of_date_line(const latest_version_info& versions, const std::wstring& address) {
    // The sentence's own placeholders take the versions (every language keeps both, in order).
    const std::wstring sentence = support::format_wide(ui_text(text_id::version_out_of_date).c_str(),
                                                       versions.installed_text.c_str(), versions.latest_text.c_str());
    // The sentence is escaped only after the versions are filled in, so their text is covered too.
    return support::format_wide(L"%s {\\cf1 \\fs18 %s:} {\\cf0 \\fs18 %s %s} \\par}", coloured_head,
                                fail_text().c_str(), rtf_escaped(sentence).c_str(), rtf_escaped(address).c_str());
}

std::wstring separator_line() {
    // This colour table has no empty first entry, so here \cf0 is the grey itself, unlike in
    // coloured_head.
    return L"{\\rtf1{\\colortbl \\red190\\green190\\blue190;}{\\cf0 "
           L"-------------------------------------------------------------------------------------------------"
           L"} \\par}";
}

} // namespace zel::app
