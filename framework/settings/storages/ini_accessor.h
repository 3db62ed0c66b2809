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
// the change callback. An own write remembers the file's size and last-write time as the
// writer left them, and a notification is ignored only while the file still matches them, so
// an outside edit right after an own write is still seen. Every change reports what other
// writers changed in the file since the tree was read, besides its own key. A load that fails
// other than "file not found" keeps the previous tree and retries at the next operation.
//
// Decisions never rest on a tree that may be old: a delete reads the file again before it
// decides that there is nothing to delete, and readCurrent does the same for callers that skip
// a write whose value is already stored. The file is read in full rather than trusted by its
// stamp, since two writes within one tick of the file system's clock can leave the same one.
//
//   auto storage = std::make_shared<zel::settings_accessor::IniAccessor>(L"C:\\Data\\settings.ini");
//   storage->write(L"Common", L"Language", zel::settings_lite::Value(std::int32_t{1033}));
#pragma once
#include "framework/core/files/file_info.h"
#include "framework/core/ini/ini_file.h"
#include "framework/core/lifetime/critical_section.h"
#include "framework/settings/storages/file_change_watcher.h"
#include "framework/settings/values/accessor_base.h"
#include "framework/tasks/sync/shared_mutex.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace zel::settings_accessor {

class IniAccessor final : public AccessorBase {
public:
    explicit IniAccessor(std::wstring path);
    ~IniAccessor() override;

    std::optional<settings_lite::Value> read(const std::wstring& object, const std::wstring& key) override;
    std::optional<settings_lite::Value> readCurrent(const std::wstring& object, const std::wstring& key) override;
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
    enum watch_state : std::int32_t { stopped = 0, not_started = 1, started = 2 };

    // The watcher starts at the first operation, not at construction.
    void start_watching_once();
    // Reads the file when the tree is stale, and reports the differences.
    void load_if_stale();
    // Reads the file into the tree and collects the differences; the caller holds the tree lock
    // exclusively and the file lock. True when the tree now holds the file as it is (a missing
    // file is an empty tree); false when it could not be read, the tree being kept.
    bool load_locked(std::vector<ChangeRecord>& records);
    // A write reads the file first while the tree is stale or nothing watches the file.
    bool tree_may_be_old() const;
    // Runs a one-shot writer and adopts the content it left in the file, which holds what other
    // writers changed too; `before` receives the tree as it was. Gives 0, or the writer's
    // failure code (logged once until a write succeeds), the tree then unchanged. The caller
    // holds both locks, and throws the failure after reporting what the load before found.
    DWORD adopt_write(const std::function<bool(ini::ini_file& result, files::file_stamp& stamp)>& writer,
                      ini::ini_file& before);
    // The tree's value of a key, if any; the caller holds the tree lock.
    std::optional<settings_lite::Value> value_in_tree(const std::wstring& section_path, const std::wstring& key) const;

    threading::critical_section file_lock_;
    sync::shared_mutex tree_lock_;
    bool first_load_ = true;
    bool stale_ = true;
    bool read_error_logged_ = false;
    bool write_error_logged_ = false;
    // The file as the last own write left it.
    std::optional<files::file_stamp> own_write_;
    const std::wstring path_;
    ini::ini_file tree_;
    std::atomic<std::int32_t> watch_state_{not_started};
    FileChangeWatcher watcher_;
};

} // namespace zel::settings_accessor
