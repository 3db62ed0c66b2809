// operating_system.cpp: the release names of the "os" filters (see operating_system.h).
#include "support/collection/operating_system.h"

namespace zel::support_fwk {

const EnumStringizer<OperatingSystem::Id> OsStringId{
    {OperatingSystem::xp, "xp"},     {OperatingSystem::vista, "vista"}, {OperatingSystem::win7, "win7"},
    {OperatingSystem::win8, "win8"}, {OperatingSystem::win81, "win81"}, {OperatingSystem::win10, "win10"},
};

} // namespace zel::support_fwk
