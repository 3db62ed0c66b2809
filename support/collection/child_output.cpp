// child_output.cpp: running a program for the package and judging its output (see child_output.h).
#include "support/collection/child_output.h"

#include "framework/core/files/path_text.h"
#include "framework/tasks/time/duration.h"
#include "support/collection/log/support_log.h"
#include "support/collection/package/package_disk_full.h"
#include "support/collection/registry_export_contents.h"
#include "support/collection/registry_turns.h"

#include <atomic>

namespace zel::support_fwk {

namespace {

std::optional<uint64_t> system_free_space(const std::wstring& folder) {
    ULARGE_INTEGER available{};
    if (!GetDiskFreeSpaceExW((folder + L"\\").c_str(), &available, nullptr, nullptr)) {
        return std::nullopt;
    }
    return available.QuadPart;
}

std::atomic<free_space_reader> free_space{&system_free_space};

// Whether the output holds what it must; for an output that does not, why, in words for
// "support.log".
struct contents {
    bool whole = false;
    bool exists = false;
    bool endless = false;
    std::wstring why;
};

contents judge_contents(const child_output& output, const tree_snapshot& before) {
    if (output.format == output_format::printed) {
        return {true, true, false, {}};
    }
    WIN32_FILE_ATTRIBUTE_DATA found{};
    if (!GetFileAttributesExW(output.path.c_str(), GetFileExInfoStandard, &found)) {
        return {false, false, false, L"no output"};
    }
    const uint64_t size = (static_cast<uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    const std::wstring cut = L"an output that is not whole (" + std::to_wstring(size) + L" bytes";
    if (output.format == output_format::opaque) {
        return size > 0 ? contents{true, true, false, {}} : contents{false, true, false, cut + L")"};
    }
    const export_judgement judged = judge_registry_export(output.path, output.key, before);
    if (judged.contents == export_contents::whole) {
        return {true, true, false, {}};
    }
    return {false, true, judged.contents == export_contents::endless, cut + L"; it " + judged.why + L")"};
}

// The free bytes of the output's volume, read right after the program ended, before anything of
// the run is deleted and before its output is read: other tasks may free space again.
std::optional<uint64_t> free_bytes_beside(const child_output& output) {
    if (output.path.empty()) {
        return std::nullopt;
    }
    return free_space.load()(files::get_parent_directory(output.path));
}

uint32_t fail_for_a_full_disk(const child_output& output, const std::wstring& why) {
    support_log("'%S' is not packed: %S: the disk is full", output.item.c_str(), why.c_str());
    note_package_write_failure(ERROR_DISK_FULL);
    return ERROR_DISK_FULL;
}

} // namespace

uint32_t run_and_judge(const child_output& output, const child_run& run) {
    const tasklib::duration limit = output.limit_ms == INFINITE ? tasklib::duration::unlimited()
                                                                : tasklib::duration::from_milliseconds(output.limit_ms);
    const int64_t first_start = tasklib::steady_now_ns();
    for (bool again = false;; again = true) {
        const DWORD left_ms = tasklib::to_wait_milliseconds(tasklib::remaining_time(limit, first_start));
        if (left_ms == 0) {
            support_log("'%S' is not packed: its time limit of %lu ms has passed before it could run once more",
                        output.item.c_str(), static_cast<unsigned long>(output.limit_ms));
            return ERROR_TIMEOUT;
        }
        // The tool's own registry writes wait until this run is judged (registry_turns.h).
        std::optional<export_turn> turn;
        tree_snapshot before;
        if (output.format == output_format::registry_export) {
            turn.emplace();
            before = snapshot_exported_tree(output.key);
            // reg.exe would follow such a tree until it crashes, filling the disk beside it
            // meanwhile (342 MB here): other writers of the package would meet that full disk.
            if (before.endless) {
                support_log("'%S' is not packed: its key leads back into itself through a registry link, so no "
                            "export of it can end; reg.exe is not run",
                            output.item.c_str());
                return ERROR_INVALID_DATA;
            }
        }
        const std::optional<DWORD> exit_code = run(left_ms);
        if (!exit_code) {
            return ERROR_TIMEOUT;
        }
        const std::optional<uint64_t> free_bytes = free_bytes_beside(output);
        const contents left = judge_contents(output, before);
        turn.reset();
        if (*exit_code == 0 && left.whole) {
            return 0;
        }
        const std::wstring ended = L"its program ended with " + exit_code_text(*exit_code);
        const std::wstring why = left.whole ? ended : ended + L" but left " + left.why;
        if (is_disk_full_error(*exit_code)) {
            return fail_for_a_full_disk(output, why + L", the program's own word for a full disk");
        }
        if (left.endless) {
            support_log("'%S' is not packed: %S", output.item.c_str(), why.c_str());
            return ERROR_INVALID_DATA;
        }
        if (left.whole) {
            support_log("'%S' is not packed: %S, the program's own failure", output.item.c_str(), why.c_str());
            return ERROR_PROCESS_ABORTED;
        }
        if (free_bytes && *free_bytes < low_space_margin) {
            return fail_for_a_full_disk(output, why + L", and its disk has " + std::to_wstring(*free_bytes) +
                                                    L" bytes free");
        }
        if (*exit_code != 0) {
            support_log("'%S' is not packed: %S", output.item.c_str(), why.c_str());
            return ERROR_PROCESS_ABORTED;
        }
        if (again) {
            support_log("'%S' is not packed: %S again, on a disk with room: the program failed without saying so",
                        output.item.c_str(), why.c_str());
            return left.exists ? ERROR_INVALID_DATA : ERROR_FILE_NOT_FOUND;
        }
        // A disk full for a moment that has room again by now may have cut it. Only what the
        // second run leaves is judged, within what is left of the item's time.
        support_log("'%S' is not whole: %S, on a disk with room; it runs once more", output.item.c_str(), why.c_str());
        DeleteFileW(output.path.c_str());
    }
}

std::wstring exit_code_text(DWORD exit_code) {
    wchar_t text[48];
    _snwprintf(text, ARRAYSIZE(text), L"code %lu (0x%08lX)", static_cast<unsigned long>(exit_code),
               static_cast<unsigned long>(exit_code));
    text[ARRAYSIZE(text) - 1] = L'\0';
    return text;
}

void set_free_space_reader(free_space_reader reader) noexcept {
    free_space.store(reader != nullptr ? reader : &system_free_space);
}

} // namespace zel::support_fwk
