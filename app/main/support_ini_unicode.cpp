// support_ini_unicode.cpp: Support.ini in UTF-16LE with its mark (see support_ini_unicode.h).
#include "app/main/support_ini_unicode.h"

#include "app/main/support_ini_reading.h"

#include "support/collection/log/support_log.h"

#include "framework/core/files/profile_text.h"
#include "framework/core/files/whole_file.h"
#include "framework/core/text/nocase.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <string_view>

namespace zel::app {

namespace {

constexpr std::string_view utf16_le_mark = "\xFF\xFE";
constexpr std::string_view utf16_be_mark = "\xFE\xFF";
constexpr std::string_view utf8_mark = "\xEF\xBB\xBF";
constexpr const wchar_t* section = L"Common";

void log_left_as_it_is() {
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true)) {
        support_log("Support.ini is left as it is: it has no byte-order mark and more than %u bytes, far more than a "
                    "settings file holds, so no key is written to it",
                    static_cast<unsigned>(support_ini_conversion_limit));
    }
}

// The ANSI text as UTF-16LE bytes behind the mark (the profile functions read such a file in
// the same code page); false when the text cannot be converted.
bool to_unicode_form(std::string_view ansi, std::string& bytes) {
    std::wstring text(ansi.size(), L'\0');
    const int length = ansi.empty() ? 0
                                    : MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()),
                                                          text.data(), static_cast<int>(text.size()));
    if (length == 0 && !ansi.empty()) {
        return false;
    }
    text.resize(static_cast<std::size_t>(length));
    bytes.assign(utf16_le_mark);
    bytes.append(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
    return true;
}

// A marked file's text as units of its encoding: 16-bit units behind a UTF-16 mark (an odd last
// byte, half a unit cut short, goes), bytes behind the UTF-8 mark.
struct text_units {
    std::string_view mark;
    std::wstring units;

    explicit text_units(std::string_view bytes)
        : mark(bytes.starts_with(utf16_le_mark)   ? utf16_le_mark
               : bytes.starts_with(utf16_be_mark) ? utf16_be_mark
                                                  : utf8_mark) {
        bytes.remove_prefix(mark.size());
        if (mark == utf8_mark) {
            for (const char byte : bytes) {
                units.push_back(static_cast<wchar_t>(static_cast<unsigned char>(byte)));
            }
            return;
        }
        const bool big_endian = mark == utf16_be_mark;
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
            const auto first = static_cast<unsigned char>(bytes[i]);
            const auto second = static_cast<unsigned char>(bytes[i + 1]);
            units.push_back(static_cast<wchar_t>(big_endian ? first << 8 | second : second << 8 | first));
        }
    }

    std::string bytes() const {
        std::string result(mark);
        for (const wchar_t unit : units) {
            if (mark == utf8_mark) {
                result.push_back(static_cast<char>(unit));
            } else if (mark == utf16_be_mark) {
                result.push_back(static_cast<char>(unit >> 8));
                result.push_back(static_cast<char>(unit & 0xFF));
            } else {
                result.push_back(static_cast<char>(unit & 0xFF));
                result.push_back(static_cast<char>(unit >> 8));
            }
        }
        return result;
    }
};

// Null characters after the whole text are where a write cut short left the file's end: a key set
// behind them would put text after nulls. A file that may have lost lines also loses each line
// holding a null character, whose text the profile functions read only up to it (every choice of
// such a file is stated afresh), and its last line gets its line end: written so, the file reads
// the same by the tool and by the profile functions, and no longer leaves a doubt.
std::string made_whole(std::string_view bytes, bool lost_lines) {
    text_units text(bytes);
    std::wstring& units = text.units;
    units.erase(units.find_last_not_of(L'\0') + 1);
    if (!lost_lines) {
        return text.bytes();
    }
    std::wstring kept;
    for (std::size_t start = 0; start < units.size();) {
        const std::size_t end = std::min(units.find_first_of(L"\r\n", start), units.size());
        const std::size_t next = units.compare(end, 2, L"\r\n") == 0 ? end + 2 : std::min(end + 1, units.size());
        if (units.find(L'\0', start) >= end) {
            kept.append(units, start, next - start);
        }
        start = next;
    }
    if (!kept.empty() && kept.back() != L'\r' && kept.back() != L'\n') {
        kept += L"\r\n";
    }
    units = std::move(kept);
    return text.bytes();
}

