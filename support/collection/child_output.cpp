// child_output.cpp: judging a program's output before it is packed (see child_output.h).
#include "support/collection/child_output.h"

#include "framework/core/files/path_text.h"
#include "framework/core/handles/handle.h"
#include "support/collection/log/support_log.h"
#include "support/collection/package/package_disk_full.h"
#include "support/collection/package/package_own_files.h"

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

// Why the program's output is not packed, for the log line.
std::wstring failure_text(const child_output& output, uint64_t size, bool exists) {
    if (output.exit_code != 0) {
        return L"its program ended with " + exit_code_text(output.exit_code);
    }
    if (!exists) {
        return L"its program ended with code 0 but left no output";
    }
    return L"its program ended with code 0 but left an output that is not whole (" + std::to_wstring(size) +
           L" bytes)";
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

uint32_t judge_child_output(const child_output& output) {
    if (output.exit_code == 0 && output_is_whole(output.path, output.format)) {
        return 0;
    }
    // Read at once, before anything of the run is deleted: other tasks may free space again.
    std::optional<uint64_t> free_bytes;
    if (!output.path.empty()) {
        free_bytes = free_space.load()(files::get_parent_directory(output.path));
    }
    WIN32_FILE_ATTRIBUTE_DATA found{};
    const bool exists = !output.path.empty() &&
                        GetFileAttributesExW(output.path.c_str(), GetFileExInfoStandard, &found) != 0;
    const uint64_t size = (static_cast<uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    const std::wstring why = failure_text(output, size, exists);
    if (free_bytes && *free_bytes < low_space_margin) {
        support_log("'%S' is not packed: %S, and its disk has %S bytes free: the disk is full", output.item.c_str(),
                    why.c_str(), std::to_wstring(*free_bytes).c_str());
        note_package_write_failure(ERROR_DISK_FULL);
        return ERROR_DISK_FULL;
    }
    support_log("'%S' is not packed: %S", output.item.c_str(), why.c_str());
    if (output.exit_code != 0) {
        return ERROR_PROCESS_ABORTED;
    }
    const uint32_t code = exists ? ERROR_INVALID_DATA : ERROR_FILE_NOT_FOUND;
    note_own_file_missing(output.item.c_str(), code);
    return code;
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
