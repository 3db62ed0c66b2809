// file_listings.cpp: program files, log files and the system-information report (see
// file_listings.h).
#include "support/collection/health/file_listings.h"

#include "framework/core/digest/file_digest.h"
#include "framework/core/digest/sha256_hash.h"
#include "framework/core/exceptions/exceptions.h"
#include "framework/core/files/foreign_folder.h"
#include "framework/core/files/temp_files.h"
#include "framework/core/handles/handle.h"
#include "support/collection/child_output.h"
#include "support/collection/command_run.h"
#include "support/collection/health/usn_tracker.h"
#include "support/collection/script/script_environment.h"

#include <optional>

namespace zel::support_fwk::health {

namespace {

// The comparison is exact, so only the lower-case endings count; a path ending in ".DLL" would get
// no digest from list_files.
bool is_hashed(const std::wstring& path) {
    return path.ends_with(L".dll") || path.ends_with(L".exe") || path.ends_with(L".sys") || path.ends_with(L".manifest");
}

// The SHA-256 of the file as the door opened it: the hash cache's when it knows the file, else
// computed and offered back to it.
std::vector<uint8_t> digest_of(HANDLE file) {
    // A cache that throws and a cache that has no entry for the file lead to the same place: the
    // digest is computed below. A failing cache therefore never costs the listing an entry.
    try {
        if (const auto stored = usn_tracker::get_sha256(file)) {
            return {stored->begin(), stored->end()};
        }
    } catch (const exceptions::error&) {
        // No cache to ask: compute it here.
    }
    // Declared outside the try, and filled before set_sha256 is called, so that a throw while
    // offering the digest to the cache still returns the computed bytes.
    std::vector<uint8_t> digest;
    try {
        root::sha256 hash;
        root::digest result(hash);
        root::digest::of_file(hash, file, result.data());
        digest = result.bytes();
        usn_tracker::set_sha256(file, digest);
    } catch (const exceptions::error&) {
        // A digest already computed stays; a failed one leaves the entry without.
    }
    return digest;
}

// The listing of the folder, with digests when asked; nothing when the door refused the folder
// (it has said why).
std::optional<std::vector<listed_file>> list_files(const std::wstring& folder_path, const std::wstring& mask,
                                                   bool with_digests) {
    // Only a refusal ends here with nullopt. A folder that failed to open for another reason goes
    // on to for_each_directory_entry, where the failure surfaces as the exception the header
    // describes.
    const files::foreign_folder folder = files::open_foreign_folder(folder_path, files::foreign_use::list);
    if (files::is_refusal(folder.error())) {
        return std::nullopt;
    }
    std::vector<listed_file> listed;
    files::for_each_directory_entry(folder, mask, true, true, [&](files::directory_entry&& entry, HANDLE file) {
        // The entry is moved first, so the test below must read the path from found and no longer
        // from entry. A file that comes without a usable handle is still listed, just with an
        // empty digest.
        listed_file found{std::move(entry), {}};
        if (with_digests && file != INVALID_HANDLE_VALUE && is_hashed(found.entry.path)) {
            found.digest = digest_of(file);
        }
        listed.push_back(std::move(found));
    });
    return listed;
}

// A refused folder writes nothing at all, whereas a folder without files gives an engaged but
// empty vector and so a report that holds only the byte-order mark.
void write_listing(const wchar_t* name, const std::wstring& folder, bool with_digests) {
    if (const auto listed = list_files(folder, L"*", with_digests)) {
        write_report(name, render_file_list(*listed));
    }
}

// EnumWindows callback; the process id travels in the LPARAM. TRUE moves on to the next top-level
// window, and FALSE ends the enumeration once one window of that process is hidden, so further
// windows of it stay as they are.
BOOL CALLBACK hide_first_window(HWND window, LPARAM process_id) {
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != static_cast<DWORD>(process_id)) {
        return TRUE;
    }
    ShowWindow(window, SW_HIDE);
    return FALSE;
}

} // namespace

std::optional<std::vector<listed_file>> list_files_with_sha256(const std::wstring& folder, const std::wstring& mask) {
    return list_files(folder, mask, true);
}

