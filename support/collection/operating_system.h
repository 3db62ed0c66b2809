// operating_system.h: the Windows releases a collection script can name in its "os" filters.
//
// OsStringId maps the script's lower-case release names to their ids and back; it is built by
// a static initialiser and lives until the process exits. parseOsList reads the "os" filter
// grammar: entries separated by ';', each a name or a range "low-high" where an empty low is xp
// and an empty high is win10.
//
//   zel::support_fwk::OsStringId.value("win81");                              // 5
//   zel::support_fwk::OsStringId.name(zel::support_fwk::OperatingSystem::win7); // "win7"
//   zel::support_fwk::parseOsList(L"win7-");                                  // win7, win8, win81, win10
#pragma once
#include "support/collection/enum_stringizer.h"

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zel::support_fwk {

struct OperatingSystem {
    enum Id { none = 0, xp = 1, vista = 2, win7 = 3, win8 = 4, win81 = 5, win10 = 6 };
};

extern const EnumStringizer<OperatingSystem::Id> OsStringId;

// The releases an "os" value names. Names match ignoring case; a range whose low end is above
// its high end adds nothing; an entry of three or more pieces counts as its first piece. An
// entry naming a release that has no row adds nothing, and the name is appended to unknown
// when that is given, so the caller can report the script error.
std::set<OperatingSystem::Id> parseOsList(std::wstring_view text, std::vector<std::wstring>* unknown = nullptr);

// The release of a system version: 5.1 and 5.2 xp, 6.0 vista, 6.1 win7, 6.2 win8, 6.3 win81
// (when the system says it is Windows 8.1), 10.0 win10, anything else none.
OperatingSystem::Id osForVersion(uint32_t major, uint32_t minor, bool isWindows81);

// The running system's release, computed once per process.
OperatingSystem::Id currentOs();

} // namespace zel::support_fwk
