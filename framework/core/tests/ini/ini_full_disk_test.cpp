// INI files on a disk that fills up for real: the core_ini_full_disk test runs these on a small
// tmpfs of their own (scripts/small-disk); without one they report themselves skipped.
#include "framework/core/ini/ini_file.h"
#include "framework/core/ini/ini_one_shot.h"
#include "framework/core/tests/ini/ini_test_support.h"
#include "framework/core/tests/temp_test_file.h"

#include <gtest/gtest.h>

#include <string>

#include <windows.h>

namespace {

using zel::test_support::describe;
using zel::test_support::fill_disk;
using zel::test_support::read_shared;
using zel::test_support::small_disk_folder;

void add_keys(zel::ini::section& section, int first, int count) {
    for (int i = first; i < first + count; ++i) {
        section[L"key" + std::to_wstring(i)] = L"a value long enough to take some room on the disk";
    }
}

class ini_full_disk : public testing::Test {
protected:
    void SetUp() override {
        if (folder_.empty()) {
            GTEST_SKIP() << "needs a small disk (scripts/small-disk)";
        }
    }
    void TearDown() override { DeleteFileW(filler.c_str()); DeleteFileW(settings.c_str()); }

    std::wstring folder_ = small_disk_folder();
    std::wstring settings = folder_ + L"\\settings.ini";
    std::wstring filler = folder_ + L"\\filler";
};

TEST_F(ini_full_disk, a_save_that_does_not_fit_fails_and_leaves_the_file_whole) {
    zel::ini::ini_file before;
    add_keys(before.root().get_or_create_section(L"Common"), 0, 100);
    ASSERT_TRUE(before.save(settings));
    const std::string original = read_shared(settings);
    ASSERT_GT(original.size(), 4096u);
    ASSERT_TRUE(fill_disk(filler));

    zel::ini::ini_file larger = before;
    add_keys(larger.root().get_or_create_section(L"Common"), 100, 300);
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(larger.save(settings));
    const DWORD code = GetLastError();
    EXPECT_TRUE(code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL || code == ERROR_WRITE_FAULT) << code;
    EXPECT_TRUE(read_shared(settings) == original) << "the file changed";
    zel::ini::ini_file loaded;
    ASSERT_TRUE(loaded.load(settings));
    EXPECT_EQ(describe(loaded.root()), describe(before.root()));

    // With room again the same save goes through.
    ASSERT_TRUE(DeleteFileW(filler.c_str()));
    ASSERT_TRUE(larger.save(settings));
    ASSERT_TRUE(loaded.load(settings));
    EXPECT_EQ(describe(loaded.root()), describe(larger.root()));
}

TEST_F(ini_full_disk, a_one_shot_write_that_does_not_fit_leaves_the_file_whole) {
    zel::ini::ini_file file;
    add_keys(file.root().get_or_create_section(L"Common"), 0, 100);
    ASSERT_TRUE(file.save(settings));
    const std::string original = read_shared(settings);
    ASSERT_TRUE(fill_disk(filler));
    EXPECT_FALSE(zel::ini::write_string(settings, L"Common", L"long", std::wstring(20000, L'x')));
    EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_TRUE(read_shared(settings) == original) << "the file changed";
}

// The new image goes into a file of its own beside the old one before it takes the old one's
// place, so even a smaller image needs room of its own: on a full disk it fails, and the old file
// stays whole; once there is room it goes in.
TEST_F(ini_full_disk, a_smaller_image_on_a_full_disk_leaves_the_old_file_whole_until_there_is_room) {
    zel::ini::ini_file file;
    add_keys(file.root().get_or_create_section(L"Common"), 0, 100);
    ASSERT_TRUE(file.save(settings));
    const std::string original = read_shared(settings);
    ASSERT_TRUE(fill_disk(filler));
    zel::ini::ini_file smaller;
    add_keys(smaller.root().get_or_create_section(L"Common"), 0, 10);
    EXPECT_FALSE(smaller.save(settings));
    EXPECT_TRUE(read_shared(settings) == original) << "the file changed";
    ASSERT_TRUE(DeleteFileW(filler.c_str()));
    ASSERT_TRUE(smaller.save(settings));
    zel::ini::ini_file loaded;
    ASSERT_TRUE(loaded.load(settings));
    EXPECT_EQ(describe(loaded.root()), describe(smaller.root()));
}

} // namespace
