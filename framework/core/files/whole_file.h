// whole_file.h: putting new whole content in place of a file, so that the file is at every
// instant its old whole content or its new whole content, whenever the process is ended.
//
// A file is never truncated or written in place. The new content goes into a new file beside it
// (created new, under the file's name followed by new_file_suffix, so that nothing already there
// is opened and what a killed writer left is known as its own), is flushed, and then put in the
// file's place in one step (a rename that replaces it). The new file carries what the old one did first: its attributes and its
// access list. A file that does not exist yet is created by a rename that does not replace, so a
// file made meanwhile by another writer is never clobbered. New files a killed writer left beside
// the file are removed the next time the file is written.
//
// Writers of one file take turns (a mutex named after it, shared by every process of the session)
// from reading the old file to replacing it, so two writers of different keys never lose each
// other's change. The old file is also locked over its whole range while it is read and the new
// one written (as the framework's INI files lock it, for programs that write it in place), and
// after the lock is granted it is checked to be still the file the path names: a writer that
// waited on the lock of a file since replaced starts again on the new one.
//
// Refused, the file left exactly as it was, with the Win32 code: a read-only file, or one whose
// rights keep it from this user (ERROR_ACCESS_DENIED; Wine's rename replaces either where the
// folder is writable, so the file itself is asked: write_refusal), a link at the path or a file
// with a second name (ERROR_CANT_ACCESS_FILE: the file replaced would be another's, and
// a link would be replaced by a file), a folder that denies creating the new file, and a file
// another program holds open for longer than a moment (a rename cannot replace an open file).
//
//   if (const DWORD error = zel::files::replace_file_whole(path, bytes); error != ERROR_SUCCESS) log(error);
//   zel::files::rewrite_file_whole(path, [&](const std::optional<std::string>& old) {
//       return zel::files::whole_rewrite{.content = with_key(old.value_or(""), key, value)};
//   });
#pragma once
#include "framework/core/files/file_range_lock.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <windows.h>

namespace zel::files {

// What a new file beside its target is named after: "<target>" followed by this, and, when that
// name is taken, by '-' and 16 hexadecimal digits.
inline constexpr std::wstring_view new_file_suffix = L".caseloom-new";

// ERROR_SUCCESS, or the Win32 code of the failure with the file untouched.
DWORD replace_file_whole(const std::wstring& path, std::string_view content);

// What a read-modify-write makes of the old bytes: new content to put in place, or none to leave
// the file as it is (so is content equal to the old bytes); a non-zero error leaves it as it is
// too and is the result.
struct whole_rewrite {
    DWORD error = ERROR_SUCCESS;
    std::optional<std::string> content;
};

// Called with the old bytes, none when the file does not exist. It may be called more than once,
// when another writer replaced the file meanwhile.
using whole_change = std::function<whole_rewrite(const std::optional<std::string>& old)>;

struct whole_rewrite_rules {
    // Waits for the exclusive lock of the old file; by default up to 50 attempts 100 ms apart.
    std::function<bool(HANDLE file, file_range_lock& lock)> lock;
    // Called with the new file, written whole, just before it is put in place (in the writer's
    // turn): what it reads of the file is what the path will hold. A failure leaves the file as
    // it is.
    std::function<DWORD(HANDLE new_file)> written;
};

DWORD rewrite_file_whole(const std::wstring& path, const whole_change& change, const whole_rewrite_rules& rules = {});

// Whether this user may write the file: not when it is read-only, nor when an open for writing
// (shared with every other opener, closed at once) is refused, which tells what the attribute does
// not (Wine shows it only for a file that nobody may write). ERROR_SUCCESS when it may, when there
// is no file, or when another program holds it for now (the write itself finds out); otherwise
// ERROR_ACCESS_DENIED for a read-only file or one whose rights refuse this user, or the open's code.
DWORD write_refusal(const std::wstring& path) noexcept;

// Removes the new files a killed writer left beside the file: only files that are themselves
// (never through a link: under Wine deleting a link to a file deletes its target), and none that
// a writer holds open. Done by every write of the file; callable on its own.
void remove_stray_new_files(const std::wstring& path) noexcept;

} // namespace zel::files
