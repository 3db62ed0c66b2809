// file_change_watcher.cpp: watching a settings file's folder (see file_change_watcher.h).
#include "framework/settings/storages/file_change_watcher.h"

#include "framework/core/files/path_text.h"
#include "framework/core/text/nocase.h"
#include "framework/core/text/utf8.h"
#include "framework/settings/paths/settings_log.h"
#include "framework/tasks/cancellation/canceled_exception.h"
#include "framework/tasks/cancellation/this_task.h"
#include "framework/tasks/module/tasks_module.h"
#include "framework/tasks/scheduler/repetitive_task.h"
#include "framework/tasks/sync/create_event.h"
#include "framework/tasks/waits/task_with_wait_object.h"

#include <cstddef>

namespace zel::settings_accessor {

namespace {

// Size in bytes of the record buffer. A burst of changes that doesn't fit in it loses its records,
// and readChanges then reports a forced change.
constexpr DWORD buffer_size = 8192;
constexpr std::int64_t bind_retry_microseconds = 200000;
// One second in microseconds. It serves both as the pause before the owner is told and as the
// retry period once a read has completed.
constexpr std::int64_t rebind_microseconds = 1000000;
constexpr std::int64_t ticks_per_second = 10000000;

// Leaves a task by exception before it touches the handle or the buffer, which stop() is about to
// take down.
void throw_if_cancelled() {
    if (tasklib::this_task::is_cancelled()) {
        throw tasklib::canceled_exception();
    }
}

} // namespace

// directory_ and file_name_ are cut from the member path_, not from the moved-from parameter. This
// relies on path_ being declared before them in the class.
FileChangeWatcher::FileChangeWatcher(std::wstring path, std::function<void(bool forced)> on_change)
    : path_(std::move(path)), directory_(files::get_parent_directory(path_)), file_name_(files::get_file_name(path_)),
      on_change_(std::move(on_change)) {}

FileChangeWatcher::~FileChangeWatcher() {
    stop();
}

// The container marks a running watcher: a second call finds it and returns, while stop() resets
// it so that the watcher can be started again. Opening the folder is left to the task, so a
// missing folder is no error here.
void FileChangeWatcher::start() {
    const sync::critical_section_lock guard(lock_);
    if (container_) {
        return;
    }
    settings::log_printf(log::level::debug, settings::ini_access_tag, "trying set FileChangeWatcher path to %S (%S)",
                         directory_.c_str(), path_.c_str());
    container_ = tasklib::task_container::create();
    schedule_bind(tasklib::system_clock_now(), bind_retry_microseconds,
                  "zel::settings_accessor::FileChangeWatcher::start: ");
}

void FileChangeWatcher::stop() {
    const sync::critical_section_lock guard(lock_);
    if (!container_) {
        return;
    }
    if (started_) {
        settings::log_printf(log::level::info, settings::ini_access_tag, "watch task termination for %S requested",
                             path_.c_str());
    }
    // The tasks capture this and use the buffer, handle and OVERLAPPED without taking lock_, so
    // they must all have ended before the lines below touch those members.
    tasklib::task_container::close_and_wait(*container_, tasklib::duration::unlimited());
    container_.reset();
    if (directory_handle_) {
        if (read_pending_) {
            // The buffer and the OVERLAPPED must outlive the read: cancel it and wait for its end.
            if (!HasOverlappedIoCompleted(&overlapped_)) {
                CancelIoEx(directory_handle_.get(), &overlapped_);
            }
            // The TRUE makes this call block until the read has really ended, since CancelIoEx
            // only asks for it. A read cancelled here ends with 995, and one that completed just
            // before keeps its own result.
            DWORD bytes = 0;
            last_completion_status_ = GetOverlappedResult(directory_handle_.get(), &overlapped_, &bytes, TRUE)
                                          ? ERROR_SUCCESS
                                          : GetLastError();
            read_pending_ = false;
        }
        directory_handle_.reset();
    }
    buffer_.clear();
    buffer_.shrink_to_fit();
    if (started_) {
        settings::log_printf(log::level::info, settings::ini_access_tag, "watch task for %S gracefully terminated",
                             path_.c_str());
        started_ = false;
    }
}

// Taking the lock makes a call from another thread wait for a running stop(), so it sees the
// status that stop() leaves.
DWORD FileChangeWatcher::last_completion_status() const {
    const sync::critical_section_lock guard(lock_);
    return last_completion_status_;
}

void FileChangeWatcher::fail_pending_read() {
    const sync::critical_section_lock guard(lock_);
    if (directory_handle_ && read_pending_) {
        CancelIoEx(directory_handle_.get(), &overlapped_);
    }
}

// The units differ: first_due is a point in time in 100 ns ticks, the period a length in
// microseconds.
void FileChangeWatcher::schedule_bind(std::int64_t first_due, std::int64_t period_microseconds,
                                      const char* name_prefix) {
    // bindDirectory returns true when it is done, while the repetitive task goes on for as long as
    // its function returns true, hence the negation.
    tasklib::create_repetitive_task(
        container_, tasklib::get_task_scheduler(), name_prefix + utf16_to_utf8(directory_),
        [this] { return !bindDirectory(); }, tasklib::get_task_processor(),
        tasklib::make_repetetive_sch_params(first_due, tasklib::duration::from_microseconds(period_microseconds)));
}

// Each step is skipped when an earlier run already did it. A retry after a failed read keeps the
// open folder, and a run that finds a read still pending only registers a new wait for it.
bool FileChangeWatcher::bindDirectory() {
    throw_if_cancelled();
    if (!directory_handle_) {
        // Windows opens a folder this way only with FILE_FLAG_BACKUP_SEMANTICS, and
        // FILE_FLAG_OVERLAPPED lets the read stay pending without blocking a thread. Sharing all
        // three modes keeps the watch from hindering others who use, rename or delete the folder.
        directory_handle_ = win::unique_handle(CreateFileW(
            directory_.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr));
        if (!directory_handle_) {
            // The flag is shared with the failed read below. Without it, a missing folder would
            // log five lines a second at the 200 ms period.
            if (!error_logged_) {
                settings::log_printf(log::level::warning, settings::ini_access_tag,
                                     "ReadDirectoryChangesW failed due to non-existant/inaccessible paths");
                error_logged_ = true;
            }
            // Normally false, so the task tries again; true only under cancellation, which ends
            // the repetition.
            return tasklib::this_task::is_cancelled();
        }
        settings::log_printf(log::level::debug, settings::ini_access_tag, "ReadDirectoryChangesW watching directory %S",
                             directory_.c_str());
        event_ = tasklib::detail::create_event(false, false);
        overlapped_ = OVERLAPPED{};
        overlapped_.hEvent = event_.get();
    }
    if (!read_pending_) {
        buffer_.assign(buffer_size, 0);
        // FALSE leaves subfolders out, so records carry bare file names that can be compared with
        // file_name_. Windows goes on collecting changes for the open handle between two reads, so
        // those made during the pauses come with the next read.
        if (!ReadDirectoryChangesW(directory_handle_.get(), buffer_.data(), buffer_size, FALSE,
                                   FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE, nullptr,
                                   &overlapped_, nullptr)) {
            if (!error_logged_) {
                settings::log_printf(log::level::error, settings::ini_access_tag,
                                     "ReadDirectoryChangesW for %S failed (%lu)", path_.c_str(), GetLastError());
                error_logged_ = true;
            }
            return tasklib::this_task::is_cancelled();
        }
        read_pending_ = true;
    }
    if (!started_) {
        settings::log_printf(log::level::info, settings::ini_access_tag, "watch task for %S started", path_.c_str());
        started_ = true;
    }
    // No wait is registered in a container that is being closed. The read just issued stays
    // pending, and stop() cancels it.
    if (tasklib::this_task::is_cancelled()) {
        return true;
    }
    tasklib::detail::task_with_wait_object_base<void>::Register(
        container_, tasklib::get_task_processor(), event_.get(), tasklib::duration::unlimited(),
        "zel::settings_accessor::FileChangeWatcher::bindDirectory: " + utf16_to_utf8(directory_),
        [this] { readChanges(); });
    return true;
}

void FileChangeWatcher::readChanges() {
    throw_if_cancelled();
    // If the read is still pending, nothing is consumed, and the bind scheduled below waits for
    // the same read again.
    if (HasOverlappedIoCompleted(&overlapped_)) {
        DWORD bytes = 0;
        const bool succeeded = GetOverlappedResult(directory_handle_.get(), &overlapped_, &bytes, FALSE);
        last_completion_status_ = succeeded ? ERROR_SUCCESS : GetLastError();
        read_pending_ = false;
        if (succeeded && bytes != 0) {
            // The records must be used up before the next bind, which clears the buffer for a new
            // read.
            handle_records(bytes);
        } else {
            if (!succeeded && last_completion_status_ != ERROR_NOTIFY_ENUM_DIR) {
                // Not an overflow: the folder handle failed (the folder was removed, or its
                // volume went away) and would fail every read from now on. The next bind
                // opens the folder again, once it is there.
                directory_handle_.reset();
            }
            // An overflow (0 bytes, 1022) or a failed read lost the records: the file may have
            // changed in any way.
            tasklib::this_task::sleep_for(tasklib::duration::from_microseconds(rebind_microseconds));
            on_change_(true);
        }
    }
    if (!tasklib::this_task::is_cancelled()) {
        // 10,000,000 ticks of 100 ns put the first run one second ahead. Later tries also come a
        // second apart, not at the 200 ms of start().
        schedule_bind(tasklib::system_clock_now() + ticks_per_second, rebind_microseconds,
                      "zel::settings_accessor::FileChangeWatcher::readChanges: ");
    }
}

void FileChangeWatcher::handle_records(DWORD bytes) {
    bool seen = false;
    bool forced = false;
    std::size_t offset = 0;
    for (;;) {
        if (offset + sizeof(FILE_NOTIFY_INFORMATION) > bytes) {
            break;
        }
        const auto* record = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(buffer_.data() + offset);
        // FileNameLength counts bytes and the name has no terminating null: 24 bytes are the 12
        // characters of "settings.ini".
        const std::size_t length = record->FileNameLength / sizeof(wchar_t);
        // A file renamed onto the name may come as added (Wine tells a rename over a file so).
        const bool relevant = record->Action == FILE_ACTION_REMOVED || record->Action == FILE_ACTION_MODIFIED ||
                              record->Action == FILE_ACTION_RENAMED_NEW_NAME || record->Action == FILE_ACTION_ADDED;
        if (relevant && length == file_name_.size() &&
            nocase::compare(std::wstring_view(record->FileName, length), file_name_) == 0) {
            seen = true;
            // A file renamed onto it is told by its stamp (another file), as the writers' own whole
            // writes are; a removal leaves nothing to tell by.
            forced = forced || record->Action == FILE_ACTION_REMOVED;
        }
        if (record->NextEntryOffset == 0) {
            break;
        }
        // NextEntryOffset counts from the start of the current record, not of the buffer, so the
        // offsets are added up.
        offset += record->NextEntryOffset;
    }
    // However many records name the file, the owner is called once per completed read.
    if (seen) {
        // The writer may still be busy with the file: give it a second.
        tasklib::this_task::sleep_for(tasklib::duration::from_microseconds(rebind_microseconds));
        on_change_(forced);
    }
}

} // namespace zel::settings_accessor
