// support_ini_reading.h: the keys of "Support.ini" as the tool reads them.
//
// The system's profile functions load a whole file to read one key, and fail on a file of some
// hundred MB (a damaged one) as if every key were missing: a user's "AutoSend=0" would read as
// the default 1 and the package would be sent. The tool reads the file itself, by the same rules
// as those functions, and no more of it than a conversion reads (support_ini_conversion_limit,
// support_ini_unicode.h): a damaged file gives the keys of the whole lines of its first part. A
// key that part does not hold is unknown, not missing, unless the part holds the whole of the
// section that counts: the file may hold it further on, where the profile functions would read
// it. Nor is a key known of a file that exists but cannot be read (another program holds it,
// access is denied), which is told apart from a missing one, or of a file whose settings were
// lost (support_ini_damage): the user's settings were there, and none of them is known.
//
// The rules: the encoding by byte-order mark (UTF-16LE, UTF-16BE, UTF-8), else the ANSI code
// page; lines end at CR or LF, alone or both, and are trimmed of white space; the first section
// whose trimmed name is "Common" (names and keys in any case) holds the keys; key and value are
// trimmed around the first '=', a null character ends each, and quotes that enclose a value are
// dropped; the first of a repeated key counts, also when it is a line without '=', which reads
// as missing.
//
//   const zel::app::support_ini_reading settings = zel::app::read_support_ini(path);
//   if (!settings.unknown(L"AutoSend") && settings.number(L"AutoSend", 1) == 1) { ... }
#pragma once
#include "framework/core/files/file_head.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <windows.h>

namespace zel::app {

// A key of section "Common" and its value; none for a line without '='.
using support_ini_key = std::pair<std::wstring, std::optional<std::wstring>>;

// A file that exists and holds no settings it can be trusted for, where a write cut short or
// something put in the file's place left it. The profile functions end every line they write with
// CR LF and never write a null character, and a settings file holds at least one line; so a file
// of just a byte-order mark, one that ends inside its last line, or one with null characters
// before text was cut or damaged: the keys it still shows would give the defaults (sending on) in
// place of the user's lost ones.
// Null characters after the whole text (as a crash leaves a file's end) and a last line without
// its line end that is a whole key or header (as an editor saves one) are sound.
enum class support_ini_damage {
    none,
    no_bytes,             // cut after the file was emptied
    only_null_bytes,      // zeros where the text was, as a crash leaves a file
    mark_and_null_bytes,  // a byte-order mark (UTF-16 or UTF-8), then only zeros
    mark_only,            // a byte-order mark and nothing after it: cut before its first line
    null_before_text,     // null characters with text after them: zeros where part of the text was
    cut_last_line,        // ends inside its last line: neither a whole key with '=' nor a whole header
    not_a_file,           // a pipe or a device (a link may name one)
};

// What the damage is, for support.log: "Support.ini <it>".
const char* damage_text(support_ini_damage damage) noexcept;

struct support_ini_reading {
    // 0, or why the file exists but could not be read: every key then reads as missing.
    DWORD error = 0;
    // Why the file holds no settings (error is ERROR_FILE_CORRUPT then, or ERROR_BAD_FILE_TYPE
    // for no file at all).
    support_ini_damage damage = support_ini_damage::none;
    // The file is larger than the limit: only the whole lines of its first part were read.
    bool partial = false;
    // The section "Common" that counts was read to its end: false when the part read ends
    // inside it or before it.
    bool common_whole = true;
    // Section "Common", in the file's order.
    std::vector<support_ini_key> common;

    // The value as GetPrivateProfileStringW gives it, cut to 260 characters; none when missing.
    std::optional<std::wstring> text(std::wstring_view key) const;
    // True when what the file says of the key cannot be known: the file could not be read, or the
    // part read does not hold the key and may not hold all of section "Common".
    bool unknown(std::wstring_view key) const;
    // The value as GetPrivateProfileIntW reads it (a number in decimal, or after 0x, 0o or 0b,
    // up to its first other character, 0 without one); default_value when missing or empty.
    int number(std::wstring_view key, int default_value) const;
    // "key=value, ..." of section "Common", for the log.
    std::wstring common_text() const;

private:
    const support_ini_key* find(std::wstring_view key) const;
};

// The file's first bytes, at most support_ini_conversion_limit.
using support_ini_head = files::file_head;
support_ini_head read_support_ini_head(const std::wstring& path);

// True when the bytes begin with a byte-order mark: UTF-16LE, UTF-16BE or UTF-8.
bool has_byte_order_mark(std::string_view bytes) noexcept;

// The damage of a file read; none for a sound file and for one that is missing or could not be
// read for another reason. Every reader and every writer of the file goes by this verdict.
support_ini_damage damage_of(const support_ini_head& head) noexcept;

// A missing file reads as one without keys.
support_ini_reading read_support_ini(const std::wstring& path);

} // namespace zel::app
