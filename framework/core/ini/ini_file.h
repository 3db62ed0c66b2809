// ini_file.h: an INI file in memory (a root section and the file's text encoding), with
// loading and saving under byte-range locks.
//
// File format: encoding by byte-order mark (FF FE UTF-16LE, FE FF UTF-16BE, otherwise UTF-8
// with or without EF BB BF); lines ending at CR, LF or both; sections as "[a]" and nested ones as
// "[a.b]"; "key=value" lines, those before the first header in the section with the empty name
// (written back before the first header, where the system's profile functions read them too);
// ';' comment lines; as written, nothing trimmed or escaped. Comments, blank lines and the order
// of entries are not kept: a saved file lists everything in case-insensitive order.
//
// Other programs' files are read as far as the tree can hold them, but a tree that could not
// hold all of its file is never written back (serialize and save fail with ERROR_INVALID_DATA,
// 13), since that would change the file for every other reader:
//  - text without a byte-order mark that is not valid UTF-8 (an ANSI file, as the Windows
//    profile functions write it) is read in the ANSI code page and marked with encoding
//    ansi_code_page;
//  - text without a byte-order mark that holds a null byte (UTF-16 without its mark, or a file
//    a crash left with zeros) or UTF-8 beyond ASCII (which the profile functions read in the
//    ANSI code page, and would read otherwise once written with the mark), and text with a line
//    the tree has no place for (ini_parse.cpp), are read as far as they go and marked as not
//    holding every line.
//
// Another program's file can also be read as the system's profile functions read it
// (reading::as_profile_functions, ini_section.h): the reading those functions give, never
// written back. Saving writes only the path's own file, never through a link nor into a file
// with a second name (open_own_file, ini_file_access.h).
//
// Every operation returns a success flag and leaves a Win32 code in the thread's last error
// (0 on success); none throws for a file problem. Opening is retried while another program
// holds the file without sharing (ERROR_SHARING_VIOLATION, 32), and so is taking the lock
// (ERROR_LOCK_VIOLATION, 33); see ini_file_access.h.
//
//   zel::ini::ini_file file;
//   if (file.load(path)) {
//       std::wstring email = file.root().find_section(L"Common").get_string(L"Email", L"");
//       file.root().get_or_create_section(L"Common")[L"Email"] = L"x@y.z";
//       file.save(path);
//   }
#pragma once
#include "framework/core/ini/ini_section.h"

#include <cstdint>
#include <string>
#include <string_view>

#include <windows.h>

namespace zel::ini::encoding {

inline constexpr std::int32_t ansi_code_page = 0;  // read from a BOM-less non-UTF-8 file; not writable
inline constexpr std::int32_t utf8 = 1;            // written with EF BB BF
inline constexpr std::int32_t utf16_be = 2;
inline constexpr std::int32_t utf16_le = 3;

} // namespace zel::ini::encoding

namespace zel::ini {

class ini_file {
public:
    ini_file() = default;
    ini_file(const ini_file&) = default;
    ini_file& operator=(const ini_file&) = default;
    // Moving hands over the whole tree; the source is left empty (its encoding stays).
    ini_file(ini_file&& other) noexcept;
    ini_file& operator=(ini_file&& other) noexcept;

    section& root() noexcept { return root_; }
    const section& root() const noexcept { return root_; }
    std::int32_t encoding() const noexcept { return encoding_; }
    void set_encoding(std::int32_t encoding) noexcept { encoding_ = encoding; }
    // False when the decoded file held what the tree cannot write back (see above).
    bool holds_every_line() const noexcept { return holds_every_line_; }

    // Reads the framework's own file as written, under a shared lock. On failure the tree is
    // unchanged. Another program's file is read only through the door (ini_foreign.h).
    bool load(const std::wstring& path);
    // Reads from the handle's position to the end and decodes it. On failure the tree is unchanged.
    bool read(HANDLE file, reading how = reading::as_written);
    // Sets the encoding from the bytes, empties the tree and parses the text into it. Throws
    // zel::exceptions::error for text no tree may hold (a header nested deeper than
    // max_section_depth, 13); read and load give that code as their failure instead. Read as the
    // profile functions read it, text without a byte-order mark is in the ANSI code page, as
    // they take it, and the tree is never written back.
    void decode(std::string_view bytes, reading how = reading::as_written);

    // The file image in the tree's encoding. Fails with 13 for an ansi_code_page tree or one that
    // does not hold every line of its file, 87 for another unknown encoding or for names and
    // values that cannot be written (ini_text_rules.h).
    bool serialize(std::string& bytes) const;
    // Writes the image at the handle's position and ends the file there. The file first grows
    // to its new size (with zeros), so a full disk fails before anything is overwritten; a
    // write that stores fewer bytes fails (29 when the system set no code) and never ends the
    // file, so nothing after the short write is cut off.
    bool write(HANDLE file) const;
    // Puts the whole image in place of the file (files::replace_file_whole rules: the file is
    // its old or its new content at every instant), its old one locked exclusively meanwhile; a
    // missing file is created, and an image that cannot be made leaves the file as it is.
    bool save(const std::wstring& path) const;

private:
    section root_;
    std::int32_t encoding_ = encoding::utf16_le;
    bool holds_every_line_ = true;
};

} // namespace zel::ini
