// profile_files.cpp: the profile write refused for a path too long, and the bytes the profile
// functions cannot write back (see profile_files.h).
#include "framework/core/files/profile_files.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/files/profile_text.h"
#include "framework/core/files/whole_file.h"
#include "framework/core/text/string_conversion.h"

#include <windows.h>

namespace zel {

using files::rewrite_file_whole;
using files::set_profile_key;
using files::whole_rewrite;

// Sets one key by rewriting a whole file, and tells from a file's bytes whether the profile
// functions would change them. The write checks the path's length before anything else, then hands
// rewrite_file_whole a callback that edits a copy of the old bytes through set_profile_key; a
// missing file starts as an empty string. The check goes by the byte-order mark, then looks for
// null characters, then for text that does not decode. Neither function calls the other, so a
// caller that wants the check makes it first.
bool write_profile_string(std::wstring_view section, std::wstring_view key, const std::wstring& value,
                          const std::wstring& path) {
    if (path.size() >= MAX_PATH) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    const DWORD error = rewrite_file_whole(path, [&](const std::optional<std::string>& old) {
        std::string bytes = old.value_or(std::string());
        if (!set_profile_key(bytes, section, key, value)) {
            return whole_rewrite{.error = GetLastError()};
        }
        return whole_rewrite{.content = std::move(bytes)};
    });
    // The outcome arrives as a return value, so it is copied to the last error for the caller;
    // success sets it to zero.
    SetLastError(error);
    return error == ERROR_SUCCESS;
}

namespace {

constexpr std::string_view utf16_le_mark = "\xFF\xFE";
constexpr std::string_view utf16_be_mark = "\xFE\xFF";
constexpr std::string_view utf8_mark = "\xEF\xBB\xBF";

// The odd-length test also keeps units[i + 1] in range. A null character needs both bytes zero, so
// 'A' stored as 41 00 passes, and the byte order makes no difference.
profile_rewrite_fault utf16_fault(std::string_view units) {
    if (units.size() % 2 != 0) {
        return profile_rewrite_fault::undecodable_text;
    }
    for (std::size_t i = 0; i < units.size(); i += 2) {
        if (units[i] == '\0' && units[i + 1] == '\0') {
            return profile_rewrite_fault::null_character;
        }
    }
    return profile_rewrite_fault::none;
}

bool has_null_byte(std::string_view bytes) {
    return bytes.find('\0') != std::string_view::npos;
}

// ANSI text as the profile functions take it in and write it out again.
bool ansi_round_trips(std::string_view bytes) {
    try {
        // A conversion can succeed and still substitute characters, so the result is compared with
        // the original bytes as well.
        return to_narrow(code_page_to_wide(bytes, CP_ACP), CP_ACP) == bytes;
    } catch (const exceptions::error&) {
        return false;
    }
}

} // namespace

profile_rewrite_fault profile_rewrite_fault_of(std::string_view bytes) {
    if (bytes.starts_with(utf16_le_mark) || bytes.starts_with(utf16_be_mark)) {
        // Both UTF-16 marks are two bytes long, so the size of one serves for either.
        return utf16_fault(bytes.substr(utf16_le_mark.size()));
    }
    const bool utf8 = bytes.starts_with(utf8_mark);
    const std::string_view text = utf8 ? bytes.substr(utf8_mark.size()) : bytes;
    if (has_null_byte(text)) {
        return profile_rewrite_fault::null_character;
    }
    if (text.empty()) {
        return profile_rewrite_fault::none;
    }
    const bool decodes = utf8 ? utf8_to_wide_strict(text).has_value() : ansi_round_trips(text);
    return decodes ? profile_rewrite_fault::none : profile_rewrite_fault::undecodable_text;
}

} // namespace zel
