// operating_system.h: the Windows releases a collection script can name in its "os" filters.
//
// OsStringId maps the script's lower-case release names to their ids and back; it is built by
// a static initialiser and lives until the process exits.
//
//   zel::support_fwk::OsStringId.value("win81");                              // 5
//   zel::support_fwk::OsStringId.name(zel::support_fwk::OperatingSystem::win7); // "win7"
#pragma once
#include "support/collection/enum_stringizer.h"

namespace zel::support_fwk {

struct OperatingSystem {
    enum Id { none = 0, xp = 1, vista = 2, win7 = 3, win8 = 4, win81 = 5, win10 = 6 };
};

extern const EnumStringizer<OperatingSystem::Id> OsStringId;

} // namespace zel::support_fwk
