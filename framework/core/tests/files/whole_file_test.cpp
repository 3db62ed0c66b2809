// A whole-file replace leaves the file as its old whole content or its new whole content: the new
// content is put in place with what the old file carried, a refused replace (read-only, a link,
// a second name, a file held without sharing its deletion, a missing folder) leaves the file and
// its folder exactly as they were, strays of a killed writer go at the next write (never through
// a link, never one a writer holds), and writers of different keys never lose each other's key.
#include "framework/core/files/whole_file.h"

#include "framework/core/tests/child_process.h"
#include "framework/core/tests/folder_links.h"
#include "framework/core/tests/log_test_support.h"
#include "framework/core/tests/temp_test_file.h"

#include "framework/core/handles/handle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

namespace zel::files {
namespace {

using test_support::read_shared;
using test_support::temp_folder;
using test_support::unix_link;
using test_support::write_file;

const std::string old_content = "[Common]\r\nAutoSend=0\r\n";
const std::string new_content = "[Common]\r\nAutoSend=0\r\nLatestPackage=C:\\p.zip\r\n";

std::vector<std::wstring> names_in(const temp_folder& folder) {
    return folder.names();
}

TEST(WholeFile, NewContentReplacesTheFileAndKeepsItsAttributes) {
    const temp_folder folder;
    const std::wstring path = folder.file(L"Support.ini");
    ASSERT_TRUE(write_file(path, old_content));
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_EQ(replace_file_whole(path, new_content), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(read_shared(path), new_content);
    EXPECT_EQ(GetFileAttributesW(path.c_str()) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE),
              static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_EQ(names_in(folder), std::vector<std::wstring>{L"Support.ini"});
}

TEST(WholeFile, AMissingFileIsCreatedAndAnEmptyContentIsAFileOfNoBytes) {
    const temp_folder folder;
    for (const std::string& content : {new_content, std::string()}) {
        const std::wstring path = folder.file(L"new.ini");
        DeleteFileW(path.c_str());
        EXPECT_EQ(replace_file_whole(path, content), static_cast<DWORD>(ERROR_SUCCESS));
        EXPECT_EQ(GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
        EXPECT_EQ(read_shared(path), content);
        EXPECT_EQ(names_in(folder), std::vector<std::wstring>{L"new.ini"});
    }
}

TEST(WholeFile, ARelativePathIsWrittenInTheCurrentFolder) {
    const temp_folder folder;
    wchar_t before[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, before);
    ASSERT_TRUE(SetCurrentDirectoryW(folder.path().c_str()));
    const DWORD result = replace_file_whole(L".\\Support.ini", new_content);
    SetCurrentDirectoryW(before);
    EXPECT_EQ(result, static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(read_shared(folder.file(L"Support.ini")), new_content);
}

// Each refusal: the code, the file's bytes and attributes as they were, and no new file beside it.
TEST(WholeFile, ARefusedReplaceLeavesTheFileAndItsFolderAsTheyWere) {
    const struct {
        const char* label;
        DWORD attributes;
        DWORD sharing_of_another_holder; // a handle held elsewhere meanwhile, or none (~0)
        DWORD expected;
    } cases[] = {
        {"read-only", FILE_ATTRIBUTE_READONLY, ~0u, ERROR_ACCESS_DENIED},
        {"read-only and hidden", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN, ~0u, ERROR_ACCESS_DENIED},
        {"held without sharing its deletion", FILE_ATTRIBUTE_NORMAL, FILE_SHARE_READ | FILE_SHARE_WRITE,
         ERROR_SHARING_VIOLATION},
        {"held without sharing", FILE_ATTRIBUTE_NORMAL, 0, ERROR_SHARING_VIOLATION},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const temp_folder folder;
        const std::wstring path = folder.file(L"velmora5.ini");
        ASSERT_TRUE(write_file(path, old_content));
        win::unique_handle holder;
        if (c.sharing_of_another_holder != ~0u) {
            holder = win::unique_handle(CreateFileW(path.c_str(), GENERIC_READ, c.sharing_of_another_holder, nullptr,
                                                    OPEN_EXISTING, 0, nullptr));
            ASSERT_TRUE(holder);
        }
        ASSERT_TRUE(SetFileAttributesW(path.c_str(), c.attributes));
        const DWORD result = replace_file_whole(path, new_content);
        // Windows refuses a rename over a file held without sharing its deletion with 5 or 32.
        if (c.expected == ERROR_SHARING_VIOLATION) {
            EXPECT_TRUE(result == ERROR_SHARING_VIOLATION || result == ERROR_ACCESS_DENIED) << result;
        } else {
            EXPECT_EQ(result, c.expected);
        }
        holder.reset();
        // Wine marks every file for archiving.
        EXPECT_EQ(GetFileAttributesW(path.c_str()) & ~FILE_ATTRIBUTE_ARCHIVE,
                  c.attributes & ~(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NORMAL));
        EXPECT_EQ(read_shared(path), old_content);
        EXPECT_EQ(names_in(folder), std::vector<std::wstring>{L"velmora5.ini"});
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

// As a user without rights (a Linux user of its own, see without_rights_folder): a file of another
// account that the user may read but not write, in a folder the user may write, is refused like a
// read-only file and left as it is (Wine's rename would replace it, its owner and rights lost;
// its read-only attribute does not show). A file of the user's own beside it is written.
TEST(WholeFile, AFileTheUserMayNotWriteIsLeftAsItIs) {
    const std::optional<std::wstring> fixture = test_support::without_rights_folder();
    if (!fixture) {
        GTEST_SKIP() << "runs only as a user without rights";
    }
    const std::wstring theirs = *fixture + L"\\not-yours.ini";
    const std::string before = read_shared(theirs);
    ASSERT_FALSE(before.empty()) << "the fixture's file";
    EXPECT_EQ(GetFileAttributesW(theirs.c_str()) & FILE_ATTRIBUTE_READONLY, 0u) << "the attribute does not show it";
    EXPECT_EQ(write_refusal(theirs), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(replace_file_whole(theirs, new_content), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(read_shared(theirs), before);

    const std::wstring mine = *fixture + L"\\mine.ini";
    ASSERT_TRUE(write_file(mine, old_content));
    EXPECT_EQ(write_refusal(mine), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(replace_file_whole(mine, new_content), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(read_shared(mine), new_content);
    EXPECT_TRUE(DeleteFileW(mine.c_str()));
}

// Asked of a file the user may write: a missing one, or one another program holds for now, is no
// refusal (the write itself finds out); a read-only one is.
TEST(WholeFile, WriteRefusalIsAskedOfTheFileItself) {
    const temp_folder folder;
    const std::wstring path = folder.file(L"velmora5.ini");
    EXPECT_EQ(write_refusal(path), static_cast<DWORD>(ERROR_SUCCESS)) << "missing";
    ASSERT_TRUE(write_file(path, old_content));
    EXPECT_EQ(write_refusal(path), static_cast<DWORD>(ERROR_SUCCESS));
    {
        const win::unique_handle holder(
            CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(holder);
        EXPECT_EQ(write_refusal(path), static_cast<DWORD>(ERROR_SUCCESS)) << "held, sharing no writes";
    }
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(write_refusal(path), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(read_shared(path), old_content);
}

TEST(WholeFile, AMissingFolderOrAFolderAtThePathIsRefused) {
    const temp_folder folder;
    EXPECT_EQ(replace_file_whole(folder.file(L"missing\\Support.ini"), new_content),
              static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    ASSERT_TRUE(CreateDirectoryW(folder.file(L"Support.ini").c_str(), nullptr));
    EXPECT_NE(replace_file_whole(folder.file(L"Support.ini"), new_content), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(GetFileAttributesW(folder.file(L"Support.ini").c_str()) & FILE_ATTRIBUTE_DIRECTORY,
              static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_EQ(names_in(folder), std::vector<std::wstring>{L"Support.ini"});
}

TEST(WholeFile, ALinkOrASecondNameIsRefusedAndWhatItLeadsToIsLeftAlone) {
    ASSERT_TRUE(test_support::under_wine()) << "the links are made with Linux calls";
    for (const auto& l : test_support::refused_file_links) {
        SCOPED_TRACE(l.label);
        const temp_folder folder;
        const std::wstring target = folder.file(L"target.ini");
        if (l.target_exists) {
            ASSERT_TRUE(write_file(target, old_content));
        }
        const std::wstring place = folder.file(L"place.ini");
        {
            const unix_link link(place, target, l.kind);
            ASSERT_TRUE(link.made()) << link.error();
            EXPECT_EQ(replace_file_whole(place, new_content), static_cast<DWORD>(ERROR_CANT_ACCESS_FILE));
            if (l.target_exists) {
                EXPECT_EQ(read_shared(place), old_content);
            }
        }
        EXPECT_EQ(GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES, l.target_exists);
        if (l.target_exists) {
            EXPECT_EQ(read_shared(target), old_content);
        }
        const std::vector<std::wstring> left = names_in(folder);
        EXPECT_TRUE(std::none_of(left.begin(), left.end(), [](const std::wstring& name) {
            return name.find(new_file_suffix) != std::wstring::npos;
        }));
    }
}

TEST(WholeFile, AChangeThatKeepsOrFailsLeavesTheFileAndSeesTheOldBytes) {
    const temp_folder folder;
    const std::wstring path = folder.file(L"Support.ini");
    ASSERT_TRUE(write_file(path, old_content));
    std::optional<std::string> seen;
    EXPECT_EQ(rewrite_file_whole(path,
                                 [&](const std::optional<std::string>& old) {
                                     seen = old;
                                     return whole_rewrite{};
                                 }),
              static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(seen, std::optional<std::string>(old_content));
    EXPECT_EQ(rewrite_file_whole(path, [](const std::optional<std::string>&) {
                  return whole_rewrite{.error = ERROR_FILE_CORRUPT, .content = new_content};
              }),
              static_cast<DWORD>(ERROR_FILE_CORRUPT));
    EXPECT_EQ(read_shared(path), old_content);
    const std::wstring missing = folder.file(L"missing.ini");
    EXPECT_EQ(rewrite_file_whole(missing,
                                 [&](const std::optional<std::string>& old) {
                                     seen = old;
                                     return whole_rewrite{};
                                 }),
              static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(seen, std::nullopt);
    EXPECT_EQ(GetFileAttributesW(missing.c_str()), INVALID_FILE_ATTRIBUTES);
}

// What a writer killed between writing its new file and the rename leaves is removed by the next
// write of that file, and only that: not the new file a writer still holds, not what a link
// among them leads to, not the new files of another file.
TEST(WholeFile, StraysOfAKilledWriterGoAtTheNextWriteAndNothingElseDoes) {
    const temp_folder folder;
    const std::wstring path = folder.file(L"Support.ini");
    ASSERT_TRUE(write_file(path, old_content));
    const std::wstring stray = path + std::wstring(new_file_suffix);
    const std::wstring random_stray = stray + L"-0123456789abcdef";
    const std::wstring held_stray = stray + L"-00000000000000ff";
    const std::wstring other_file_stray = folder.file(L"velmora5.ini") + std::wstring(new_file_suffix);
    const std::wstring look_alike = stray + L"-notmine";
    for (const std::wstring& file : {stray, random_stray, held_stray, other_file_stray, look_alike}) {
        ASSERT_TRUE(write_file(file, "[Common]\r\nAutoSe"));
    }
    const win::unique_handle holder(CreateFileW(held_stray.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holder);
    EXPECT_EQ(replace_file_whole(path, new_content), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(read_shared(path), new_content);
    std::set<std::wstring> left;
    for (const std::wstring& name : names_in(folder)) {
        left.insert(folder.file(name));
    }
    EXPECT_EQ(left, (std::set<std::wstring>{path, held_stray, other_file_stray, look_alike}));
}

// A writer killed as it gave its new file the target's name leaves one file under both names: the
// next write removes the new name alone and writes the file.
TEST(WholeFile, ANewNameLeftOnTheTargetItselfGoesAndTheFileIsWritten) {
    ASSERT_TRUE(test_support::under_wine()) << "the second name is made with Linux calls";
    const temp_folder folder;
    const std::wstring path = folder.file(L"Support.ini");
    ASSERT_TRUE(write_file(path, old_content));
    const unix_link second(path + std::wstring(new_file_suffix), path, unix_link::kind::hard);
    ASSERT_TRUE(second.made()) << second.error();
    EXPECT_EQ(replace_file_whole(path, new_content), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(read_shared(path), new_content);
    EXPECT_EQ(names_in(folder), std::vector<std::wstring>{L"Support.ini"});
}

TEST(WholeFile, AStrayThatIsALinkIsNeverDeletedThroughIt) {
    ASSERT_TRUE(test_support::under_wine()) << "the links are made with Linux calls";
    const temp_folder folder;
    const std::wstring path = folder.file(L"Support.ini");
    const std::wstring precious = folder.file(L"precious.txt");
    ASSERT_TRUE(write_file(path, old_content));
    ASSERT_TRUE(write_file(precious, "the user's"));
    const unix_link link(path + std::wstring(new_file_suffix), precious);
    ASSERT_TRUE(link.made()) << link.error();
    EXPECT_EQ(replace_file_whole(path, new_content), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(read_shared(path), new_content);
    EXPECT_EQ(read_shared(precious), "the user's");
}

// Writers of different keys, each a read-modify-write of the same file, from threads: every key
// is there at the end, however their replaces interleave with the others' waits on the lock.
TEST(WholeFile, WritersOfDifferentKeysNeverLoseEachOthersKey) {
    const temp_folder folder;
    const std::wstring path = folder.file(L"shared.ini");
    constexpr int writers = 6;
    constexpr int keys_each = 25;
    std::vector<std::thread> threads;
    std::vector<DWORD> failures(writers, ERROR_SUCCESS);
    for (int w = 0; w < writers; ++w) {
        threads.emplace_back([&, w] {
            for (int k = 0; k < keys_each && failures[w] == ERROR_SUCCESS; ++k) {
                const std::string line = "w" + std::to_string(w) + "k" + std::to_string(k) + "\n";
                failures[w] = rewrite_file_whole(path, [&](const std::optional<std::string>& old) {
                    return whole_rewrite{.content = old.value_or("") + line};
                });
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures, std::vector<DWORD>(writers, ERROR_SUCCESS));
    const std::string content = read_shared(path);
    for (int w = 0; w < writers; ++w) {
        for (int k = 0; k < keys_each; ++k) {
            const std::string line = "w" + std::to_string(w) + "k" + std::to_string(k) + "\n";
            EXPECT_NE(content.find(line), std::string::npos) << line;
        }
    }
    EXPECT_EQ(std::count(content.begin(), content.end(), '\n'), writers * keys_each);
    EXPECT_EQ(names_in(folder), std::vector<std::wstring>{L"shared.ini"});
}

} // namespace
} // namespace zel::files
