// INI writers write only the path's own file: never through a link there (symbolic, or one that
// points nowhere) nor into a file with a second name (a hard link), which may be anyone's; the
// file the link leads to is left as it was, with code 1920. A file of its own is written, also
// in a folder reached through a link and after a second name is gone again.
#include "framework/core/ini/ini_file.h"
#include "framework/core/ini/ini_one_shot.h"
#include "framework/core/tests/folder_links.h"
#include "framework/core/tests/temp_test_file.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include <windows.h>

namespace {

using zel::test_support::temp_path;
using zel::test_support::temp_test_file;
using zel::test_support::unix_link;

// Neither section s nor key k occurs here, so write_string_if_empty finds no value in its way and
// delete_key has nothing to remove. As the text has no byte order mark and a rewritten image
// starts with one, comparing bytes shows even a rewrite that keeps every key.
const std::string users_file = "[user]\r\nmine=1\r\n";

struct writer {
    const char* label;
    std::function<bool(const std::wstring& path)> write;
};

// The writers share one signature and the same s/k/v, so both tests can run each of them on any
// path and check one result.
const writer writers[] = {
    {"write_string", [](const std::wstring& path) { return zel::ini::write_string(path, L"s", L"k", L"v"); }},
    {"write_string_if_empty",
     [](const std::wstring& path) {
         std::wstring held;
         return zel::ini::write_string_if_empty(path, L"s", L"k", L"v", held);
     }},
    {"delete_key", [](const std::wstring& path) { return zel::ini::delete_key(path, L"s", L"k"); }},
    {"save",
     [](const std::wstring& path) {
         // This tree starts empty instead of being loaded from the path, so saving replaces the
         // old content: [user] does not survive it, which is why the tests look for s/k only.
         zel::ini::ini_file tree;
         tree.set_encoding(zel::ini::encoding::utf8);
         tree.root().get_or_create_section(L"s")[L"k"] = L"v";
         return tree.save(path);
     }},
};

// The process id keeps parallel runs apart. Within one run the same name comes back on each pass,
// so a pass must leave nothing behind for the next.
std::wstring unique_name(const wchar_t* what) {
    return L"zel_ini_own_" + std::to_wstring(GetCurrentProcessId()) + L"_" + what;
}

TEST(ini_own_file, writers_refuse_a_link_and_a_second_name_and_leave_the_other_file_alone) {
    ASSERT_TRUE(zel::test_support::under_wine()) << "the links are made with Linux calls";
    for (const auto& link_case : zel::test_support::refused_file_links) {
        SCOPED_TRACE(link_case.label);
        for (const writer& w : writers) {
            SCOPED_TRACE(w.label);
            const temp_test_file target(unique_name(L"target.ini"));
            // Without this write the link points nowhere, and the existence check below then
            // proves that no writer created the target through it.
            if (link_case.target_exists) {
                ASSERT_TRUE(target.write(users_file));
            }
            const temp_test_file place(unique_name(L"place.ini"));
            {
                // The link lives only in this inner block, so the target is examined after the
                // second name is gone.
                const unix_link link(place.path(), target.path(), link_case.kind);
                ASSERT_TRUE(link.made()) << link.error();
                // A marker value, so that the code checked below must come from the writer and not
                // from an earlier call.
                SetLastError(12345);
                EXPECT_FALSE(w.write(place.path()));
                EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANT_ACCESS_FILE));
            }
            EXPECT_EQ(target.exists(), link_case.target_exists);
            if (link_case.target_exists) {
                EXPECT_EQ(target.read(), users_file);
            }
        }
    }
}

TEST(ini_own_file, writers_write_a_file_of_its_own) {
    ASSERT_TRUE(zel::test_support::under_wine()) << "the links are made with Linux calls";
    const zel::test_support::linked_folder real_folder(temp_path() + unique_name(L"real"), false);
    const std::wstring linked_folder = temp_path() + unique_name(L"linked");
    // Declared after the real folder and so destroyed before it: the link goes first.
    const unix_link folder_link(linked_folder, real_folder.path());
    ASSERT_TRUE(folder_link.made()) << folder_link.error();
    const struct {
        const char* label;
        // Runs anew for each writer, as the loop below deletes the file after every pass.
        std::function<std::wstring()> prepare;  // the path to write
    } places[] = {
        {"an existing file",
         [] {
             const std::wstring path = temp_path() + unique_name(L"existing.ini");
             // EXPECT and not ASSERT, because a failing ASSERT returns without a value and this
             // lambda has to return a path.
             EXPECT_TRUE(zel::test_support::write_file(path, users_file));
             return path;
         }},
        {"a missing file", [] { return temp_path() + unique_name(L"missing.ini"); }},
        {"a file in a folder reached through a link",
         [&] {
             const std::wstring path = linked_folder + L"\\" + unique_name(L"in_link.ini");
             EXPECT_TRUE(zel::test_support::write_file(path, users_file));
             return path;
         }},
        {"a file whose second name is gone",
         [] {
             const std::wstring path = temp_path() + unique_name(L"once_linked.ini");
             EXPECT_TRUE(zel::test_support::write_file(path, users_file));
             // The hard link ends with this lambda, so the file is back to a single name when the
             // writer gets the path.
             const unix_link second(temp_path() + unique_name(L"second.ini"), path, unix_link::kind::hard);
             EXPECT_TRUE(second.made()) << second.error();
             return path;
         }},
    };
    for (const auto& place : places) {
        SCOPED_TRACE(place.label);
        for (const writer& w : writers) {
            SCOPED_TRACE(w.label);
            const std::wstring path = place.prepare();
            EXPECT_TRUE(w.write(path)) << GetLastError();
            // delete_key stores no value to read back; for it, success is the whole check, even
            // where the key or the file was missing.
            if (std::string(w.label) != "delete_key") {
                EXPECT_EQ(zel::ini::read_string(path, L"s", L"k", L"<missing>"), L"v");
            }
            // The deletion has to succeed, so each writer is expected to leave a file at the path,
            // delete_key on a missing file included.
            EXPECT_TRUE(DeleteFileW(path.c_str())) << GetLastError();
        }
    }
}

} // namespace
