// registry_info_test.cpp: splitting a script registry path into its root key and the rest.
#include "support/collection/script/registry_info.h"

#include "framework/core/exceptions/exceptions.h"

#include <gtest/gtest.h>

namespace {

// separateHkey returns the root key and cuts its name and the first backslash from the caller's
// string, so HKEY_USERS\.DEFAULT leaves ".DEFAULT". A path that ends right after that backslash is
// accepted and leaves an empty rest.
TEST(registry_info, roots_are_split_off) {
    struct row {
        const wchar_t* path;
        HKEY root;
        const wchar_t* rest;
    };
    const row rows[] = {
        {L"HKEY_CLASSES_ROOT\\VelmoraPersistentStorage", HKEY_CLASSES_ROOT, L"VelmoraPersistentStorage"},
        {L"HKEY_CURRENT_USER\\SOFTWARE\\Harlune Software", HKEY_CURRENT_USER, L"SOFTWARE\\Harlune Software"},
        {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmora Software\\Velmora", HKEY_LOCAL_MACHINE, L"SOFTWARE\\Velmora Software\\Velmora"},
        {L"HKEY_USERS\\.DEFAULT", HKEY_USERS, L".DEFAULT"},
        {L"HKEY_LOCAL_MACHINE\\", HKEY_LOCAL_MACHINE, L""},
    };
    for (const row& r : rows) {
        // The call edits its argument in place, so it needs a string of its own.
        std::wstring text = r.path;
        EXPECT_EQ(RegistryInfo::separateHkey(text), r.root) << testing::PrintToString(std::wstring(r.path));
        EXPECT_EQ(text, r.rest);
    }
}

TEST(registry_info, bad_paths_fail_and_stay_unchanged) {
    struct row {
        const wchar_t* path;
        int32_t code;
    };
    // Without a backslash, the empty path included, the format is bad. With one, the text before
    // it must be a known root in exact spelling; the short form HKLM and an empty name give
    // invalid data.
    const row rows[] = {
        {L"HKEY_LOCAL_MACHINE", ERROR_BAD_FORMAT},
        {L"", ERROR_BAD_FORMAT},
        {L"hkey_local_machine\\SOFTWARE", ERROR_INVALID_DATA},
        {L"HKLM\\SOFTWARE", ERROR_INVALID_DATA},
        {L"HKEY_CURRENT_CONFIG\\System", ERROR_INVALID_DATA},
        {L"\\SOFTWARE", ERROR_INVALID_DATA},
    };
    for (const row& r : rows) {
        std::wstring text = r.path;
        try {
            RegistryInfo::separateHkey(text);
            ADD_FAILURE() << "no error for " << testing::PrintToString(std::wstring(r.path));
        } catch (const zel::exceptions::error& error) {
            EXPECT_EQ(error.code(), r.code) << testing::PrintToString(std::wstring(r.path));
        }
        // The string is cut only on success, so after an error the caller still holds the full
        // path.
        EXPECT_EQ(text, r.path);
    }
}

} // namespace
