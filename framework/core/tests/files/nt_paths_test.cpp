// NT device paths: the prefix rules as text, round trips through the prefix's real volumes,
// and the paths of handles and of this executable.
#include "framework/core/tests/caught_exception.h"
#include "framework/core/tests/child_process.h"
#include "framework/core/tests/folder_links.h"
#include "framework/core/tests/log_test_support.h"
#include "framework/core/tests/temp_test_file.h"

#include "framework/core/files/handle_paths.h"
#include "framework/core/text/nocase.h"
#include "framework/core/files/nt_paths.h"
#include "framework/core/handles/scoped_handles.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace zel::files {
namespace {

using test_support::caught;

// Takes paths through the forms the system gives them: NT device path, volume GUID path,
// drive-letter path and the final path of an open handle. The prefix rules run on plain text,
// while the round trip opens win_ini, asks the system for its NT name and converts that in both
// ways back to the drive letter. The later tests build links, a short name and very deep folders
// inside a temporary folder, with the link cases run under Wine alone. The literals expect Windows
// in C:\windows on HarddiskVolume1, so the tests depend on a machine laid out that way.
constexpr const wchar_t* win_ini = L"C:\\windows\\win.ini";

// Sharing both reading and writing lets the open succeed beside another program that has the file
// open for either. Deletion is not shared, so a file opened here cannot be deleted until the
// handle closes.
win::ScopedFileHandle open_for_reading(const wchar_t* path) {
    return win::ScopedFileHandle(
        CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
}

std::wstring nt_path_of(HANDLE file) {
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetFinalPathNameByHandleW(file, path, MAX_PATH, VOLUME_NAME_NT);
    // A success returns the length without the terminator, a failure 0, and a buffer too small the
    // size needed, which is not below MAX_PATH. The last two both become an empty string, so the
    // array is never read past its end.
    return std::wstring(path, length < MAX_PATH ? length : 0);
}

TEST(nt_paths, prefix_rules) {
    const struct {
        const wchar_t* nt_path;
        const wchar_t* expected;
    } rows[] = {
        {L"\\Device\\Mup\\server\\share\\f.txt", L"\\\\server\\share\\f.txt"},
        {L"\\Device\\LanmanRedirector\\server\\share\\f.txt", L"\\\\server\\share\\f.txt"},
        {L"\\device\\mup\\server\\share", L"\\\\server\\share"},
        {L"\\SystemRoot\\System32\\x.dll", L"W:\\Win\\System32\\x.dll"},
        {L"\\??\\Z:\\x", L"Z:\\x"},
        {L"\\??\\UNC\\server\\share\\x", L"\\\\server\\share\\x"},
        {L"\\??\\Volume{1234}\\x", L"\\\\?\\Volume{1234}\\x"},
    };
    for (const auto& row : rows) {
        // The Windows folder comes in as a callable, and an invented one shows that the result
        // uses it: \SystemRoot\System32\x.dll must become W:\Win\System32\x.dll whatever the real
        // folder is.
        const auto rewritten = detail::rewrite_nt_prefix(row.nt_path, [] { return std::wstring(L"W:\\Win"); });
        ASSERT_TRUE(rewritten) << row.nt_path;
        EXPECT_EQ(*rewritten, row.expected) << row.nt_path;
    }
    // A device that no prefix rule covers gives an empty result, not the text handed back
    // unchanged.
    EXPECT_FALSE(detail::rewrite_nt_prefix(L"\\Device\\HarddiskVolume1\\x", [] { return std::wstring(); }));
    // A prefix must end where a path component ends, otherwise Mupx would pass for Mup.
    EXPECT_FALSE(detail::rewrite_nt_prefix(L"\\Device\\Mupx\\s", [] { return std::wstring(); }));
}

TEST(nt_paths, system_root_uses_the_windows_folder) {
    EXPECT_EQ(nt_path_to_dos_path(L"\\SystemRoot\\System32\\x.dll"), L"C:\\windows\\System32\\x.dll");
}

TEST(nt_paths, device_path_of_win_ini_converts_back_to_its_drive_letter) {
    const win::ScopedFileHandle file = open_for_reading(win_ini);
    ASSERT_TRUE(file) << GetLastError();
    const std::wstring nt_path = nt_path_of(file.get());
    EXPECT_EQ(nt_path, L"\\Device\\HarddiskVolume1\\windows\\win.ini");

    const std::wstring guid_path = nt_path_to_volume_guid_path(nt_path);
    EXPECT_EQ(guid_path.rfind(L"\\\\?\\Volume{", 0), 0u) << guid_path;
    // The GUID differs between machines, so only the text before and after it is compared.
    EXPECT_TRUE(guid_path.ends_with(L"}\\windows\\win.ini")) << guid_path;
    EXPECT_EQ(volume_guid_path_to_mount_point(guid_path), win_ini);
    EXPECT_EQ(nt_path_to_dos_path(nt_path), win_ini);
}

// The two conversions treat an unknown device differently: the DOS form falls back to a GLOBALROOT
// path and succeeds, while the volume GUID form throws, naming the whole path.
TEST(nt_paths, a_device_without_volume_gives_the_global_root_form) {
    EXPECT_EQ(nt_path_to_dos_path(L"\\Device\\NoSuchDevice\\x"), L"\\\\.\\GLOBALROOT\\Device\\NoSuchDevice\\x");
    const auto e = caught<exceptions::error>([] { nt_path_to_volume_guid_path(L"\\Device\\NoSuchDevice\\x"); });
    ASSERT_TRUE(e);
    EXPECT_STREQ(e->what(), "Unable to convert NT path '\\Device\\NoSuchDevice\\x' to a volume GUID path!");
    EXPECT_EQ(e->code(), ERROR_PATH_NOT_FOUND);
}

TEST(nt_paths, an_empty_path_is_an_invalid_argument) {
    EXPECT_EQ(test_support::error_code_of([] { nt_path_to_dos_path(L""); }), ERROR_INVALID_PARAMETER);
}

TEST(nt_paths, a_volume_without_mount_point_keeps_its_guid_path) {
    const auto e = caught<exceptions::error>(
        [] { volume_guid_path_to_mount_point(L"\\\\?\\Volume{00000000-0000-0000-0000-000000000000}\\x"); });
    ASSERT_TRUE(e) << "an unknown volume is an error";
    // The message names the volume alone: the trailing x of the path is cut off, the separator
    // after the brace stays.
    EXPECT_STREQ(e->what(),
                 "Unable to retrieve volume paths for volume '\\\\?\\Volume{00000000-0000-0000-0000-000000000000}\\'!");
}

TEST(handle_paths, module_path_names_this_executable) {
    const std::wstring path = get_module_path();
    EXPECT_NE(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES) << path;
    EXPECT_EQ(nocase::compare(path, test_support::own_executable_path()), 0) << path;
}

TEST(handle_paths, final_path_of_a_handle) {
    const win::ScopedFileHandle file = open_for_reading(win_ini);
    ASSERT_TRUE(file);
    EXPECT_EQ(get_path_by_handle(file.get()), L"\\\\?\\C:\\windows\\win.ini");
    const auto e = caught<exceptions::error>([] { get_path_by_handle(INVALID_HANDLE_VALUE); });
    ASSERT_TRUE(e);
    EXPECT_STREQ(e->what(), "Unable to get file path!");
    EXPECT_EQ(e->code(), ERROR_INVALID_HANDLE);
}

// An open handle names its own path, however the path is written; opened through a link to a
// file it names the target (Wine opens a Unix link so), and through a hard link its own name.
TEST(handle_paths, a_handle_names_its_path_unless_a_link_led_elsewhere) {
    const test_support::temp_folder root;
    ASSERT_TRUE(test_support::write_file(root.file(L"file.txt"), "x"));
    ASSERT_TRUE(CreateDirectoryW(root.file(L"sub").c_str(), nullptr));
    // Stays empty outside Wine, which is what makes the loop below skip the rows that need links.
    // Being declared after root, the links are destroyed before the temporary folder is.
    std::vector<std::unique_ptr<test_support::unix_link>> links;
    if (test_support::under_wine()) {
        links.push_back(std::make_unique<test_support::unix_link>(root.file(L"sub\\link.txt"), root.file(L"file.txt")));
        links.push_back(std::make_unique<test_support::unix_link>(root.file(L"hard.txt"), root.file(L"file.txt"),
                                                                  test_support::unix_link::kind::hard));
        for (const auto& link : links) {
            ASSERT_TRUE(link->made()) << link->error();
        }
    }
    const struct {
        std::wstring path;
        bool names_itself;
        // The expected number of hard links, with 0 meaning that the count is not checked. Under
        // Wine file.txt has 2, because hard.txt was made before the table is built.
        DWORD links;
        bool needs_links;
    } rows[] = {
        {root.file(L"file.txt"), true, test_support::under_wine() ? 2u : 1u, false},
        {root.file(L"FILE.TXT"), true, 0, false},
        {root.file(L"sub\\..\\file.txt"), true, 0, false},
        {root.file(L"sub"), true, 0, false},
        {L"C:\\windows", true, 0, false},
        {root.file(L"sub\\link.txt"), false, 0, true},
        {root.file(L"hard.txt"), true, 2, true},
    };
    for (const auto& row : rows) {
        if (row.needs_links && links.empty()) {
            continue;
        }
        SCOPED_TRACE(testing::PrintToString(row.path));
        // FILE_FLAG_BACKUP_SEMANTICS is required to open a folder, which two of the rows are.
        const win::unique_handle opened(CreateFileW(row.path.c_str(), FILE_READ_ATTRIBUTES,
                                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        ASSERT_TRUE(opened) << GetLastError();
        EXPECT_EQ(handle_names_path(opened.get(), row.path), row.names_itself);
        if (row.links != 0) {
            EXPECT_EQ(link_count(opened.get()), row.links);
        }
    }
    EXPECT_FALSE(handle_names_path(INVALID_HANDLE_VALUE, root.file(L"file.txt")));
}

// A path lies within a folder by its text, in either form of the system's namespace and in any
// letter case; a folder whose name only begins the same, the folder itself, another drive and an
// empty folder do not hold it.
TEST(handle_paths, a_path_lies_within_a_folder_by_its_text) {
    const struct {
        const wchar_t* path;
        const wchar_t* folder;
        bool within;
    } rows[] = {
        /*0*/ {L"C:\\a\\b.log", L"C:\\a", true},
        /*1*/ {L"\\\\?\\C:\\A\\b.log", L"c:\\a", true},
        /*2*/ {L"C:\\a\\sub\\b.log", L"C:\\a\\", true},
        /*3*/ {L"C:\\a.txt", L"C:", true},
        /*4*/ {L"\\\\?\\UNC\\server\\share\\x.log", L"\\\\server\\share", true},
        /*5*/ {L"C:\\ab\\b.log", L"C:\\a", false},
        /*6*/ {L"C:\\a", L"C:\\a", false},
        /*7*/ {L"C:\\a\\", L"C:\\a", false},
        /*8*/ {L"D:\\a\\b.log", L"C:\\a", false},
        /*9*/ {L"C:\\a\\b.log", L"", false},
        /*10*/ {L"", L"C:\\a", false},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(lies_within(rows[i].path, rows[i].folder), rows[i].within) << "row " << i;
    }
}

// A folder compares in its absolute form with long names and no trailing separator, as final
// paths name it; a link on its way stays as written, while the final path of a file reached
// through it names where the file lies.
TEST(handle_paths, a_folder_compares_as_final_paths_name_it) {
    const test_support::temp_folder root;
    const std::wstring folder = root.file(L"Long Folder Name");
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((folder + L"\\sub").c_str(), nullptr));
    ASSERT_TRUE(test_support::write_file(folder + L"\\file.txt", "x"));
    wchar_t short_form[MAX_PATH] = {};
    ASSERT_NE(GetShortPathNameW(folder.c_str(), short_form, MAX_PATH), 0u);
    // Without this check a volume that makes no short names would give the long name back, and the
    // short_form row would pass without testing anything.
    ASSERT_NE(nocase::compare(short_form, folder), 0) << "the folder has a short name of its own";
    std::unique_ptr<test_support::unix_link> link;
    if (test_support::under_wine()) {
        link = std::make_unique<test_support::unix_link>(root.file(L"link"), folder);
        ASSERT_TRUE(link->made()) << link->error();
    }
    const struct {
        std::wstring folder;
        std::wstring comparable;
        bool needs_link;
    } rows[] = {
        {folder, folder, false},
        {folder + L"\\", folder, false},
        {folder + L"\\sub\\..", folder, false},
        {short_form, folder, false},
        {root.file(L"missing\\x\\"), root.file(L"missing\\x"), false},
        {L"C:\\", L"C:", false},
        {root.file(L"link"), root.file(L"link"), true},
    };
    for (const auto& row : rows) {
        if (row.needs_link && !link) {
            continue;
        }
        SCOPED_TRACE(testing::PrintToString(row.folder));
        const std::wstring comparable = comparable_folder_path(row.folder);
        EXPECT_EQ(nocase::compare(comparable, row.comparable), 0) << testing::PrintToString(comparable);
    }
    // Beyond MAX_PATH, where Wine's GetFinalPathNameByHandleW fails, a file still lies within its
    // folder.
    std::wstring deep = L"\\\\?\\" + folder;
    while (deep.size() < 2 * MAX_PATH) {
        deep += L"\\" + std::wstring(60, L'd');
        ASSERT_TRUE(CreateDirectoryW(deep.c_str(), nullptr)) << GetLastError();
    }
    ASSERT_TRUE(test_support::write_file(deep + L"\\deep.txt", "x"));
    {
        // The inner block closes this handle before the DeleteFileW below, which would fail while
        // a handle that does not share deletion is open.
        const win::ScopedFileHandle deep_file = open_for_reading((deep + L"\\deep.txt").c_str());
        ASSERT_TRUE(deep_file);
        EXPECT_TRUE(lies_within(final_path_of(deep_file.get()), comparable_folder_path(deep)))
            << testing::PrintToString(final_path_of(deep_file.get()));
    }
    // The temporary folder's removal cannot reach that deep.
    EXPECT_TRUE(DeleteFileW((deep + L"\\deep.txt").c_str()));
    for (; deep.size() > folder.size() + 4; deep.erase(deep.rfind(L'\\'))) {
        EXPECT_TRUE(RemoveDirectoryW(deep.c_str())) << GetLastError();
    }

    const win::ScopedFileHandle file = open_for_reading(win_ini);
    ASSERT_TRUE(file);
    EXPECT_EQ(nocase::compare(final_path_of(file.get()), win_ini), 0);
    // An invalid handle gives an empty string here, where get_path_by_handle throws.
    EXPECT_EQ(final_path_of(INVALID_HANDLE_VALUE), L"");
    if (link) {
        const win::ScopedFileHandle linked = open_for_reading(root.file(L"link\\file.txt").c_str());
        ASSERT_TRUE(linked);
        const std::wstring final_path = final_path_of(linked.get());
        EXPECT_EQ(nocase::compare(final_path, folder + L"\\file.txt"), 0) << testing::PrintToString(final_path);
        // The final path leads through the link's target, so a file opened through the link does
        // not lie within the link's own path.
        EXPECT_FALSE(lies_within(final_path, comparable_folder_path(root.file(L"link"))));
    }
}

} // namespace
} // namespace zel::files
