// file_itself.cpp: reading a file as itself and copying it (see file_itself.h).
#include "framework/core/files/file_itself.h"

#include "framework/core/files/directories.h"
#include "framework/core/files/directory_walk.h"
#include "framework/core/files/file_change.h"
#include "framework/core/files/file_content.h"
#include "framework/core/files/file_info.h"
#include "framework/core/files/handle_paths.h"
#include "framework/hashing/crc/crc32_slice.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <optional>
#include <vector>

namespace zel::files {

namespace {

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD copy_chunk = 1u << 20;
constexpr DWORD copied_attributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

win::unique_handle open_for_reading(const std::wstring& path, DWORD access, DWORD flags) {
    return win::unique_handle(CreateFileW(path.c_str(), access, share_all, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_SEQUENTIAL_SCAN | flags, nullptr));
}

bool same_file(HANDLE first, HANDLE second) {
    const std::optional<file_identity> one = identity_of(first);
    return one.has_value() && one == identity_of(second);
}

file_itself refused(refusal why) {
    file_itself result;
    result.refused = why;
    return result;
}

file_itself failed(DWORD error) {
    file_itself result;
    result.error = error != ERROR_SUCCESS ? error : ERROR_OPEN_FAILED;
    return result;
}

// How many entries of the folder's tree are the open file under a name of their own (not a link
// that leads to it), counted up to `wanted`. The walk enters no link, as the collection's does.
DWORD names_within(HANDLE opened, const std::wstring& folder, DWORD wanted) {
    DWORD found = 0;
    for (const std::wstring& entry : list_directory(folder, L"*", true, true)) {
        const win::unique_handle other(CreateFileW(entry.c_str(), 0, share_all, nullptr, OPEN_EXISTING,
                                                   FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (other && same_file(other.get(), opened) && handle_names_path(other.get(), entry) && ++found == wanted) {
            break;
        }
    }
    return found;
}

bool several_names_allowed(HANDLE opened, DWORD count, const reading_rules& rules) {
    switch (rules.allowed) {
    case names::any:
        return true;
    case names::one:
        return false;
    case names::within:
        return !rules.within.empty() && names_within(opened, rules.within, count) == count;
    }
    return false;
}

std::atomic<copy_read_observer> read_observer{nullptr};

// One read of the source from its start into the target, as far as the source's size when the
// read began: what it took.
struct one_read {
    DWORD error = ERROR_SUCCESS;
    FILE_BASIC_INFO basic{}; // the source's, as the read began
    file_mark before;
    uint64_t read = 0;
    uint32_t crc = 0;
};

one_read read_into(HANDLE source, HANDLE target, std::vector<char>& buffer) noexcept {
    one_read done;
    const std::optional<file_mark> before = mark_of(source);
    const LARGE_INTEGER start{};
    if (!before || !GetFileInformationByHandleEx(source, FileBasicInfo, &done.basic, sizeof done.basic) ||
        !SetFilePointerEx(source, start, nullptr, FILE_BEGIN) || !SetFilePointerEx(target, start, nullptr, FILE_BEGIN) ||
        !SetEndOfFile(target)) {
        done.error = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_READ_FAULT;
        return done;
    }
    done.before = *before;
    for (uint64_t left = before->size; left != 0;) {
        DWORD read = 0;
        const auto wanted = static_cast<DWORD>(std::min<uint64_t>(left, buffer.size()));
        if (!ReadFile(source, buffer.data(), wanted, &read, nullptr) ||
            (read != 0 && !write_whole(target, buffer.data(), read))) {
            done.error = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_READ_FAULT;
            return done;
        }
        if (read == 0) {
            break; // shorter than it was: the judging tells
        }
        done.crc = crypto::crc32_ieee_update(done.crc, buffer.data(), read);
        done.read += read;
        left -= read;
        if (const copy_read_observer observe = read_observer.load()) {
            observe(done.read);
        }
    }
    return done;
}

} // namespace

FILE_BASIC_INFO copy_basic_info(const FILE_BASIC_INFO& source) noexcept {
    // Zero times stay as they are: the copy keeps only the source's last-write time.
    FILE_BASIC_INFO kept{};
    kept.LastWriteTime = source.LastWriteTime;
    if (kept.LastWriteTime.QuadPart == 0) {
        kept.LastWriteTime.QuadPart = 1;
    }
    kept.FileAttributes = source.FileAttributes & copied_attributes;
    return kept;
}

file_itself open_file_itself(const std::wstring& path, const reading_rules& rules) {
    // The entry itself is opened first, so that a link is looked at and never followed (one to a
    // share would have the system connect there with the caller's credentials).
    file_itself opened;
    opened.file = open_for_reading(path, rules.access, FILE_FLAG_OPEN_REPARSE_POINT);
    if (!opened.file) {
        return failed(GetLastError());
    }
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (GetFileInformationByHandleEx(opened.file.get(), FileAttributeTagInfo, &tag, sizeof tag) &&
        (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        if (IsReparseTagNameSurrogate(tag.ReparseTag)) {
            return refused(refusal::link);
        }
        // The file's own data lies behind such a reparse point: it is read through the system.
        win::unique_handle data = open_for_reading(path, rules.access, 0);
        if (!data) {
            return failed(GetLastError());
        }
        if (!same_file(data.get(), opened.file.get())) {
            return refused(refusal::link);
        }
        opened.file = std::move(data);
    }
    if (!handle_names_path(opened.file.get(), path)) {
        return refused(refusal::link);
    }
    if (!rules.within.empty()) {
        // Judged by where the file lies, not by its path's text: a link at any depth shows here.
        std::wstring final_path = final_path_of(opened.file.get());
        if (!lies_within(final_path, rules.within)) {
            file_itself outside = refused(refusal::outside);
            outside.final_path = std::move(final_path);
            return outside;
        }
    }
    const DWORD count = link_count(opened.file.get());
    opened.several_names = count > 1;
    if (opened.several_names && !several_names_allowed(opened.file.get(), count, rules)) {
        return refused(refusal::other_names);
    }
    return opened;
}

copied_file copy_open_file(HANDLE source, const std::wstring& copy) noexcept {
    copied_file result;
    // A new file: an existing one, or a link put at the name, is never opened.
    const win::unique_handle target(CreateFileW(copy.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!target) {
        result.error = GetLastError();
        return result;
    }
    // As large as the file, up to a chunk: most collected files are small logs, and many
    // thousands of them must not each fill a chunk's memory.
    LARGE_INTEGER size{};
    const DWORD chunk = GetFileSizeEx(source, &size) && size.QuadPart < copy_chunk
                            ? std::max<DWORD>(static_cast<DWORD>(size.QuadPart), 1)
                            : copy_chunk;
    std::vector<char> buffer;
    try {
        buffer.resize(chunk);
    } catch (const std::bad_alloc&) {
        result.error = ERROR_NOT_ENOUGH_MEMORY;
    }
    one_read last;
    for (int read = 1; result.error == ERROR_SUCCESS; ++read) {
        last = read_into(source, target.get(), buffer);
        result.error = last.error;
        if (result.error != ERROR_SUCCESS ||
            judge_read(source, last.before, last.read, last.crc) != read_verdict::changed) {
            break;
        }
        if (read == reads_until_given_up) {
            result.changed_while_read = true;
            break;
        }
    }
    if (result.error == ERROR_SUCCESS) {
        FILE_BASIC_INFO kept = copy_basic_info(last.basic);
        if (!SetFileInformationByHandle(target.get(), FileBasicInfo, &kept, sizeof kept)) {
            result.error = GetLastError();
        }
    }
    if (result.error != ERROR_SUCCESS) {
        delete_on_close(target.get());
    }
    return result;
}

void set_copy_read_observer_for_test(copy_read_observer observer) noexcept {
    read_observer.store(observer);
}

} // namespace zel::files
