// Ini storage: text forms, change reports, section removal beside other writers, the folder
// watcher (outside edits, deletes, own writes), load failures and stopWatching.
#include "framework/settings/storages/ini_accessor.h"
#include "framework/settings/tests/change_recorder.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/ini/ini_file_access.h"
#include "framework/core/ini/ini_one_shot.h"
#include "framework/core/tests/log_test_support.h"
#include "framework/core/tests/test_threads.h"
#include "framework/tasks/sync/create_event.h"

#include <gtest/gtest.h>

#include <memory>

namespace zel::settings_accessor {
namespace {

using settings_lite::Value;
using test_support::change;

// How long the watcher may take to report an edit on a native machine; scaled, it only ends a hang.
const DWORD watcher_budget_ms = test_support::hang_bound_ms(20000);

class IniAccessorTest : public ::testing::Test {
protected:
    std::shared_ptr<IniAccessor> make_storage() {
        auto storage = std::make_shared<IniAccessor>(file_);
        storage->setChangeCallback(changes_.callback());
        storage->setChangeEvent(changed_.get());
        return storage;
    }

    // The storage's first operation starts the watcher; changes count once its read is issued.
    static void wait_watching(IniAccessor& storage) {
        storage.read(L"x", L"y");
        ASSERT_TRUE(test_support::holds_within(20000, [&] { return storage.watching(); }));
    }

    bool wait_changed() { return WaitForSingleObject(changed_.get(), watcher_budget_ms) == WAIT_OBJECT_0; }

    static std::wstring text(IniAccessor& storage, const std::wstring& object, const std::wstring& key) {
        const auto value = storage.read(object, key);
        return value ? value->toString() : L"<absent>";
    }

