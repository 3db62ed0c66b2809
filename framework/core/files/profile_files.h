// profile_files.h: writing a key of an .ini file as the system's profile functions write it.
//
// Those functions rewrite the file in place (emptied first, then written section by section), so
// a process ended meanwhile leaves it empty or cut. The key is set in the file's bytes in memory
// instead (profile_text.h: every other byte kept) and the whole new file put in place of the old
// one (whole_file.h: read-only files, links and second names refused, the file as it was). A
// missing file is made in the ANSI code page, as they make it.
//
// Wine's profile functions take the file's full path into a buffer of MAX_PATH characters and,
// when it does not fit, go on with whatever the buffer holds: the key lands in a file of a
// garbage name in the current folder. Such a file could not be read back through them, so a path
// that long is refused here, on every system alike.
//
// To write one key, those functions read the whole file and write all of it again, and what they
// cannot hold is lost: they keep each line's text as a C string, so a null character cuts off
// the rest of its line (a UTF-16 file without its byte-order mark, read as ANSI text, comes back
// as lines of '='), and they decode and encode the whole text, so bytes that do not decode in
// the file's encoding come back changed. profile_rewrite_fault_of finds both in a file's bytes,
// the encoding taken from the byte-order mark as they take it (UTF-16LE, UTF-16BE, UTF-8, else the
// ANSI code page), so that a file of another program is left alone instead.
//
//   if (!zel::write_profile_string(L"Common", L"LatestPackage", path, ini_path)) log(GetLastError());
//   if (zel::profile_rewrite_fault_of(bytes) != zel::profile_rewrite_fault::none) { /* leave it */ }
#pragma once
#include <string>
#include <string_view>

namespace zel {

// The key written for a path the profile functions can take; false with the last error set:
// ERROR_FILENAME_EXCED_RANGE for a path of MAX_PATH characters or more, else as set_profile_key
// and rewrite_file_whole fail, the file as it was.
bool write_profile_string(std::wstring_view section, std::wstring_view key, const std::wstring& value,
                          const std::wstring& path);

enum class profile_rewrite_fault {
    none,              // the profile functions write these bytes back as they are
    null_character,    // a null character, whose line they would cut
    undecodable_text,  // bytes that do not decode in the file's encoding and back as they were
};

profile_rewrite_fault profile_rewrite_fault_of(std::string_view bytes);

} // namespace zel
