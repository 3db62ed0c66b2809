// child_output.cpp: running a program for the package and judging its output (see child_output.h).
#include "support/collection/child_output.h"

#include "framework/core/files/path_text.h"
#include "framework/core/handles/handle.h"
#include "support/collection/log/support_log.h"
#include "support/collection/package/package_disk_full.h"

#include <atomic>
#include <string_view>

namespace zel::support_fwk {

namespace {

// What a whole registry export starts and ends with, in UTF-16LE.
constexpr std::wstring_view export_head = L"\xFEFFWindows Registry Editor Version 5.00\r\n";
constexpr std::wstring_view export_tail = L"\r\n\r\n";

std::optional<uint64_t> system_free_space(const std::wstring& folder) {
    ULARGE_INTEGER available{};
    if (!GetDiskFreeSpaceExW((folder + L"\\").c_str(), &available, nullptr, nullptr)) {
        return std::nullopt;
    }
    return available.QuadPart;
}

std::atomic<free_space_reader> free_space{&system_free_space};

// The characters of the file from the byte offset on (fewer at its end, none on a failure).
std::wstring read_characters(HANDLE file, uint64_t offset, size_t count) {
    std::wstring text(count, L'\0');
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD read = 0;
    if (!ReadFile(file, text.data(), static_cast<DWORD>(count * sizeof(wchar_t)), &read, &at)) {
        read = 0;
    }
    text.resize(read / sizeof(wchar_t));
    return text;
}

bool is_whole_export(HANDLE file, uint64_t size) {
    const uint64_t head_bytes = export_head.size() * sizeof(wchar_t);
    const uint64_t tail_bytes = export_tail.size() * sizeof(wchar_t);
    if (size % sizeof(wchar_t) != 0 || size < head_bytes + tail_bytes) {
        return false;
    }
    return read_characters(file, 0, export_head.size()) == export_head &&
           read_characters(file, size - tail_bytes, export_tail.size()) == export_tail;
}

// What a program left, read right after it ended, before anything of the run is deleted: other
// tasks may free space again.
struct left_output {
    bool exists = false;
    uint64_t size = 0;
    std::optional<uint64_t> free_bytes;

    bool on_low_space() const { return free_bytes && *free_bytes < low_space_margin; }
    std::wstring text() const {
        return exists ? L"an output that is not whole (" + std::to_wstring(size) + L" bytes)" : L"no output";
    }
};

left_output read_left_output(const child_output& output) {
    left_output left;
    if (output.path.empty()) {
        return left;
    }
    left.free_bytes = free_space.load()(files::get_parent_directory(output.path));
    WIN32_FILE_ATTRIBUTE_DATA found{};
    left.exists = GetFileAttributesExW(output.path.c_str(), GetFileExInfoStandard, &found) != 0;
    left.size = (static_cast<uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    return left;
}

} // namespace

bool output_is_whole(const std::wstring& path, output_format format) {
    if (format == output_format::printed) {
        return true;
    }
    const win::unique_handle file(CreateFileW(path.c_str(), GENERIC_READ,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size{};
    if (!file || !GetFileSizeEx(file.get(), &size)) {
        return false;
    }
    if (format == output_format::registry_export) {
        return is_whole_export(file.get(), static_cast<uint64_t>(size.QuadPart));
    }
    return size.QuadPart > 0;
}

uint32_t run_and_judge(const child_output& output, const child_run& run) {
    for (bool again = false;; again = true) {
        const std::optional<DWORD> exit_code = run();
        if (!exit_code) {
            return ERROR_TIMEOUT;
        }
        if (*exit_code == 0 && output_is_whole(output.path, output.format)) {
            return 0;
        }
        const left_output left = read_left_output(output);
        const std::wstring ended = L"its program ended with " + exit_code_text(*exit_code);
        const std::wstring why = *exit_code != 0 ? ended : ended + L" but left " + left.text();
        if (left.on_low_space()) {
            support_log("'%S' is not packed: %S, and its disk has %S bytes free: the disk is full", output.item.c_str(),
                        why.c_str(), std::to_wstring(*left.free_bytes).c_str());
            note_package_write_failure(ERROR_DISK_FULL);
            return ERROR_DISK_FULL;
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
        // A full disk that has room again by now may have cut it. Only what the second run
        // leaves is judged.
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
