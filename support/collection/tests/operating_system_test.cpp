// operating_system_test.cpp: the release names of the "os" filters.
#include "support/collection/operating_system.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using zel::support_fwk::OperatingSystem;
using zel::support_fwk::OsStringId;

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
    EXPECT_EQ(OsStringId.names().size(), std::size(rows));
    EXPECT_EQ(OsStringId.values().size(), std::size(rows));
    EXPECT_EQ(static_cast<int>(OperatingSystem::xp), 1);
    EXPECT_EQ(static_cast<int>(OperatingSystem::win10), 6);
}

TEST(os_string_id, unknown_entries_have_no_row) {
    // Names are stored in lower case; a caller lowers a name before looking it up.
    EXPECT_THROW(OsStringId.value("Win10"), std::out_of_range);
    EXPECT_THROW(OsStringId.value("win11"), std::out_of_range);
    EXPECT_THROW(OsStringId.name(OperatingSystem::none), std::out_of_range);
}

} // namespace
