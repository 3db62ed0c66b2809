// file_listings.h: the product's program files and log files, and the system-information
// report, as health reports.
//
// Program files carry a SHA-256 for executables, drivers and manifests: taken from the
// product's hash cache when it knows the file, else computed and offered back to it. A
// sub-folder that cannot be read is skipped with a line in the log; the rest is listed. Both
// folders are listed through the door (foreign_folder.h): one that leads elsewhere gives no
// report, and a file that is a link or lies elsewhere is left out of it, its size, version and
// digest unread (the door says so in the log, naming only the product's path). The
// system-information tool runs without a window and within the tool time limit; one that
// outlives it is ended and no report is written. Its report is written only when the tool ended
// with 0 and left a file that is not empty (child_output.h says how anything else fails).
//
//   zel::support_fwk::health::program_files_report();   // health\ProgramFiles.txt
#pragma once
#include "support/collection/health/health_report.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <windows.h>

namespace zel::support_fwk::health {

void program_files_report();
void log_files_report();
void ms_info_report();

// Every file below the folder that matches the mask, with digests as described above; nothing
// when the door refused the folder. Throws "Unable to enumerate directory '...'" when the folder
// itself cannot be read.
std::optional<std::vector<listed_file>> list_files_with_sha256(const std::wstring& folder, const std::wstring& mask);

// Runs "<expanded program>" [arguments] without a window within limit_ms (what is left of its
// item's tool time limit) and returns its exit code; with hide_windows the program's first
// top-level window is hidden once it waits for input. Throws as run_and_capture, including 1460
// after ending a program that outlived its limit and the cancellation of its task, but never for
// the exit code.
DWORD run_and_wait(const std::wstring& program, const std::wstring& arguments, bool hide_windows, DWORD limit_ms);

// The whole file. Throws zel::exceptions::error "get_file_content '<path>'" (open),
// "get_file_content: GetFileSizeEx", 223 "get_file_content" from 2 GiB on, "get_file_content:
// ReadFile".
std::vector<uint8_t> get_file_content(HANDLE file);
std::vector<uint8_t> get_file_content(const std::wstring& path);

} // namespace zel::support_fwk::health
