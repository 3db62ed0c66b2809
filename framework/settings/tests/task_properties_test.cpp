// Task properties: the task wildcard, defaults as the starting value, resource references both
// ways, buffer limits, 64-bit values cut to their low half, and failures reported with codes.
#include "framework/settings/tasks/task_properties.h"
#include "framework/settings/tests/settings_fixture.h"

#include "framework/core/ini/ini_one_shot.h"

namespace zel::settings {
namespace {

// Doubles as the section name in tasks.ini, where this task's values are stored.
constexpr const wchar_t* task = L"{6F1A2B3C-0000-4000-8000-00000000ABCD}";

class TaskPropertiesTest : public test_support::SettingsFixture {
protected:
    TaskPropertiesTest()
        : routing_(context_, *access_), typed_(*access_, routing_, *locations_, context_),
          tasks_(typed_, context_.accessor.defaults()) {
        // Defaults are registered under the wildcard form of the path, so a read for a concrete
        // task finds them without an entry per GUID. A property with no entry here, such as
        // NoDefault below, reads as 3 when nothing is stored.
        context_.accessor.defaults().AddDefault(VelmoraPropertyPath(L"avcfg://tasks/***TaskGUID***/Runs"),
                                                settings_lite::Value(L"0"));
        for (const wchar_t* key : {L"Label", L"Comment", L"Other"}) {
            context_.accessor.defaults().AddDefault(
                VelmoraPropertyPath(std::wstring(L"avcfg://tasks/***TaskGUID***/") + key), settings_lite::Value(L""));
        }
    }
    std::wstring stored(const wchar_t* key) { return ini::read_string(ini_ + L"\\tasks.ini", task, key, L"<none>"); }

