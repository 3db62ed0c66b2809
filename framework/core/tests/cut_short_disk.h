// cut_short_disk.h: a disk that fills up during a write, for the writes that go through
// zel::files::write_whole (whole files, the report tree, a command's output, the resource list).
//
// While a cut_short_disk lives, those writes take bytes until `room` bytes were taken in all: the
// write that crosses that line stores only the part that fits and reports success with the
// shorter count (as Wine does on a tmpfs that fills), and every later one fails with
// ERROR_DISK_FULL. One at a time per process.
//
//   const zel::test_support::cut_short_disk disk(10);
//   EXPECT_THROW(zel::files::set_file_content(path, text.data(), text.size()), zel::exceptions::error);
#pragma once
#include "framework/core/files/file_content.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

#include <windows.h>

namespace zel::test_support {

class cut_short_disk {
public:
    explicit cut_short_disk(uint64_t room) {
        room_left().store(room);
        files::set_file_writer(&cut_short_write);
    }
    ~cut_short_disk() { files::set_file_writer(nullptr); }
    cut_short_disk(const cut_short_disk&) = delete;
    cut_short_disk& operator=(const cut_short_disk&) = delete;

private:
    static std::atomic<uint64_t>& room_left() {
        static std::atomic<uint64_t> left{0};
        return left;
    }

    static BOOL WINAPI cut_short_write(HANDLE file, LPCVOID bytes, DWORD count, LPDWORD written, LPOVERLAPPED overlapped) {
        uint64_t left = room_left().load();
        DWORD taken = 0;
        do {
            taken = static_cast<DWORD>(std::min<uint64_t>(left, count));
        } while (!room_left().compare_exchange_weak(left, left - taken));
        if (count != 0 && taken == 0) {
            *written = 0;
            SetLastError(ERROR_DISK_FULL);
            return FALSE;
        }
        return WriteFile(file, bytes, taken, written, overlapped);
    }
};

} // namespace zel::test_support
