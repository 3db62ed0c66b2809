// Shell folders (real answers of the prefix, then every fallback through made-up sources) and
// the Program Files / Common Files folders of each platform view.
#include "framework/core/tests/caught_exception.h"
#include "framework/core/tests/files/scoped_environment.h"

#include "framework/core/files/program_folders.h"
#include "framework/core/files/shell_folders.h"

#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <map>
#include <vector>

#include <shlobj.h>

namespace zel::files {
namespace {

using environment::platform;
using test_support::caught;
using test_support::scoped_environment;

// Checks folder look-ups against the real system, where fixed paths are expected, and through
// fake_system, whose callbacks replace the shell, registry, environment and directory calls. Its
// shell callback fails, so detail::shell_folder_path has to go on to a fallback; look_up turns the
// outcome into a path or an error code, and asked keeps the order of the registry and environment
// queries. For the program folders, the choice of variable, registry value and registry view is
// compared as plain data before the real folders are looked up. Some of those tests change the
// process's environment variables through scoped_environment.
std::wstring user_name() {
    wchar_t name[256] = {};
    DWORD size = 256;
    GetUserNameW(name, &size);
    return name;
}

TEST(shell_folders, answers_of_the_prefix) {
    const std::wstring profile = L"C:\\users\\" + user_name();
    // The shell gives a 32-bit process the (x86) folder for CSIDL_PROGRAM_FILES, so that row
    // depends on how the test is built. The last row shows that the create flag does not change
    // the answer.
    const struct {
        int csidl;
        std::wstring expected;
    } rows[] = {
        {CSIDL_APPDATA, profile + L"\\AppData\\Roaming"},
        {CSIDL_LOCAL_APPDATA, profile + L"\\AppData\\Local"},
        {CSIDL_COMMON_APPDATA, L"C:\\ProgramData"},
        {CSIDL_WINDOWS, L"C:\\windows"},
        {CSIDL_SYSTEM, L"C:\\windows\\system32"},
        {CSIDL_PROGRAM_FILES, L"C:\\Program Files (x86)"},
        {CSIDL_APPDATA | CSIDL_FLAG_CREATE, profile + L"\\AppData\\Roaming"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(get_shell_folder_path(row.csidl), row.expected) << row.csidl;
    }
}

TEST(shell_folders, a_folder_without_fallback_fails_with_the_shell_result) {
    constexpr int unknown = 0xFF;
    wchar_t buffer[MAX_PATH];
    // The shell itself supplies the expected code, so the test does not depend on which failure it
    // picks. The assertion that follows makes sure that this number really has no folder here.
    const HRESULT shell_result = SHGetFolderPathW(nullptr, unknown, nullptr, SHGFP_TYPE_CURRENT, buffer);
    ASSERT_LT(shell_result, 0);
    const auto e = caught<exceptions::error>([&] { get_shell_folder_path(unknown); });
    ASSERT_TRUE(e);
    EXPECT_STREQ(e->what(), "Unable to retrieve a path of the known folder (255)!");
    EXPECT_EQ(e->code(), shell_result);
}

// Sources whose shell always fails; registry values, environment and folders are set per case.
struct fake_system {
    std::map<std::pair<HKEY, std::wstring>, std::wstring> registry;  // missing: last error 2
    std::map<std::wstring, std::wstring> environment;                  // missing: stays unexpanded
    // UINT32_MAX makes the callback return 0, the failure value, because 0 in this field already
    // means no override.
    DWORD expand_result_override = 0;                                  // non-zero: returned as is
    // Coded like expand_result_override: UINT32_MAX returns 0, and another non-zero value is
    // returned as the length.
    UINT directory_result = 0;                                         // 0: the real length
    std::vector<std::wstring> asked;

    // The callbacks hold a pointer to this object, so it must outlive the returned sources.
    // Changes made to its fields between look-ups take effect without new sources.
    detail::shell_folder_sources sources() {
        return {
            .shell_folder = [](int, std::wstring&) { return E_FAIL; },
            .shell_folders_value =
                [this](HKEY root, const wchar_t* name, std::wstring& value) {
                    // Noted before the search, so a query that finds nothing is listed too.
                    asked.push_back(std::wstring(root == HKEY_CURRENT_USER ? L"HKCU:" : L"HKLM:") + name);
                    const auto found = registry.find({root, name});
                    if (found == registry.end()) {
                        SetLastError(ERROR_FILE_NOT_FOUND);
                        return false;
                    }
                    value = found->second;
                    return true;
                },
            .expand_environment =
                [this](const wchar_t* text, wchar_t* buffer, DWORD size) -> DWORD {
                    asked.push_back(text);
                    if (expand_result_override != 0) {
                        SetLastError(ERROR_ENVVAR_NOT_FOUND);
                        return expand_result_override == UINT32_MAX ? 0 : expand_result_override;
                    }
                    const auto found = environment.find(text);
                    const std::wstring result = found == environment.end() ? text : found->second;
                    wcsncpy(buffer, result.c_str(), size);
                    // ExpandEnvironmentStringsW counts the terminator, unlike the directory
                    // functions: E:\local gives 9 here, while C:\win gives 6 in folder. An
                    // undefined variable comes back as its own text, which is not a failure of the
                    // call.
                    return static_cast<DWORD>(result.size() + 1);
                },
            .windows_directory = [this](wchar_t* buffer, UINT size) { return folder(L"C:\\win", buffer, size); },
            .system_directory = [this](wchar_t* buffer, UINT size) { return folder(L"C:\\win\\sys", buffer, size); },
            .program_files_x86 = [] { return std::wstring(L"C:\\pf86"); },
        };
    }

    UINT folder(const wchar_t* path, wchar_t* buffer, UINT size) {
        if (directory_result != 0) {
            SetLastError(ERROR_ACCESS_DENIED);
            return directory_result == UINT32_MAX ? 0 : directory_result;
        }
        wcsncpy(buffer, path, size);
        return static_cast<UINT>(std::wcslen(path));
    }
};

// The path the fallback gives, or the code of its error.
struct outcome {
    std::wstring path;
    int32_t code = 0;
};

outcome look_up(int csidl, fake_system& system) {
    try {
        return {detail::shell_folder_path(csidl, system.sources()), 0};
    } catch (const exceptions::error& e) {
        // The code keeps a failure apart from a success, whose code is 0. An exception of another
        // type passes through and fails the test.
        return {L"", e.code()};
    }
}

TEST(shell_folders, user_folders_fall_back_to_the_registry_then_the_environment) {
    fake_system system;
    system.registry[{HKEY_CURRENT_USER, L"AppData"}] = L"R:\\roaming";
    system.environment[L"%LOCALAPPDATA%"] = L"E:\\local";
    EXPECT_EQ(look_up(CSIDL_APPDATA, system).path, L"R:\\roaming");
    EXPECT_EQ(look_up(CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, system).path, L"E:\\local");
    // AppData is found in the registry, so the environment is not asked for it; Local AppData is
    // missing there and costs a second query. The create flag on the second look-up does not alter
    // the name.
    EXPECT_EQ(system.asked, (std::vector<std::wstring>{L"HKCU:AppData", L"HKCU:Local AppData", L"%LOCALAPPDATA%"}));
}

TEST(shell_folders, environment_fallback_failures) {
    // Every row first misses in the empty registry. An unexpanded result is told apart from a path
    // and becomes ERROR_PATH_NOT_FOUND; 300 exceeds the 260-character buffer and becomes
    // ERROR_MORE_DATA; a returned 0 passes on the last error.
    const struct {
        const char* name;
        DWORD expand_result;  // 0: the fake's own expansion (unexpanded here)
        int32_t code;
    } rows[] = {
        {"variable not defined", 0, ERROR_PATH_NOT_FOUND},
        {"longer than 260", 300, ERROR_MORE_DATA},
        {"expansion failed", UINT32_MAX, ERROR_ENVVAR_NOT_FOUND},
    };
    for (const auto& row : rows) {
        fake_system system;
        system.expand_result_override = row.expand_result;
        EXPECT_EQ(look_up(CSIDL_APPDATA, system).code, row.code) << row.name;
    }
}

TEST(shell_folders, a_registry_value_too_long_for_the_buffer_is_not_used) {
    fake_system system;
    // 260 characters need 261 places with the terminator, one more than MAX_PATH. The value is
    // passed over rather than cut short or reported.
    system.registry[{HKEY_CURRENT_USER, L"AppData"}] = std::wstring(260, L'x');
    system.environment[L"%APPDATA%"] = L"E:\\roaming";
    EXPECT_EQ(look_up(CSIDL_APPDATA, system).path, L"E:\\roaming");
}

TEST(shell_folders, common_application_data_has_only_the_machine_registry) {
    fake_system system;
    EXPECT_EQ(look_up(CSIDL_COMMON_APPDATA, system).code, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(system.asked, std::vector<std::wstring>{L"HKLM:Common AppData"}) << "no environment fallback";
    system.registry[{HKEY_LOCAL_MACHINE, L"Common AppData"}] = L"C:\\common";
    EXPECT_EQ(look_up(CSIDL_COMMON_APPDATA, system).path, L"C:\\common");
}

TEST(shell_folders, windows_system_and_program_files_fallbacks) {
    fake_system system;
    EXPECT_EQ(look_up(CSIDL_WINDOWS, system).path, L"C:\\win");
    EXPECT_EQ(look_up(CSIDL_SYSTEM, system).path, L"C:\\win\\sys");
    EXPECT_EQ(look_up(CSIDL_PROGRAM_FILES, system).path, L"C:\\pf86");
    system.directory_result = UINT32_MAX;
    EXPECT_EQ(look_up(CSIDL_WINDOWS, system).code, ERROR_ACCESS_DENIED);
    // The fake sets ERROR_ACCESS_DENIED here as well, so the expected ERROR_MORE_DATA shows that a
    // length beyond the buffer is judged by itself and not by the last error.
    system.directory_result = 300;
    EXPECT_EQ(look_up(CSIDL_SYSTEM, system).code, ERROR_MORE_DATA);
}

TEST(shell_folders, the_error_names_the_csidl_as_given) {
    fake_system system;
    // CSIDL_APPDATA is 26 and 0x8000 is 32768, together 32794. The flag is taken off to choose the
    // fallback, as the code from the environment step shows, but kept in the message.
    const auto e = caught<exceptions::error>([&] { detail::shell_folder_path(CSIDL_APPDATA | 0x8000, system.sources()); });
    ASSERT_TRUE(e);
    EXPECT_STREQ(e->what(), "Unable to retrieve a path of the known folder (32794)!");
    EXPECT_EQ(e->code(), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(look_up(CSIDL_DESKTOP, system).code, E_FAIL) << "no fallback: the shell's result";
}

TEST(program_folders, sources_of_each_view) {
    const struct {
        platform view;
        platform native;
        bool wow64;
        const wchar_t* program_variable;
        const wchar_t* program_value;
        const wchar_t* common_variable;
        const wchar_t* common_value;
        // The first row alone needs KEY_WOW64_64KEY: a 32-bit process asking for the 64-bit folder
        // would otherwise be redirected to the 32-bit registry. 0 adds no view flag.
        REGSAM registry_view;
    } rows[] = {
        {platform::x64, platform::x64, true, L"ProgramW6432", L"ProgramFilesDir", L"CommonProgramW6432",
         L"CommonFilesDir", KEY_WOW64_64KEY},
        {platform::x64, platform::x64, false, L"ProgramFiles", L"ProgramFilesDir", L"CommonProgramFiles",
         L"CommonFilesDir", 0},
        {platform::x86, platform::x64, true, L"ProgramFiles(x86)", L"ProgramFilesDir (x86)",
         L"CommonProgramFiles(x86)", L"CommonFilesDir (x86)", 0},
        {platform::x86, platform::x86, false, L"ProgramFiles", L"ProgramFilesDir", L"CommonProgramFiles",
         L"CommonFilesDir", 0},
        {platform::arm, platform::x64, true, L"ProgramFiles(Arm)", L"ProgramFilesDir (arm)",
         L"CommonProgramFiles(Arm)", L"CommonFilesDir (Arm)", 0},
        {platform::arm, platform::arm, false, L"ProgramFiles", L"ProgramFilesDir", L"CommonProgramFiles",
         L"CommonFilesDir", 0},
        {platform::arm64, platform::x64, true, L"ProgramFiles", L"ProgramFilesDir", L"CommonProgramFiles",
         L"CommonFilesDir", 0},
    };
    for (const auto& row : rows) {
        const auto program = detail::program_files_source(row.view, row.native, row.wow64);
        const auto common = detail::common_files_source(row.view, row.native, row.wow64);
        const std::wstring label = std::to_wstring(int(row.view)) + L"/" + std::to_wstring(int(row.native));
        EXPECT_STREQ(program.variable, row.program_variable) << label;
        EXPECT_STREQ(program.registry_value, row.program_value) << label;
        EXPECT_STREQ(common.variable, row.common_variable) << label;
        EXPECT_STREQ(common.registry_value, row.common_value) << label;
        EXPECT_EQ(program.registry_view, row.registry_view) << label;
        EXPECT_EQ(common.registry_view, row.registry_view) << label;
    }
}

TEST(program_folders, folders_of_the_prefix) {
    EXPECT_EQ(get_program_files_directory(platform::x64), L"C:\\Program Files");
    EXPECT_EQ(get_program_files_directory(platform::x86), L"C:\\Program Files (x86)");
    EXPECT_EQ(get_common_files_directory(platform::x64), L"C:\\Program Files\\Common Files");
    EXPECT_EQ(get_common_files_directory(platform::x86), L"C:\\Program Files (x86)\\Common Files");
}

TEST(program_folders, a_missing_variable_falls_back_to_the_registry_view) {
    const scoped_environment no_program(L"ProgramW6432", std::nullopt);
    const scoped_environment no_common(L"CommonProgramW6432", std::nullopt);
    // Without the 64-bit view a 32-bit process would read the redirected key, whose value is the
    // (x86) folder.
    EXPECT_EQ(get_program_files_directory(platform::x64), L"C:\\Program Files") << "64-bit registry view";
    EXPECT_EQ(get_common_files_directory(platform::x64), L"C:\\Program Files\\Common Files");
}

TEST(program_folders, a_view_without_variable_or_registry_value_fails) {
    // Relies on a system without 32-bit ARM folders: neither the ProgramFiles(Arm) variable nor
    // the matching registry value exists, so both sources fail and the error carries the
    // registry's code.
    const auto program = caught<exceptions::error>([] { get_program_files_directory(platform::arm); });
    ASSERT_TRUE(program);
    EXPECT_STREQ(program->what(), "Unable to query registry for \"Program Files\" directory!");
    EXPECT_EQ(program->code(), ERROR_FILE_NOT_FOUND);
    const auto common = caught<exceptions::error>([] { get_common_files_directory(platform::arm); });
    ASSERT_TRUE(common);
    EXPECT_STREQ(common->what(), "Unable to query registry for \"Program Files\\Common Files\" directory!");
}

TEST(program_folders, an_empty_variable_is_an_error_of_its_own) {
    // Set but empty is not the same as missing: the registry, which the missing-variable test
    // shows to hold a good path, is not used, and the error's code is 0.
    const scoped_environment empty(L"ProgramW6432", L"");
    const auto e = caught<exceptions::error>([] { get_program_files_directory(platform::x64); });
    ASSERT_TRUE(e);
    EXPECT_STREQ(e->what(), "Unable to retrieve environment variable 'ProgramW6432'!");
    EXPECT_EQ(e->code(), 0);
}

} // namespace
} // namespace zel::files
