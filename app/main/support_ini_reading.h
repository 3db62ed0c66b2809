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
// access is denied), which is told apart from a missing one.
//
// Every line counts as the profile functions read it, wherever it stands: after null bytes, and
// the last line without its line end. A file that may have lost lines (support_ini_doubt) is read
// so too, and a choice it does not state then takes its private value (support_choices.h).
//
// The rules: the encoding by byte-order mark (UTF-16LE, UTF-16BE, UTF-8), else the ANSI code
// page; lines end at CR or LF, alone or both, and are trimmed of white space; the first section
// whose trimmed name is "Common" (names and keys in any case) holds the keys; key and value are
// trimmed around the first '=', a null character ends each, and quotes that enclose a value are
// dropped; the first of a repeated key counts, also when it is a line without '=', which reads
// as missing.
//
//   const zel::app::support_ini_reading settings = zel::app::read_support_ini(path);
//   if (settings.choice(zel::app::auto_send_choice) == 1) { ... }
#pragma once
#include "app/main/support_choices.h"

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

// Why a file may have lost lines that held the user's choices. Every write of the tool and of the
// profile functions ends each line with its line end and puts no null character anywhere, and a
// settings file holds at least one line: a file that ends otherwise (a write cut short, zeros a
// crash left, an editor that saved no last line end), that holds null characters before text, or
// that holds no text at all may have held more than it shows.
enum class support_ini_doubt {
    none,
    no_bytes,             // cut after the file was emptied
    only_null_bytes,      // zeros where the text was, as a crash leaves a file
    mark_and_null_bytes,  // a byte-order mark (UTF-16 or UTF-8), then only zeros
    mark_only,            // a byte-order mark and nothing after it: cut before its first line
    null_before_text,     // null characters with text after them: zeros where part of the text was
    null_bytes_at_end,    // text, then zeros where its end was
    no_last_line_end,     // its last line goes on to the file's end without a line end
};

// What the doubt is, for support.log: "Support.ini <it>".
const char* doubt_text(support_ini_doubt doubt) noexcept;

struct support_ini_reading {
    // 0, or why the file exists but could not be read (ERROR_BAD_FILE_TYPE for what is no file
    // on a disk): every key then reads as missing, and is unknown.
    DWORD error = 0;
    // Why the file may have lost lines; its keys are read all the same.
    support_ini_doubt doubt = support_ini_doubt::none;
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
    // The number the file states, as GetPrivateProfileIntW reads it (a number in decimal, or after
    // 0x, 0o or 0b, up to its first other character, 0 without one); none when the key is
    // missing, has no '=' or an empty value, where those functions give their default.
    std::optional<int> stated(std::wstring_view key) const;
    // stated, else default_value.
    int number(std::wstring_view key, int default_value) const;
    // True when a choice of this key that the file does not state takes its private value: the
    // file may have lost lines, or cannot tell the key.
    bool takes_private(std::wstring_view key) const;
    // The value the tool takes for the choice: stated, else its private value or its default.
    int choice(const support_choice& choice) const;
    // Why a choice not stated takes its private value, for support.log ("Support.ini <it>");
    // empty when none does.
    std::string doubt_reason() const;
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

// What a file's first bytes say; a missing file reads as one without keys. Every reader and every
// writer of the file goes by this reading.
support_ini_reading reading_of(const support_ini_head& head);

// reading_of the file's first bytes.
support_ini_reading read_support_ini(const std::wstring& path);

} // namespace zel::app
