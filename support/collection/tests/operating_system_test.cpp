// operating_system_test.cpp: the release names of the "os" filters.
#include "support/collection/operating_system.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <windows.h>

namespace {

using zel::support_fwk::OperatingSystem;
using zel::support_fwk::OsStringId;

// Looks each row up in both directions, from name to id and from id to name.
TEST(os_string_id, names_and_ids_map_both_ways) {
    struct row {
        const char* name;
        OperatingSystem::Id id;
    };
    const row rows[] = {
        {"xp", OperatingSystem::xp},     {"vista", OperatingSystem::vista}, {"win7", OperatingSystem::win7},
        {"win8", OperatingSystem::win8}, {"win81", OperatingSystem::win81}, {"win10", OperatingSystem::win10},
    };
    for (const row& r : rows) {
        EXPECT_EQ(OsStringId.value(r.name), r.id) << r.name;
        EXPECT_EQ(OsStringId.name(r.id), r.name) << r.name;
    }
    // All the rows were found above, so equal counts mean that the table has no entry beyond them.
    EXPECT_EQ(OsStringId.names().size(), std::size(rows));
    EXPECT_EQ(OsStringId.values().size(), std::size(rows));
    EXPECT_EQ(static_cast<int>(OperatingSystem::xp), 1);
    EXPECT_EQ(static_cast<int>(OperatingSystem::win10), 6);
}

// A failed lookup throws instead of returning a default, so callers must be ready for it. "none"
// is an id without a name.
TEST(os_string_id, unknown_entries_have_no_row) {
    // Names are stored in lower case; a caller lowers a name before looking it up.
    EXPECT_THROW(OsStringId.value("Win10"), std::out_of_range);
    EXPECT_THROW(OsStringId.value("win11"), std::out_of_range);
    EXPECT_THROW(OsStringId.name(OperatingSystem::none), std::out_of_range);
}

} // namespace

namespace {

using zel::support_fwk::parseOsList;

// Entries are separated by semicolons, and empty ones are skipped. A dash makes a range that
// includes both ends; a missing end means the oldest or the newest release, so "win7-" gives win7
// to win10 and "-" gives all six. A range written backwards, such as "win10-xp", is empty but not
// unknown.
TEST(os_filter_grammar, entries_ranges_and_unknown_names) {
    using ids = std::set<OperatingSystem::Id>;
    constexpr auto xp = OperatingSystem::xp, vista = OperatingSystem::vista, win7 = OperatingSystem::win7,
                   win8 = OperatingSystem::win8, win81 = OperatingSystem::win81, win10 = OperatingSystem::win10;
    struct row {
        const wchar_t* text;
        ids expected;
        // Entries that were not understood, as they were written. A range with one unknown end is
        // reported whole and adds nothing: "win2000-win10" does not bring in win10.
        std::vector<std::wstring> unknown;
    };
    const row rows[] = {
        {L"win7", {win7}, {}},
        {L"WIN7", {win7}, {}},
        {L"Win81", {win81}, {}},
        {L"win7-", {win7, win8, win81, win10}, {}},
        {L"-win8", {xp, vista, win7, win8}, {}},
        {L"-", {xp, vista, win7, win8, win81, win10}, {}},
        {L"vista-win8", {vista, win7, win8}, {}},
        {L"win10-xp", {}, {}},
        {L"win7;;win8", {win7, win8}, {}},
        {L"win7;win7", {win7}, {}},
        {L";;", {}, {}},
        {L"", {}, {}},
        {L"win7-win8-win10", {win7}, {}},
        {L"xp;win10", {xp, win10}, {}},
        {L"win2000", {}, {L"win2000"}},
        {L"win7;win2000-win10;vista", {vista, win7}, {L"win2000-win10"}},
        {L"win7-server", {}, {L"win7-server"}},
    };
    for (const row& r : rows) {
        std::vector<std::wstring> unknown;
        EXPECT_EQ(parseOsList(r.text, &unknown), r.expected) << testing::PrintToString(std::wstring(r.text));
        EXPECT_EQ(unknown, r.unknown) << testing::PrintToString(std::wstring(r.text));
    }
    // The list of unknown entries may be left out; the text then simply gives an empty set.
    EXPECT_EQ(parseOsList(L"nothing known"), ids{});
}

// Only exact pairs count: 5.1 and 5.2 are both xp, while 10.1 and 11.0 give none instead of the
// nearest release. Version 6.3 is win81 only when is81 is also true.
TEST(os_filter_release, versions_map_to_releases) {
    using zel::support_fwk::osForVersion;
    struct row {
        uint32_t major;
        uint32_t minor;
        bool is81;
        OperatingSystem::Id expected;
    };
    const row rows[] = {
        {5, 0, false, OperatingSystem::none},  {5, 1, false, OperatingSystem::xp},     {5, 2, false, OperatingSystem::xp},
        {6, 0, false, OperatingSystem::vista}, {6, 1, false, OperatingSystem::win7},   {6, 2, false, OperatingSystem::win8},
        {6, 3, true, OperatingSystem::win81},  {6, 3, false, OperatingSystem::none},   {6, 4, false, OperatingSystem::none},
        {10, 0, false, OperatingSystem::win10}, {10, 1, false, OperatingSystem::none}, {11, 0, false, OperatingSystem::none},
    };
    for (const row& r : rows) {
        EXPECT_EQ(osForVersion(r.major, r.minor, r.is81), r.expected) << r.major << "." << r.minor;
    }
}

TEST(os_filter_release, the_running_release_follows_the_system_version) {
    OSVERSIONINFOEXW version{};
    // The size tells the system which version structure it is given, so it must be set before the
    // call.
    version.dwOSVersionInfoSize = sizeof version;
    using rtl_get_version = LONG(WINAPI*)(OSVERSIONINFOEXW*);
    // RtlGetVersion gives the real version, where GetVersionEx may report an older one to a
    // program whose manifest does not name the newer system. ntdll.dll is loaded in each Windows
    // process, so its handle needs no loading or freeing.
    const auto get_version =
        reinterpret_cast<rtl_get_version>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion"));
    ASSERT_NE(get_version, nullptr);
    ASSERT_EQ(get_version(&version), 0);
    const bool is81 = version.dwMajorVersion == 6 && version.dwMinorVersion == 3;
    // Both sides end in a release, so on a version without one both are expected to be none.
    EXPECT_EQ(zel::support_fwk::currentOs(),
              zel::support_fwk::osForVersion(version.dwMajorVersion, version.dwMinorVersion, is81));
}

} // namespace
