// os_name.cpp: friendly Windows version names (see os_name.h).
#include "framework/core/system/os_name.h"

#include "framework/core/exceptions/format.h"

namespace zel::environment {

namespace {

// Windows Server 2019 is the first server release on build 17763; earlier 10.0 servers are 2016.
constexpr uint32_t server_2019_first_build = 17763;

// One row per major and minor pair; the product type picks which of the two names is used.
struct named_version {
    uint32_t major;
    uint32_t minor;
    const wchar_t* workstation;
    const wchar_t* server;
};

// 5.2 servers and Windows 10 depend on more than the version number; see base_name.
constexpr named_version named_versions[] = {
    {5, 0, L"Windows 2000", L"Windows 2000"},
    {5, 1, L"Windows XP", L"Windows XP"},
    {6, 0, L"Windows Vista", L"Windows Server 2008"},
    {6, 1, L"Windows 7", L"Windows Server 2008 R2"},
    {6, 2, L"Windows 8", L"Windows Server 2012"},
    {6, 3, L"Windows 8.1", L"Windows Server 2012 R2"},
};

// The home server bit is tested first, so a system that also reports a non-zero server_r2 is still
// named Windows Home Server.
const wchar_t* server_2003_name(const os_name_facts& facts) {
    if ((facts.suite_mask & home_server_suite) != 0) {
        return L"Windows Home Server";
    }
    return facts.server_r2 != 0 ? L"Windows Server 2003 R2" : L"Windows Server 2003";
}

std::wstring base_name(const os_name_facts& facts) {
    // Any product type other than 1 counts as a server, so domain controllers (2) and plain
    // servers (3) get the same names.
    const bool workstation = facts.product_type == workstation_product_type;
    if (facts.major == 10) {
        // The build matters only for servers: 14393 gives Windows Server 2016, while 17763 and
        // above give Windows Server 2019. Workstations are called Windows 10 whatever their build.
        const wchar_t* name = workstation ? L"Windows 10"
                              : facts.build < server_2019_first_build ? L"Windows Server 2016"
                                                                      : L"Windows Server 2019";
        return support::format_wide(L"%ls (10.0.%lu)", name, static_cast<unsigned long>(facts.build));
    }
    // The table has no 5.2 row, so without this branch such systems would fall through to the
    // numeric form below.
    if (facts.major == 5 && facts.minor == 2) {
        return workstation ? L"Windows XP" : server_2003_name(facts);
    }
    for (const named_version& version : named_versions) {
        if (version.major == facts.major && version.minor == facts.minor) {
            return workstation ? version.workstation : version.server;
        }
    }
    // Reached when no rule matched: 6.4 with build 9841 becomes "Windows 6.4.9841", for servers
    // and workstations alike.
    return support::format_wide(L"Windows %lu.%lu.%lu", static_cast<unsigned long>(facts.major),
                                static_cast<unsigned long>(facts.minor), static_cast<unsigned long>(facts.build));
}

} // namespace

std::wstring os_name(const os_name_facts& facts) {
    std::wstring name = base_name(facts);
    // Zero means no service pack and adds nothing. The suffix follows the complete base name, so
    // it would come after the bracketed build number on version 10.
    if (facts.service_pack_major != 0) {
        name += support::format_wide(L" SP%u", unsigned{facts.service_pack_major});
    }
    name += L' ';
    // Throws platform_error for a code outside the enumeration, in which case the name built so
    // far is discarded.
    name += architecture_name(facts.native);
    return name;
}

} // namespace zel::environment
