// hanging_command.cpp: a never-ending process tree for cancel tests (see hanging_command.h).
#include "support/collection/tests/hanging_command.h"

#include "framework/core/processes/processes.h"
#include "framework/core/tests/temp_test_file.h"
#include "testing/hang_bound.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace collection_test {

namespace {

// Numbers the pid files, so that several objects using one folder in the same process do not share
// a file; the first gets hanging-1.pid.
int count = 0;

struct change_notification_traits {
    using handle_type = HANDLE;
    // FindFirstChangeNotificationW reports failure with INVALID_HANDLE_VALUE, not null, so this
    // must be the empty value for the check in wait_started to notice it.
    static handle_type empty() noexcept { return INVALID_HANDLE_VALUE; }
    static void close(handle_type handle) noexcept { FindCloseChangeNotification(handle); }
};
using change_notification = zel::win::basic_unique_handle<change_notification_traits>;

// Gives 0 when the process is not in the snapshot. OpenProcess fails for id 0, so wait_started
// then ends with false.
DWORD parent_of(DWORD process_id) {
    for (const zel::sys::process_info& process : zel::sys::snapshot_processes(L"")) {
        if (process.process_id == process_id) {
            return process.parent_process_id;
        }
    }
    return 0;
}

// SYNCHRONIZE is enough to wait for the end, but not to terminate. While the handle is open, the
// process id cannot pass to another process.
zel::win::unique_handle open_for_wait(DWORD process_id) {
    return zel::win::unique_handle(OpenProcess(SYNCHRONIZE, FALSE, process_id));
}

} // namespace

std::wstring command_child_path() {
    // The build passes the executable's host path; the prefix maps the host's root as Z:.
    std::wstring path = std::wstring(L"Z:") + COMMAND_CHILD_HOST_PATH;
    // For example, "/out/command_child.exe" becomes "Z:\out\command_child.exe".
    std::replace(path.begin(), path.end(), L'/', L'\\');
    return path;
}

hanging_command::hanging_command(const std::wstring& folder)
    : folder_(folder), pid_file_(folder + L"\\hanging-" + std::to_wstring(++count) + L".pid") {
    // A file left by an earlier run (the folder's name may come again) would name a stale id.
    DeleteFileW(pid_file_.c_str());
}

hanging_command::~hanging_command() {
    DeleteFileW(pid_file_.c_str());
}

std::wstring hanging_command::command() const {
    // cmd takes the rest of its line as it is; paths without blanks need no quotes.
    const std::wstring child = command_child_path();
    EXPECT_EQ(child.find(L' '), std::wstring::npos) << "paths with blanks would need quoting";
    EXPECT_EQ(pid_file_.find(L' '), std::wstring::npos) << "paths with blanks would need quoting";
    return L"cmd /c " + child + L" hang " + pid_file_;
}

bool hanging_command::wait_started(DWORD native_ms) {
    // Registered before the first read of the pid file: a write that falls between the read and
    // the wait still signals the handle.
    const change_notification changes(FindFirstChangeNotificationW(
        folder_.c_str(), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE));
    const ULONGLONG deadline = GetTickCount64() + zel::test_support::hang_bound_ms(native_ms);
    for (;;) {
        const std::string text = zel::test_support::read_shared(pid_file_);
        if (!text.empty()) {
            const DWORD child_id = std::stoul(text);
            const DWORD cmd_id = parent_of(child_id);
            child_ = open_for_wait(child_id);
            cmd_ = open_for_wait(cmd_id);
            EXPECT_TRUE(child_ && cmd_) << "command_child " << child_id << ", cmd " << cmd_id;
            return child_ && cmd_;
        }
        const ULONGLONG now = GetTickCount64();
        // Checked after the read, so the file gets one last look once the time is up. Running out
        // of time only returns false; a missing notification also records a failure.
        if (!changes || now >= deadline) {
            EXPECT_TRUE(changes) << "no change notification: " << GetLastError();
            return false;
        }
        // The result is not needed, as the loop reads the file again after a change and after a
        // timeout alike. The difference is above zero here because of the check before it.
        WaitForSingleObject(changes.get(), static_cast<DWORD>(deadline - now));
        // Rearmed before the next read, so that no later change goes unnoticed.
        FindNextChangeNotification(changes.get());
    }
}

bool hanging_command::ended(DWORD native_ms) const {
    return ended_after(zel::test_support::hang_bound_ms(native_ms));
}

bool hanging_command::ended_now() const {
    return ended_after(0);
}

// False as well when wait_started has not taken hold of both processes. TRUE asks for both to have
// ended: one still running gives a timeout, and so false.
bool hanging_command::ended_after(DWORD ms) const {
    const HANDLE both[] = {child_.get(), cmd_.get()};
    return child_ && cmd_ && WaitForMultipleObjects(2, both, TRUE, ms) == WAIT_OBJECT_0;
}

} // namespace collection_test
