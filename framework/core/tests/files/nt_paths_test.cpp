// NT device paths: the prefix rules as text, round trips through the prefix's real volumes,
// and the paths of handles and of this executable.
#include "framework/core/tests/caught_exception.h"
#include "framework/core/tests/child_process.h"

#include "framework/core/files/handle_paths.h"
#include "framework/core/text/nocase.h"
#include "framework/core/files/nt_paths.h"
#include "framework/core/handles/scoped_handles.h"

#include <gtest/gtest.h>

namespace zel::files {
namespace {

using test_support::caught;

constexpr const wchar_t* win_ini = L"C:\\windows\\win.ini";

win::ScopedFileHandle open_for_reading(const wchar_t* path) {
    return win::ScopedFileHandle(
        CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
}

std::wstring nt_path_of(HANDLE file) {
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetFinalPathNameByHandleW(file, path, MAX_PATH, VOLUME_NAME_NT);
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
        const auto rewritten = detail::rewrite_nt_prefix(row.nt_path, [] { return std::wstring(L"W:\\Win"); });
        ASSERT_TRUE(rewritten) << row.nt_path;
        EXPECT_EQ(*rewritten, row.expected) << row.nt_path;
    }
    EXPECT_FALSE(detail::rewrite_nt_prefix(L"\\Device\\HarddiskVolume1\\x", [] { return std::wstring(); }));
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
    EXPECT_TRUE(guid_path.ends_with(L"}\\windows\\win.ini")) << guid_path;
    EXPECT_EQ(volume_guid_path_to_mount_point(guid_path), win_ini);
    EXPECT_EQ(nt_path_to_dos_path(nt_path), win_ini);
}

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

} // namespace
} // namespace zel::files
