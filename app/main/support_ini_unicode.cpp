// support_ini_unicode.cpp: Support.ini in UTF-16LE with its mark (see support_ini_unicode.h).
#include "app/main/support_ini_unicode.h"

#include "app/main/support_ini_reading.h"

#include "support/collection/log/support_log.h"

#include "framework/core/files/profile_text.h"
#include "framework/core/files/whole_file.h"

#include <atomic>
#include <string>
#include <string_view>

namespace zel::app {

namespace {

constexpr std::string_view utf16_le_mark = "\xFF\xFE";
constexpr const wchar_t* section = L"Common";

void log_left_as_it_is() {
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true)) {
        support_log("Support.ini is left as it is: it has no byte-order mark and more than %u bytes, far more than a "
                    "settings file holds, so no key is written to it",
                    static_cast<unsigned>(support_ini_conversion_limit));
    }
}

void log_damage_left_as_it_is(support_ini_damage damage) {
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true)) {
        support_log("Support.ini is left as it is: it %s, so no key is written to it", damage_text(damage));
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

// Null characters after the whole text are where a write cut short left the file's end, and the
// reading takes them as its end: a key set behind them would put text after nulls, which reads as
// settings lost. They go, in the units of the file's encoding.
void drop_trailing_nulls(std::string& bytes) {
    const bool utf16 = bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF");
    const std::size_t unit = utf16 ? 2 : 1;
    const std::size_t text_start = utf16 ? 2 : (bytes.starts_with("\xEF\xBB\xBF") ? 3 : 0);
    if ((bytes.size() - text_start) % unit != 0) {
        return;
    }
    while (bytes.size() >= text_start + unit &&
           bytes.find_first_not_of('\0', bytes.size() - unit) == std::string::npos) {
        bytes.resize(bytes.size() - unit);
    }
}

// The file's refusals, told before anything is written; 0 when the key may go in.
DWORD refusal_of(const support_ini_head& head) {
    // Written anew, a file whose settings were lost would give every default, sending too, to
    // every later run.
    if (const support_ini_damage damage = damage_of(head); damage != support_ini_damage::none) {
        log_damage_left_as_it_is(damage);
        return head.error != 0 ? head.error : static_cast<DWORD>(ERROR_FILE_CORRUPT);
    }
    if (head.error != 0 && head.error != ERROR_FILE_NOT_FOUND) {
        return head.error;
    }
    if (head.error == 0 && !has_byte_order_mark(head.bytes) && !head.whole) {
        log_left_as_it_is();
        return ERROR_FILE_TOO_LARGE;
    }
    return 0;
}

// The new file's bytes: the old ones converted when unmarked (a missing file starts from the mark
// alone, which as a file's whole content is damage, so only a file that exists is judged), with
// the key set.
files::whole_rewrite with_key(const std::optional<std::string>& old, const wchar_t* key, const std::wstring& value) {
    if (old) {
        if (const DWORD refused = refusal_of({.bytes = *old, .whole = old->size() <= support_ini_conversion_limit});
            refused != 0) {
            return {.error = refused};
        }
    }
    std::string bytes = old.value_or(std::string(utf16_le_mark));
    if (!has_byte_order_mark(bytes)) {
        std::string converted;
        if (!to_unicode_form(bytes, converted)) {
            return {.error = GetLastError() != 0 ? GetLastError() : static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION)};
        }
        bytes = std::move(converted);
    }
    drop_trailing_nulls(bytes);
    if (!files::set_profile_key(bytes, section, key, value)) {
        return {.error = GetLastError()};
    }
    return {.content = std::move(bytes)};
}

} // namespace

DWORD write_support_ini_key(const std::wstring& path, const wchar_t* key, const std::wstring& value) {
    // What a file already holds is judged before its whole is read: a damaged one may be huge.
    if (const DWORD refused = refusal_of(read_support_ini_head(path)); refused != 0) {
        return refused;
    }
    return files::rewrite_file_whole(
        path, [&](const std::optional<std::string>& old) { return with_key(old, key, value); });
}

} // namespace zel::app
