// OS names: every row of the version table, Windows 10 builds, unknown versions, service
// packs and architectures, as a pure function of the version facts.
#include "framework/core/system/environment_errors.h"
#include "framework/core/exceptions/format.h"
#include "framework/core/system/os_name.h"

#include <gtest/gtest.h>

namespace zel::environment {
namespace {

// The three values follow the product type byte of the Windows version record. Domain controllers
// get the server names in the rows below from 5.2 on, so code that tests only for 3 would misname
// them.
constexpr uint8_t workstation = 1;
constexpr uint8_t domain_controller = 2;
constexpr uint8_t server = 3;

// Rows set just the facts they are about and leave the rest at the defaults of os_name_facts. Rows
// without a native platform expect x86, and rows without a product type expect the workstation
// name, so changing those defaults breaks the tables.
struct name_case {
    os_name_facts facts;
    const wchar_t* expected;
};

// The product type makes no difference for 5.0 and 5.1, but from 5.2 on it separates workstation
// from server names. Within 5.2 servers the suite bit 0x8000 is decided before server_r2: mask
// 0x8110 contains that bit, so the row with server_r2 = 1 is still a Home Server. On a workstation
// the same bit changes nothing, and the name stays Windows XP.
TEST(os_name, version_table) {
    const name_case rows[] = {
        {{.major = 5, .minor = 0, .build = 2195, .product_type = workstation}, L"Windows 2000 x86"},
        {{.major = 5, .minor = 0, .build = 2195, .product_type = server}, L"Windows 2000 x86"},
        {{.major = 5, .minor = 1, .build = 2600, .product_type = workstation}, L"Windows XP x86"},
        {{.major = 5, .minor = 1, .build = 2600, .product_type = domain_controller}, L"Windows XP x86"},
        {{.major = 5, .minor = 2, .build = 3790, .product_type = workstation, .native = platform::x64},
         L"Windows XP x64"},
        {{.major = 5, .minor = 2, .build = 3790, .product_type = server}, L"Windows Server 2003 x86"},
        {{.major = 5, .minor = 2, .build = 3790, .product_type = server, .server_r2 = 1},
         L"Windows Server 2003 R2 x86"},
        {{.major = 5, .minor = 2, .build = 3790, .product_type = server, .suite_mask = 0x8000},
         L"Windows Home Server x86"},
        {{.major = 5, .minor = 2, .build = 3790, .product_type = server, .suite_mask = 0x8110, .server_r2 = 1},
         L"Windows Home Server x86"},
        {{.major = 5, .minor = 2, .build = 3790, .product_type = workstation, .suite_mask = 0x8000},
         L"Windows XP x86"},
        {{.major = 6, .minor = 0, .build = 6002, .product_type = workstation}, L"Windows Vista x86"},
        {{.major = 6, .minor = 0, .build = 6002, .product_type = server}, L"Windows Server 2008 x86"},
        {{.major = 6, .minor = 1, .build = 7601, .product_type = workstation}, L"Windows 7 x86"},
        {{.major = 6, .minor = 1, .build = 7601, .product_type = domain_controller}, L"Windows Server 2008 R2 x86"},
        {{.major = 6, .minor = 2, .build = 9200, .product_type = workstation}, L"Windows 8 x86"},
        {{.major = 6, .minor = 2, .build = 9200, .product_type = server}, L"Windows Server 2012 x86"},
        {{.major = 6, .minor = 3, .build = 9600, .product_type = workstation}, L"Windows 8.1 x86"},
        {{.major = 6, .minor = 3, .build = 9600, .product_type = server}, L"Windows Server 2012 R2 x86"},
    };
    for (const name_case& row : rows) {
        // The check is not fatal, so one wrong name does not hide the rows after it. The expected
        // text in the failure output identifies the row.
        EXPECT_EQ(os_name(row.facts), row.expected);
    }
}

// The text "10.0" is fixed for major version 10: minor 3 with build 5 still gives "10.0.5".
// Servers are split by build, with 17762 the last to be named 2016 and 17763 the first named 2019.
// There is no later step, so 20348 is also named 2019. Workstations keep the name Windows 10 for
// high builds such as 22631.
TEST(os_name, windows_10_names_carry_the_build) {
    const name_case rows[] = {
        {{.major = 10, .minor = 0, .build = 10240, .product_type = workstation}, L"Windows 10 (10.0.10240) x86"},
        {{.major = 10, .minor = 0, .build = 19045, .product_type = workstation, .native = platform::x64},
         L"Windows 10 (10.0.19045) x64"},
        // Later releases still report 10.0; only the build tells them apart.
        {{.major = 10, .minor = 0, .build = 22631, .product_type = workstation, .native = platform::arm64},
         L"Windows 10 (10.0.22631) arm64"},
        {{.major = 10, .minor = 3, .build = 5, .product_type = workstation}, L"Windows 10 (10.0.5) x86"},
        {{.major = 10, .minor = 0, .build = 17762, .product_type = server, .native = platform::x64},
         L"Windows Server 2016 (10.0.17762) x64"},
        {{.major = 10, .minor = 0, .build = 17763, .product_type = server, .native = platform::x64},
         L"Windows Server 2019 (10.0.17763) x64"},
        {{.major = 10, .minor = 0, .build = 20348, .product_type = domain_controller, .native = platform::x64},
         L"Windows Server 2019 (10.0.20348) x64"},
        {{.major = 10, .minor = 0, .build = 14393, .product_type = domain_controller},
         L"Windows Server 2016 (10.0.14393) x86"},
    };
    for (const name_case& row : rows) {
        EXPECT_EQ(os_name(row.facts), row.expected);
    }
}

// A version without a table row falls back to major.minor.build, and the product type is then left
// out, as the 7.0 server row shows. Neighbours of known versions, such as 6.4 and 5.3, must not
// borrow a nearby name. The row of 4294967295 values holds the largest 32-bit numbers, which would
// print as -1 if formatted as signed. Service pack and architecture are still appended.
TEST(os_name, versions_outside_the_table_are_named_by_number) {
    const name_case rows[] = {
        {{.major = 6, .minor = 4, .build = 9800, .native = platform::x64}, L"Windows 6.4.9800 x64"},
        {{.major = 5, .minor = 3, .build = 1}, L"Windows 5.3.1 x86"},
        {{.major = 4, .minor = 0, .build = 1381, .service_pack_major = 6}, L"Windows 4.0.1381 SP6 x86"},
        {{.major = 7, .minor = 0, .build = 1, .product_type = server}, L"Windows 7.0.1 x86"},
        {{.major = 9, .minor = 9, .build = 9}, L"Windows 9.9.9 x86"},
        {{.major = 11, .minor = 0, .build = 22000, .native = platform::arm64}, L"Windows 11.0.22000 arm64"},
        {{.major = 4294967295u, .minor = 4294967295u, .build = 4294967295u},
         L"Windows 4294967295.4294967295.4294967295 x86"},
    };
    for (const name_case& row : rows) {
        EXPECT_EQ(os_name(row.facts), row.expected);
    }
}

// The suffix order is name, service pack, architecture; for Windows 10 the service pack follows
// the build in parentheses. A service pack of 0 adds no text, as the rows of the other tests show.
// The architecture is appended without regard to the version, so 5.1 with x64 gives "Windows XP
// SP3 x64". 65535 is the largest 16-bit service pack number and must not turn negative.
TEST(os_name, service_pack_and_architecture_suffixes) {
    const name_case rows[] = {
        {{.major = 6, .minor = 1, .build = 7601, .service_pack_major = 1, .native = platform::x64},
         L"Windows 7 SP1 x64"},
        {{.major = 5, .minor = 1, .build = 2600, .service_pack_major = 3, .native = platform::x64},
         L"Windows XP SP3 x64"},
        {{.major = 5, .minor = 2, .build = 3790, .service_pack_major = 2, .product_type = server,
          .native = platform::ia64, .server_r2 = 1},
         L"Windows Server 2003 R2 SP2 ia64"},
        {{.major = 10, .minor = 0, .build = 14393, .service_pack_major = 1, .native = platform::arm},
         L"Windows 10 (10.0.14393) SP1 arm"},
        {{.major = 6, .minor = 0, .build = 6002, .service_pack_major = 65535, .product_type = server},
         L"Windows Server 2008 SP65535 x86"},
    };
    for (const name_case& row : rows) {
        EXPECT_EQ(os_name(row.facts), row.expected);
    }
}

TEST(os_name, unknown_native_platform_throws_platform_error) {
    // Version 6.1 is in the table, so the platform is the only fact that can make the call fail.
    // Each turn of the loop replaces only that field.
    os_name_facts facts{.major = 6, .minor = 1, .build = 7601};
    for (const uint32_t code : {0u, 6u, 0x80000000u}) {
        facts.native = static_cast<platform>(code);
        try {
            os_name(facts);
            // Reached only when os_name returns normally. An exception of another type is not
            // caught below and fails the test by leaving it.
            ADD_FAILURE() << "no error for " << code;
        } catch (const platform_error& e) {
            // The message shows the code as signed 32-bit, so 0x80000000 is expected as
            // -2147483648; the codes 0 and 6 read the same either way.
            const std::string expected =
                zel::format("Unable to translate platform name (%d)!", static_cast<int32_t>(code));
            EXPECT_EQ(e.what(), expected);
        }
    }
}

} // namespace
} // namespace zel::environment
