// child_output.h: running a program for the package and judging what it left before it is
// packed.
//
// A program's output goes into the package only when the program succeeded (exit code 0) and
// the output is whole by what it holds. The exit code alone does not tell: Wine's reg.exe does
// not check its writes and, on a full disk, leaves a cut or empty export and ends with 0; and
// under Wine's own debugger (its default) a program that crashed ends with 0 as well. A registry
// export is whole when it starts with the UTF-16LE byte-order mark and the line "Windows
// Registry Editor Version 5.00" and ends with a complete line and the blank line that closes its
// last key (CR LF twice), as reg.exe writes it on Windows and under Wine; an output of a format
// that is not ours to know (the embedded tool's, the system-information report) must hold at
// least one byte; what the program printed, written here as it arrived, is checked by that
// write and needs only the program's success.
//
// An output that is not packed gets a line in "support.log" naming the item and the program's
// exit code, and fails as much as it has to:
//  - the volume of the output has less than low_space_margin free right after the program
//    ended: a full disk may have cut the output or made the program fail, and the package ends
//    as on a full disk (112);
//  - the program ended with a code other than 0: only the item fails (a registry link that leads
//    back to its key makes reg.exe crash on every run, which must not make packages impossible
//    on that machine);
//  - the program ended with 0 but its output is not whole, on a disk with room: a full disk that
//    has room again by now may have cut it, so the program runs once more; when its output is
//    not whole again, on a disk with room again, the disk is not the cause: the program failed
//    without saying so, which fails only the item.
//
//   const uint32_t refused = zel::support_fwk::run_and_judge(
//       {archive_name, out, output_format::registry_export}, [&] { return run_and_wait(reg, arguments, false); });
//   if (refused != 0) return;  // logged, and the package marked as it needs
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <windows.h>

namespace zel::support_fwk {

enum class output_format {
    registry_export, // reg.exe's ".reg" file
    opaque,          // a file of a format not ours to know
    printed,         // what the program printed, or no file at all
};

// Free space below this on the output's volume explains a failure as a full disk.
inline constexpr uint64_t low_space_margin = 1 << 20;

struct child_output {
    std::wstring item; // the archive name, or the command when the output is not packed as a file
    std::wstring path; // the output file; empty when there is none
    output_format format = output_format::opaque;
};

// One run of the program: its exit code, or nothing when it was ended at its time limit (which
// the run has logged). Exceptions pass through run_and_judge.
using child_run = std::function<std::optional<DWORD>()>;

// Runs the program (once more where said above) and judges its output: 0 when it may be packed
// as whole. Otherwise, after the lines in "support.log" and the package's mark, why not:
// ERROR_TIMEOUT (the program was ended at its limit), ERROR_DISK_FULL (the output's volume is low
// on space), ERROR_PROCESS_ABORTED (the program ended with a code other than 0),
// ERROR_FILE_NOT_FOUND or ERROR_INVALID_DATA (it ended with 0 twice and left no output, or one
// that is not whole). Callable from any thread.
uint32_t run_and_judge(const child_output& output, const child_run& run);

// True when the file holds a whole output of the format; a missing file is not whole.
bool output_is_whole(const std::wstring& path, output_format format);

// "code N (0xXXXXXXXX)": a program's exit code as the lines of "support.log" name it.
std::wstring exit_code_text(DWORD exit_code);

// The bytes free to this process on the volume that holds the folder; nothing when they cannot
// be read. Tests install a reading of their own; null restores the system's.
using free_space_reader = std::optional<uint64_t> (*)(const std::wstring& folder);
void set_free_space_reader(free_space_reader reader) noexcept;

} // namespace zel::support_fwk
