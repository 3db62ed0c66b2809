// ini_accessor.h: zel::settings_accessor::IniAccessor, the storage of one settings ini file.
//
// The file is read lazily into an INI tree and served from memory; every change goes straight
// to the file through the framework's one-shot INI writers (a locked read-modify-write, so
// other writers of the same file lose nothing). Objects are sections, 'a/b' the nested section
// 'a.b'; names ignore case; every value is stored and read back as text (lists in their
// escaped text form, bools as "1" and "0").
//
// A FileChangeWatcher marks the tree stale when the file changes on disk; the next operation
// reads the file again and reports the differences (Added, Changed, Removed in that order) to
// the change callback. An own write remembers the file's size and last-write time, and a
// notification is ignored only while the file still matches them, so an outside edit right
// after an own write is still seen. A load that fails other than "file not found" keeps the
// previous tree and retries at the next operation.
//
//   auto storage = std::make_shared<zel::settings_accessor::IniAccessor>(L"C:\\Data\\settings.ini");
//   storage->write(L"Common", L"Language", zel::settings_lite::Value(std::int32_t{1033}));
#pragma once
#include "framework/core/ini/ini_file.h"
#include "framework/core/lifetime/critical_section.h"
#include "framework/settings/storages/file_change_watcher.h"
#include "framework/settings/values/accessor_base.h"
#include "framework/tasks/sync/shared_mutex.h"

#include <atomic>
#include <cstdint>
#include <optional>

namespace zel::settings_accessor {

class IniAccessor final : public AccessorBase {
public:
    explicit IniAccessor(std::wstring path);
    ~IniAccessor() override;

    std::optional<settings_lite::Value> read(const std::wstring& object, const std::wstring& key) override;
    void write(const std::wstring& object, const std::wstring& key, const settings_lite::Value& value) override;
    void deleteObject(const std::wstring& object) override;
    void deleteValue(const std::wstring& object, const std::wstring& key) override;
    void reload() override;
    void stopWatching() override;

    // Called by the watcher; forced for a removal or a rename onto the file.
    void onFileChanged(bool forced);

    const std::wstring& path() const noexcept { return path_; }
    // True when the next operation reads the file again.
    bool stale();
    // True once the watcher has issued its first read of the folder.
    bool watching() const noexcept { return watcher_.started(); }
    // The watcher's last read completion (995 once stopWatching cancelled a pending read).
    DWORD watcher_completion_status() const { return watcher_.last_completion_status(); }

private:
    // Size and last-write time of the file as an own write left it.
    struct fingerprint {
        std::uint64_t size = 0;
        std::uint64_t write_time = 0;
        bool operator==(const fingerprint&) const = default;
    };

    enum watch_state : std::int32_t { stopped = 0, not_started = 1, started = 2 };

    // The common start of every operation: starts the watcher on first use and loads when needed.
    void prologue(bool for_change);
    void load_if_needed(bool for_change);
    // Records a file write's outcome; throws the Win32 code of a failure.
    void record_write(bool succeeded, DWORD code);
    std::optional<fingerprint> current_fingerprint() const;

    threading::critical_section file_lock_;
    sync::shared_mutex tree_lock_;
    bool first_load_ = true;
    bool stale_ = true;
    bool read_error_logged_ = false;
    bool write_error_logged_ = false;
    std::optional<fingerprint> own_write_;
    const std::wstring path_;
    ini::ini_file tree_;
    std::atomic<std::int32_t> watch_state_{not_started};
    FileChangeWatcher watcher_;
};

} // namespace zel::settings_accessor