void program_files_report() {
    write_listing(L"ProgramFiles.txt", Environment::instance()->expandPath(L"%ZelProgramDirectoryRoot%").text, true);
}

// Log files are listed without digests, so none of them is read for hashing.
void log_files_report() {
    write_listing(L"LogFiles.txt", Environment::instance()->expandPath(L"%ZelDataDirectory%\\log").text, false);
}

// The tool writes its report into a temporary file, run_and_judge decides from the exit code and
// that file whether it counts, and only a result of 0 lets the content go into the package.
// Otherwise the function returns quietly, without an exception of its own.
void ms_info_report() {
    const std::wstring output = files::make_unique_temp_name(files::get_temp_directory());
    // Set up before the tool runs, so the temporary file goes away on each path out: success,
    // early return or exception.
    const files::delete_on_exit output_guard(output);
    const std::wstring arguments = L"/nfo \"" + output + L"\"";
    const child_output judged{L"health\\MsInfo.nfo", output, output_format::opaque, {}, get_tool_time_limit()};
    // The limit passed on is the one run_and_judge hands to the lambda, not a fresh
    // get_tool_time_limit(), so the run keeps to what is left of the item's time.
    if (run_and_judge(judged, [&](DWORD limit_ms) {
            return run_and_wait(L"%SystemRoot%\\System32\\msinfo32.exe", arguments, true, limit_ms);
        }) != 0) {
        return;
    }
    write_report(L"MsInfo.nfo", render_raw_output(get_file_content(output)));
}

// Unlike run_and_capture, this hands a non-zero exit code back to the caller; only a run without
// an exit code, meaning it was ended at the limit, becomes ERROR_TIMEOUT. The arguments are
// appended as they are, so the caller must quote paths in them.
DWORD run_and_wait(const std::wstring& program, const std::wstring& arguments, bool hide_windows, DWORD limit_ms) {
    std::wstring command = L"\"" + expand_environment(program) + L"\"";
    if (!arguments.empty()) {
        command += L" " + arguments;
    }
    command_request request{command, false, limit_ms};
    if (hide_windows) {
        request.started = [](const process::process_handles& child) {
            // The wait is needed because a program just started may have no window yet. Any result
            // but 0 (five seconds passed, or a program without a message queue) skips the hiding,
            // and the run goes on.
            if (WaitForInputIdle(child.process.get(), 5000) == 0) {
                EnumWindows(hide_first_window, static_cast<LPARAM>(child.process_id));
            }
        };
    }
    const std::optional<DWORD> exit_code = run_command(request);
    if (!exit_code) {
        throw exceptions::error(ERROR_TIMEOUT, L"The program ran out of time and was ended: %ls", command.c_str());
    }
    return *exit_code;
}

std::vector<uint8_t> get_file_content(HANDLE file) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size)) {
        throw exceptions::error(static_cast<int32_t>(GetLastError()), "get_file_content: GetFileSizeEx");
    }
    // Keeps the size within what the DWORD cast for ReadFile can carry: 2,147,483,647 bytes still
    // pass, 2,147,483,648 throw.
    if (size.QuadPart >= 0x80000000LL) {
        throw exceptions::error(ERROR_FILE_TOO_LARGE, "get_file_content");
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(size.QuadPart));
    // The zero offset makes the read start at the first byte, wherever earlier reads left the
    // position of the caller's handle.
    OVERLAPPED from_start{};
    DWORD read = 0;
    if (!bytes.empty() && !ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, &from_start)) {
        throw exceptions::error(static_cast<int32_t>(GetLastError()), "get_file_content: ReadFile");
    }
    // A file that shrank after its size was taken yields fewer bytes than asked for; without this
    // the tail would be zeros. An empty file skips the read, leaving read at 0.
    bytes.resize(read);
    return bytes;
}

std::vector<uint8_t> get_file_content(const std::wstring& path) {
    // Write sharing is not granted, so the open fails while another handle has the file open for
    // writing; others may still read, rename or delete it.
    const win::unique_handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                              OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) {
        throw exceptions::error(static_cast<int32_t>(GetLastError()), L"get_file_content '%ls'", path.c_str());
    }
    return get_file_content(file.get());
}

} // namespace zel::support_fwk::health
