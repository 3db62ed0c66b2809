// child_output.h: running a program for the package and judging what it left before it is
// packed.
//
// A program's output goes into the package only when the program succeeded (exit code 0) and
// the output is whole by what it holds. The exit code alone does not tell: Wine's reg.exe does
// not check its writes and, on a full disk, loses them and ends with 0; and under Wine's own
// debugger (its default) a program that crashed ends with 0 as well. A registry export is whole
// when it holds what its tree in the registry holds, line by line as reg.exe writes it
// (registry_export_contents.h); an output of a format that is not ours to know (the embedded
// tool's, the system-information report) must hold at least one byte; what the program printed,
// written here as it arrived, is checked by that write and needs only the program's success.
//
// An output that is not packed gets a line in "support.log" naming the item and the program's
// exit code. It is a full disk, and the package ends as on one (112), only on evidence that the
// disk stopped the output:
//  - the program says so: it ended with 112 or 39 (the embedded tool checks its writes and does);
//  - the output is not whole, and the volume that holds it has less than low_space_margin free
//    right after the program ended, the cut output still on it.
// Otherwise only the item fails:
//  - a program that ended with another code and left a whole output failed by itself, whatever
//    the disk: a failing system-information tool on a disk with little room is no full disk;
//  - an export of a tree that leads back into itself can never be whole: reg.exe would write
//    until it crashes, filling the disk for the package's other writers meanwhile, so it is not
//    run for such a tree; a tree that comes to lead back into itself while reg.exe runs fails
//    the item when the export is judged, and what reg.exe wrote is removed with it;
//  - a program that ended with another code and left no whole output, on a disk with room;
//  - a program that ended with 0 but left an output that is not whole, on a disk with room, runs
//    once more, since a disk full for a moment that has room again may have cut it; when that
//    run too leaves no whole output on a disk with room, the program failed without saying so.
// The item's time limit counts from its first run: the second gets what is left of it.
//
//   const uint32_t refused = zel::support_fwk::run_and_judge(
//       {archive_name, out, output_format::registry_export, key, limit_ms},
//       [&](DWORD limit_ms) { return run_and_wait(reg, arguments, false, limit_ms); });
//   if (refused != 0) return;  // logged, and the package marked as it needs
#pragma once
#include "support/collection/exported_tree.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <windows.h>

namespace zel::support_fwk {

enum class output_format {
    registry_export, // reg.exe's ".reg" file of child_output::key
    opaque,          // a file of a format not ours to know
    printed,         // what the program printed, or no file at all
};

// Free space below this on the output's volume, with the output not whole, explains it as cut by
// a full disk.
inline constexpr uint64_t low_space_margin = 1 << 20;

struct child_output {
    std::wstring item; // the archive name, or the command when the output is not packed as a file
    std::wstring path; // the output file; empty when there is none
    output_format format = output_format::opaque;
    exported_key key;           // what a registry export exports
    DWORD limit_ms = INFINITE;  // the item's time limit, shared by its runs
};

// One run of the program within the limit given: its exit code, or nothing when it was ended at
// that limit (which the run has logged). Exceptions pass through run_and_judge.
using child_run = std::function<std::optional<DWORD>(DWORD limit_ms)>;

// Runs the program (once more where said above) and judges its output: 0 when it may be packed
// as whole. Otherwise, after the lines in "support.log" and the package's mark, why not:
// ERROR_TIMEOUT (the program was ended at the item's limit, or no time was left for its second
// run), ERROR_DISK_FULL (the disk stopped the output), ERROR_PROCESS_ABORTED (the program ended
// with a code other than 0), ERROR_FILE_NOT_FOUND or ERROR_INVALID_DATA (it left no output, or
// one that is not whole, and ended with 0 twice; an export that cannot end at once).
// Callable from any thread.
uint32_t run_and_judge(const child_output& output, const child_run& run);

// "code N (0xXXXXXXXX)": a program's exit code as the lines of "support.log" name it.
std::wstring exit_code_text(DWORD exit_code);

// The bytes free to this process on the volume that holds the folder; nothing when they cannot
// be read. Tests install a reading of their own; null restores the system's.
using free_space_reader = std::optional<uint64_t> (*)(const std::wstring& folder);
void set_free_space_reader(free_space_reader reader) noexcept;

} // namespace zel::support_fwk