    HMODULE module_ = GetModuleHandleW(nullptr);
    // Declaration order matters: typed_ is built from routing_, and tasks_ from typed_, and
    // members are constructed in the order they are declared.
    MarshallingRouting routing_;
    TypedPropertyAccess typed_;
    TaskProperties tasks_;
};

TEST_F(TaskPropertiesTest, LabelsReferToStringResourcesBothWays) {
    // The same text is stored in two ways: Label gets the reference `*@1002`, while Other keeps
    // the literal words. Comment can hold references too, as the reads below show, but text that
    // matches no resource is stored as it stands.
    EXPECT_EQ(tasks_.SetTaskString(module_, task, L"avcfg://tasks/***TaskGUID***/Label", L"Weekly scan"), 0u);
    EXPECT_EQ(stored(L"Label"), L"*@1002");
    EXPECT_EQ(tasks_.SetTaskString(module_, task, L"avcfg://tasks/***TaskGUID***/Other", L"Weekly scan"), 0u);
    EXPECT_EQ(stored(L"Other"), L"Weekly scan");
    EXPECT_EQ(tasks_.SetTaskString(module_, task, L"avcfg://tasks/***TaskGUID***/Comment", L"my own words"), 0u);
    EXPECT_EQ(stored(L"Comment"), L"my own words");

    wchar_t buffer[64] = {};
    EXPECT_EQ(tasks_.GetTaskString(module_, task, L"avcfg://tasks/***TaskGUID***/Label", buffer, 64), 0u);
    EXPECT_STREQ(buffer, L"Weekly scan");
    // The file is changed behind the accessor's back, so reloadAll must follow before the new text
    // can be relied on in a read.
    ASSERT_TRUE(ini::write_string(ini_ + L"\\tasks.ini", task, L"Comment", L"*@1005"));
    context_.accessor.reloadAll();
    EXPECT_EQ(tasks_.GetTaskString(module_, task, L"avcfg://tasks/***TaskGUID***/Comment", buffer, 64), 0u);
    EXPECT_STREQ(buffer, L"Quick check");
    // The prefix without a number is no reference and comes back as plain text.
    ASSERT_TRUE(ini::write_string(ini_ + L"\\tasks.ini", task, L"Comment", L"*@"));
    context_.accessor.reloadAll();
    EXPECT_EQ(tasks_.GetTaskString(module_, task, L"avcfg://tasks/***TaskGUID***/Comment", buffer, 64), 0u);
    EXPECT_STREQ(buffer, L"*@");
}

TEST_F(TaskPropertiesTest, DefaultsAndFailures) {
    wchar_t buffer[10];
    // The filler proves that the failing call below writes the buffer: without that write the
    // first character would still be '#', not the terminator.
    std::fill(std::begin(buffer), std::end(buffer), L'#');
    EXPECT_EQ(tasks_.GetTaskString(module_, task, L"avcfg://tasks/***TaskGUID***/NoDefault", buffer, 10), 3u);
    EXPECT_STREQ(buffer, L"");

    ASSERT_TRUE(ini::write_string(ini_ + L"\\tasks.ini", task, L"Other", L"123456789012"));
    context_.accessor.reloadAll();
    // The stored text has 12 characters and the buffer room for 10, terminator included. The call
    // returns 122 but still delivers the first 9 characters, terminated.
    EXPECT_EQ(tasks_.GetTaskString(module_, task, L"avcfg://tasks/***TaskGUID***/Other", buffer, 10), 122u);
    EXPECT_STREQ(buffer, L"123456789");

    // A path that names a task outright, in place of the wildcard, is refused with 87, as are a
    // null task and a null path below.
    EXPECT_EQ(tasks_.SetTaskInt32(module_, task, L"avcfg://tasks/{other-guid}/Runs", 1), 87u);
    EXPECT_EQ(tasks_.GetTaskString(module_, nullptr, L"avcfg://tasks/***TaskGUID***/Other", buffer, 10), 87u);
    EXPECT_EQ(tasks_.SetTaskString(module_, task, nullptr, L"x"), 87u);
    // With a default in place the property has a value to return, so the 87 below can come only
    // from the path lacking the wildcard and not from a missing value, which would give 3.
    context_.accessor.defaults().AddDefault(VelmoraPropertyPath(L"avcfg://tasks/{other-guid}/Label"),
                                            settings_lite::Value(L""));
    EXPECT_EQ(tasks_.GetTaskString(module_, task, L"avcfg://tasks/{other-guid}/Label", buffer, 10), 87u);
}

TEST_F(TaskPropertiesTest, NumbersKeepTheirLowHalf) {
    std::int32_t number = -1;
    EXPECT_EQ(tasks_.GetTaskInt32(module_, task, L"avcfg://tasks/***TaskGUID***/Runs", &number), 0u);
    EXPECT_EQ(number, 0);  // the default, nothing being stored
    // A default that cannot be converted to a number gives 3, the same code as a property with no
    // value at all.
    context_.accessor.defaults().SetDefault(VelmoraPropertyPath(L"avcfg://tasks/***TaskGUID***/Runs"),
                                            settings_lite::Value(L"not a number"));
    EXPECT_EQ(tasks_.GetTaskInt32(module_, task, L"avcfg://tasks/***TaskGUID***/Runs", &number), 3u);
    context_.accessor.defaults().SetDefault(VelmoraPropertyPath(L"avcfg://tasks/***TaskGUID***/Runs"),
                                            settings_lite::Value(L"0"));
    // 4294967297 is 2^32 + 1, so its low 32 bits hold 1. The read succeeds with that 1 and does
    // not report the lost upper half.
    ASSERT_TRUE(ini::write_string(ini_ + L"\\tasks.ini", task, L"Runs", L"4294967297"));
    context_.accessor.reloadAll();
    EXPECT_EQ(tasks_.GetTaskInt32(module_, task, L"avcfg://tasks/***TaskGUID***/Runs", &number), 0u);
    EXPECT_EQ(number, 1);
    EXPECT_EQ(tasks_.SetTaskInt32(module_, task, L"avcfg://tasks/***TaskGUID***/Runs", 7), 0u);
    EXPECT_EQ(stored(L"Runs"), L"7");
}

} // namespace
} // namespace zel::settings