// The file's refusals, told before anything is written; 0 when the key may go in.
DWORD refusal_of(const support_ini_head& head) {
    if (head.error != 0 && head.error != ERROR_FILE_NOT_FOUND) {
        return head.error;
    }
    if (head.error == 0 && !has_byte_order_mark(head.bytes) && !head.whole) {
        log_left_as_it_is();
        return ERROR_FILE_TOO_LARGE;
    }
    return 0;
}

// Each choice of a file that may have lost lines, but the key being written, as the tool took it:
// what the file stated, else its private value. So the file says what the tool does.
DWORD restate_choices(std::string& bytes, const support_ini_reading& reading, const wchar_t* key,
                      restated_choices& restated) {
    for (const support_choice& choice : support_choices) {
        if (nocase::compare(choice.key, key) == 0) {
            continue;
        }
        const std::wstring value = std::to_wstring(reading.choice(choice));
        if (!files::set_profile_key(bytes, section, choice.key, value)) {
            return GetLastError();
        }
        if (!reading.stated(choice.key)) {
            restated.taken_off.emplace_back(choice.key);
        }
    }
    restated.doubt = reading.doubt;
    return 0;
}

// The new file's bytes: the old ones converted when unmarked (a missing file starts from the mark
// alone), made whole, with the key set.
files::whole_rewrite with_key(const std::optional<std::string>& old, const wchar_t* key, const std::wstring& value,
                              restated_choices& restated) {
    const support_ini_head head{.bytes = old.value_or(std::string()),
                                .whole = !old || old->size() <= support_ini_conversion_limit};
    if (old) {
        if (const DWORD refused = refusal_of(head); refused != 0) {
            return {.error = refused};
        }
    }
    // A missing file is no file that lost lines: it gives the defaults.
    const support_ini_reading reading = old ? reading_of(head) : support_ini_reading{};
    std::string bytes = old.value_or(std::string(utf16_le_mark));
    if (!has_byte_order_mark(bytes)) {
        std::string converted;
        if (!to_unicode_form(bytes, converted)) {
            return {.error = GetLastError() != 0 ? GetLastError() : static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION)};
        }
        bytes = std::move(converted);
    }
    const bool lost_lines = reading.doubt != support_ini_doubt::none;
    bytes = made_whole(bytes, lost_lines);
    restated = {};
    if (lost_lines) {
        if (const DWORD error = restate_choices(bytes, reading, key, restated); error != 0) {
            return {.error = error};
        }
    }
    if (!files::set_profile_key(bytes, section, key, value)) {
        return {.error = GetLastError()};
    }
    return {.content = std::move(bytes)};
}

} // namespace

DWORD write_support_ini_key(const std::wstring& path, const wchar_t* key, const std::wstring& value,
                            restated_choices* restated) {
    // What a file already holds is judged before its whole is read: a damaged one may be huge.
    if (const DWORD refused = refusal_of(read_support_ini_head(path)); refused != 0) {
        return refused;
    }
    restated_choices stated;
    const DWORD error = files::rewrite_file_whole(
        path, [&](const std::optional<std::string>& old) { return with_key(old, key, value, stated); });
    if (error != 0 || stated.doubt == support_ini_doubt::none) {
        return error;
    }
    std::wstring taken_off;
    for (const std::wstring& choice : stated.taken_off) {
        taken_off += (taken_off.empty() ? L"" : L", ") + choice + L"=" + std::to_wstring(private_choice_value);
    }
    support_log("Support.ini %s: it is written whole with %S and now states each choice as the tool takes it; taken "
                "as off, as it did not state them: %S",
                doubt_text(stated.doubt), key, taken_off.empty() ? L"none" : taken_off.c_str());
    if (restated != nullptr) {
        *restated = std::move(stated);
    }
    return error;
}

} // namespace zel::app