    test_support::temp_folder folder_;
    std::wstring file_ = folder_.file(L"settings.ini");
    test_support::change_recorder changes_;
    win::unique_handle changed_ = tasklib::detail::create_event(false, false);
};

TEST_F(IniAccessorTest, StoresEveryKindAsText) {
    auto storage = make_storage();
    storage->write(L"Common", L"Flag", Value(true));
    storage->write(L"Common", L"Number", Value(std::int32_t{-5}));
    storage->write(L"Common", L"Big", Value(std::int64_t{4294967296LL}));
    storage->write(L"Common", L"List", Value(settings_lite::StringList{L"a;b", L"c"}));
    storage->write(L"Common", L"Text", Value(L"one\r\ntwo"));
    storage->write(L"A/B", L"k", Value(L"nested"));
    EXPECT_THROW(storage->write(L"Common", L"Empty", Value()), exceptions::error);

    // A fresh storage reads what the file holds.
    IniAccessor reader(file_);
    EXPECT_EQ(text(reader, L"Common", L"Flag"), L"1");
    EXPECT_EQ(text(reader, L"Common", L"Number"), L"-5");
    EXPECT_EQ(text(reader, L"Common", L"Big"), L"4294967296");
    EXPECT_EQ(text(reader, L"Common", L"List"), L"a\\;b;c");
    EXPECT_EQ(text(reader, L"Common", L"Text"), L"onetwo");
    EXPECT_EQ(text(reader, L"COMMON", L"flag"), L"1");
    EXPECT_EQ(text(reader, L"a/b", L"K"), L"nested");
    EXPECT_EQ(ini::read_string(file_, L"A.B", L"k", L""), L"nested");
    EXPECT_EQ(text(reader, L"Common", L"Empty"), L"<absent>");
    EXPECT_EQ(reader.read(L"Common", L"Flag")->kind(), settings_lite::value_kind::string);
}

TEST_F(IniAccessorTest, ReportsWritesThatChangeTheText) {
    auto storage = make_storage();
    storage->write(L"Common", L"k", Value(L"5"));
    storage->write(L"Common", L"k", Value(L"5"));
    storage->write(L"Common", L"k", Value(std::int32_t{5}));
    storage->write(L"common", L"K", Value(L"6"));
    EXPECT_EQ(changes_.take(), (std::vector<change>{{ChangeType::Added, L"Common", L"k", L"5"},
                                                    {ChangeType::Changed, L"common", L"K", L"6"}}));
    storage->deleteValue(L"Common", L"k");
    EXPECT_EQ(changes_.take(), (std::vector<change>{{ChangeType::Removed, L"Common", L"k", L""}}));
}

TEST_F(IniAccessorTest, DeletingWhatIsMissingWritesAndReportsNothing) {
    auto storage = make_storage();
    storage->deleteValue(L"Common", L"k");
    storage->deleteObject(L"Common");
    EXPECT_EQ(GetFileAttributesW(file_.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(changes_.take().empty());
}

TEST_F(IniAccessorTest, DeleteObjectRemovesTheSectionAndKeepsOtherWritersKeys) {
    auto storage = make_storage();
    storage->write(L"A", L"k1", Value(L"1"));
    storage->write(L"A", L"k2", Value(L"2"));
    storage->write(L"A/B", L"k", Value(L"3"));
    storage->write(L"Other", L"mine", Value(L"4"));
    storage->stopWatching();  // no watcher: the other writer's change stays unseen until the delete
    changes_.take();

    // Another writer adds a key after the storage's last load.
    ASSERT_TRUE(ini::write_string(file_, L"Other", L"theirs", L"5"));
    storage->deleteObject(L"a");

    const std::vector<change> reported = changes_.take();
    ASSERT_GE(reported.size(), 3u);
    // The other writer's key may be reported as Added (the delete reads the file first).
    const std::vector<change> removed(reported.end() - 3, reported.end());
    EXPECT_EQ(removed, (std::vector<change>{{ChangeType::Removed, L"a/B", L"k", L""},
                                            {ChangeType::Removed, L"a", L"k1", L""},
                                            {ChangeType::Removed, L"a", L"k2", L""}}));
    EXPECT_EQ(ini::read_string(file_, L"Other", L"theirs", L"<lost>"), L"5");
    EXPECT_EQ(ini::read_string(file_, L"Other", L"mine", L"<lost>"), L"4");
    EXPECT_EQ(ini::read_string(file_, L"A", L"k1", L"<gone>"), L"<gone>");
    EXPECT_EQ(ini::read_string(file_, L"A.B", L"k", L"<gone>"), L"<gone>");
}

TEST_F(IniAccessorTest, OutsideEditIsReportedAtTheNextOperationInOrder) {
    ASSERT_TRUE(ini::write_string(file_, L"S", L"same", L"1"));
    ASSERT_TRUE(ini::write_string(file_, L"S", L"changed", L"old"));
    ASSERT_TRUE(ini::write_string(file_, L"S.T", L"removed", L"x"));
    auto storage = make_storage();
    wait_watching(*storage);
    EXPECT_TRUE(changes_.take().empty());  // the first load reports nothing

    ASSERT_TRUE(test_support::write_file(file_, "[S]\r\nsame=1\r\nchanged=new\r\nadded=a\r\n"));
    ASSERT_TRUE(wait_changed());
    EXPECT_TRUE(changes_.take().empty());  // the watcher itself reads nothing
    EXPECT_EQ(text(*storage, L"S", L"changed"), L"new");
    EXPECT_EQ(changes_.take(), (std::vector<change>{{ChangeType::Added, L"S", L"added", L"a"},
                                                    {ChangeType::Changed, L"S", L"changed", L"new"},
                                                    {ChangeType::Removed, L"S.T", L"removed", L""}}));
}

TEST_F(IniAccessorTest, OwnWritesAreNotReportedBackButAnEditRightAfterOneIs) {
    auto storage = make_storage();
    wait_watching(*storage);
    storage->write(L"S", L"k", Value(L"mine"));
    changes_.take();
    ASSERT_TRUE(wait_changed());  // the own write's notification, ignored
    EXPECT_FALSE(storage->stale());

    storage->write(L"S", L"k", Value(L"mine again"));
    ASSERT_TRUE(ini::write_string(file_, L"S", L"outside", L"x"));  // within the second of the own write
    for (int round = 0; round < 5 && !storage->stale(); ++round) {
        ASSERT_TRUE(wait_changed());
    }
    EXPECT_TRUE(storage->stale());
    changes_.take();
    EXPECT_EQ(text(*storage, L"S", L"outside"), L"x");
    EXPECT_EQ(changes_.take(), (std::vector<change>{{ChangeType::Added, L"S", L"outside", L"x"}}));
}

// The one-shot writer reads the file anew, so an own write takes in what another writer changed
// just before; the folder watcher's notification of that change then finds the file as the
// own write left it. The change is reported with the write, or never.
TEST_F(IniAccessorTest, OwnChangesReportWhatAnotherWriterChangedJustBefore) {
    auto storage = make_storage();
    wait_watching(*storage);
    storage->write(L"S", L"k", Value(L"v"));
    changes_.take();

    ASSERT_TRUE(ini::write_string(file_, L"S", L"theirs", L"x"));
    storage->write(L"S", L"k2", Value(L"w"));
    EXPECT_EQ(changes_.take(), (std::vector<change>{{ChangeType::Added, L"S", L"theirs", L"x"},
                                                    {ChangeType::Added, L"S", L"k2", L"w"}}));

    ASSERT_TRUE(ini::write_string(file_, L"S", L"theirs", L"y"));
    storage->deleteValue(L"S", L"k");
    EXPECT_EQ(changes_.take(), (std::vector<change>{{ChangeType::Changed, L"S", L"theirs", L"y"},
                                                    {ChangeType::Removed, L"S", L"k", L""}}));
}

TEST_F(IniAccessorTest, NotificationsAreIgnoredOnlyWhileTheFileMatchesTheOwnWrite) {
    auto storage = make_storage();
    storage->stopWatching();
    storage->write(L"S", L"k", Value(L"v"));
    storage->onFileChanged(false);
    storage->onFileChanged(false);
    storage->onFileChanged(false);
    EXPECT_FALSE(storage->stale());
    storage->onFileChanged(true);  // deleted, or another file renamed onto it
    EXPECT_TRUE(storage->stale());

    storage->write(L"S", L"k", Value(L"w"));
    ASSERT_TRUE(ini::write_string(file_, L"S", L"k2", L"longer now"));
    storage->onFileChanged(false);
    EXPECT_TRUE(storage->stale());
}

TEST_F(IniAccessorTest, DeletingTheFileForcesAReload) {
    auto storage = make_storage();
    wait_watching(*storage);
    storage->write(L"S", L"k", Value(L"v"));
    ASSERT_TRUE(wait_changed());
    changes_.take();
    ASSERT_TRUE(DeleteFileW(file_.c_str()));
    for (int round = 0; round < 5 && !storage->stale(); ++round) {
        ASSERT_TRUE(wait_changed());
    }
    EXPECT_TRUE(storage->stale());
    EXPECT_EQ(text(*storage, L"S", L"k"), L"<absent>");
    EXPECT_EQ(changes_.take(), (std::vector<change>{{ChangeType::Removed, L"S", L"k", L""}}));
}

TEST_F(IniAccessorTest, AFileRenamedOntoItForcesAReloadEvenWhenItLooksTheSame) {
    auto storage = make_storage();
    wait_watching(*storage);
    storage->write(L"S", L"k", Value(L"v"));
    ASSERT_TRUE(wait_changed());
    // A copy keeps size and last-write time, so only the rename itself can tell.
    const std::wstring copy = folder_.file(L"copy.tmp");
    ASSERT_TRUE(CopyFileW(file_.c_str(), copy.c_str(), FALSE));
    ASSERT_FALSE(storage->stale());
    ASSERT_TRUE(MoveFileExW(copy.c_str(), file_.c_str(), MOVEFILE_REPLACE_EXISTING));
    for (int round = 0; round < 5 && !storage->stale(); ++round) {
        ASSERT_TRUE(wait_changed());
    }
    EXPECT_TRUE(storage->stale());
}

TEST_F(IniAccessorTest, UnreadableFileKeepsThePreviousTree) {
    const ini::scoped_retry_policy quick({2, 1});
    auto storage = make_storage();
    storage->write(L"S", L"k", Value(L"v"));
    storage->reload();
    {
        const win::unique_handle locked(
            CreateFileW(file_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(locked);
        EXPECT_EQ(text(*storage, L"S", L"k"), L"v");
        EXPECT_TRUE(storage->stale());
        EXPECT_TRUE(changes_.take().size() == 1);  // only the Added of the write
    }
    ASSERT_TRUE(ini::write_string(file_, L"S", L"k", L"w"));
    EXPECT_EQ(text(*storage, L"S", L"k"), L"w");
    EXPECT_EQ(changes_.take(), (std::vector<change>{{ChangeType::Changed, L"S", L"k", L"w"}}));
}

TEST_F(IniAccessorTest, StopWatchingCancelsThePendingReadAndLoadsBeforeChanges) {
    ASSERT_TRUE(ini::write_string(file_, L"S", L"k", L"v"));
    auto storage = make_storage();
    wait_watching(*storage);  // the first read of the folder is pending: nothing changed since
    storage->stopWatching();
    EXPECT_EQ(storage->watcher_completion_status(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
    EXPECT_FALSE(storage->watching());
    EXPECT_EQ(text(*storage, L"S", L"k"), L"v");

    ASSERT_TRUE(ini::write_string(file_, L"S", L"outside", L"x"));
    EXPECT_EQ(text(*storage, L"S", L"outside"), L"<absent>");  // reads serve the tree last loaded
    EXPECT_EQ(WaitForSingleObject(changed_.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    storage->write(L"S", L"k", Value(L"w"));
    EXPECT_EQ(changes_.take(), (std::vector<change>{{ChangeType::Added, L"S", L"outside", L"x"},
                                                    {ChangeType::Changed, L"S", L"k", L"w"}}));
}

TEST_F(IniAccessorTest, LostNotificationsMarkTheFileStale) {
    auto storage = make_storage();
    wait_watching(*storage);
    storage->write(L"S", L"k", Value(L"v"));
    ASSERT_TRUE(wait_changed());
    ASSERT_FALSE(storage->stale());
    // More records than the watcher's buffer holds: the read completes with an overflow.
    for (int index = 0; index < 400; ++index) {
        const std::wstring name = folder_.file(L"filler_with_a_rather_long_name_" + std::to_wstring(index) + L".tmp");
        ASSERT_TRUE(test_support::write_file(name, "x"));
    }
    for (int round = 0; round < 5 && !storage->stale(); ++round) {
        ASSERT_TRUE(wait_changed());
    }
    EXPECT_TRUE(storage->stale());
}

// A removed folder ends the pending read with an error, and its handle fails every read from
// then on: once the folder is back, the watcher must open it again to see edits there.
TEST(FileChangeWatcherTest, OpensTheFolderAgainAfterAFailedRead) {
    test_support::temp_folder root;
    const std::wstring folder = root.file(L"watched");
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    const std::wstring file = folder + L"\\settings.ini";
    const win::unique_handle changed = tasklib::detail::create_event(false, false);
    FileChangeWatcher watcher(file, [&](bool) { SetEvent(changed.get()); });
    watcher.start();
    ASSERT_TRUE(test_support::holds_within(20000, [&] { return watcher.started(); }));

    ASSERT_TRUE(RemoveDirectoryW(folder.c_str()));
    watcher.fail_pending_read();  // what Windows does on the removal; Wine keeps the read pending
    ASSERT_EQ(WaitForSingleObject(changed.get(), watcher_budget_ms), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(watcher.last_completion_status(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));

    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    // The folder is opened again within a second or so; edits made before go unseen.
    bool seen = false;
    for (int round = 0; round < 10 && !seen; ++round) {
        ASSERT_TRUE(ini::write_string(file, L"S", L"k", L"edit " + std::to_wstring(round)));
        seen = WaitForSingleObject(changed.get(), test_support::hang_bound_ms(2000)) == WAIT_OBJECT_0;
    }
    EXPECT_TRUE(seen);
    watcher.stop();
}

} // namespace
} // namespace zel::settings_accessor
