// file_change_watcher.h: zel::settings_accessor::FileChangeWatcher, which tells an ini storage
// that its file changed on disk.
//
// It watches the file's folder with ReadDirectoryChangesW on the task library: a repetitive
// task opens the folder and issues the read (every 200 ms until that works), a wait task
// handles the completed read, and a new repetitive task issues the next read a second later.
// A record for the file (modified, removed, or another file renamed onto its name) calls the
// owner's callback after a second's pause (the writer may still be busy), forced for removals
// and renames. A completion that lost records (overflow, error) counts as a forced change,
// since what happened to the file is unknown; after an error the folder is opened again, as
// the old handle would fail for ever. The watcher never reads the file.
//
//   FileChangeWatcher watcher(L"C:\\Data\\settings.ini", [this](bool forced) { onFileChanged(forced); });
//   watcher.start();
//   watcher.stop();   // cancels the tasks and the pending read; never from inside the callback
#pragma once
#include "framework/core/handles/handle.h"
#include "framework/core/lifetime/critical_section.h"
#include "framework/tasks/queues/task_container.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

namespace zel::settings_accessor {

class FileChangeWatcher {
public:
    FileChangeWatcher(std::wstring path, std::function<void(bool forced)> on_change);
    ~FileChangeWatcher();
    FileChangeWatcher(const FileChangeWatcher&) = delete;
    FileChangeWatcher& operator=(const FileChangeWatcher&) = delete;

    void start();
    void stop();

    // True once the first read of the folder was issued (changes are seen from then on).
    bool started() const noexcept { return started_.load(); }
    // The last completion status of the folder read (995 after stop cancelled a pending one).
    DWORD last_completion_status() const;
    // Ends the pending folder read with an error (995), as Windows ends it when the folder is
    // removed; Wine leaves that read pending for ever. For the tests of the recovery.
    void fail_pending_read();

private:
    // Opens the folder and issues a read; true when this task's job is done.
    bool bindDirectory();
    // Handles a completed read and schedules the next one.
    void readChanges();
    void schedule_bind(std::int64_t first_due, std::int64_t period_microseconds, const char* name_prefix);
    // Tells the owner when the completed records name the watched file.
    void handle_records(DWORD bytes);

    mutable threading::critical_section lock_;
    const std::wstring path_;
    const std::wstring directory_;
    const std::wstring file_name_;
    const std::function<void(bool)> on_change_;
    std::atomic<bool> started_{false};
    bool error_logged_ = false;
    std::vector<std::uint8_t> buffer_;
    win::unique_handle event_;
    OVERLAPPED overlapped_{};
    win::unique_handle directory_handle_;
    bool read_pending_ = false;
    DWORD last_completion_status_ = 0;
    std::shared_ptr<tasklib::task_container> container_;
};

} // namespace zel::settings_accessor
