// operating_system.cpp: the release names of the "os" filters and the running release
// (see operating_system.h).
#include "support/collection/operating_system.h"

#include "framework/core/system/os_version.h"
#include "framework/core/text/string_conversion.h"
#include "framework/core/text/string_split.h"

#include <cctype>

namespace zel::support_fwk {

// Turns release names and version numbers into release ids. One table serves both ways of naming a
// release: the list parser splits its text into entries, looks up each end of a range here and
// adds the ids between them to a set. The running system takes another path, from its version
// numbers through a chain of tests to one id. Ranges rely on the ids rising with the releases,
// without gaps.
const EnumStringizer<OperatingSystem::Id> OsStringId{
    {OperatingSystem::xp, "xp"},     {OperatingSystem::vista, "vista"}, {OperatingSystem::win7, "win7"},
    {OperatingSystem::win8, "win8"}, {OperatingSystem::win81, "win81"}, {OperatingSystem::win10, "win10"},
};

} // namespace zel::support_fwk

namespace {

using zel::support_fwk::OperatingSystem;

// The id of one piece of an entry; false for a name without a row.
bool lookup_os_name(const std::wstring& piece, OperatingSystem::Id empty_means, OperatingSystem::Id& id) {
    // An empty piece is an open end of a range, so the caller says which release it stands for.
    if (piece.empty()) {
        id = empty_means;
        return true;
    }
    std::string name = zel::to_narrow(piece);
    for (char& c : name) {
        // The cast to unsigned char is needed because tolower is undefined for negative char
        // values other than EOF.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    const auto& values = zel::support_fwk::OsStringId.values();
    const auto found = values.find(name);
    if (found == values.end()) {
        return false;
    }
    id = found->second;
    return true;
}

} // namespace

namespace zel::support_fwk {

std::set<OperatingSystem::Id> parseOsList(std::wstring_view text, std::vector<std::wstring>* unknown) {
    std::set<OperatingSystem::Id> result;
    std::vector<std::wstring> entries;
    strings::split(std::wstring(text), entries, false, true, 0, L";");
    for (const std::wstring& entry : entries) {
        const std::vector<std::wstring> pieces = strings::split_to_vector(entry, L"-", true, false);
        OperatingSystem::Id low = OperatingSystem::none;
        OperatingSystem::Id high = OperatingSystem::none;
        bool known = lookup_os_name(pieces[0], OperatingSystem::xp, low);
        // A single name is a range from itself to itself: "win7" gives 3 to 3.
        high = low;
        if (known && pieces.size() == 2) {
            known = lookup_os_name(pieces[1], OperatingSystem::win10, high);
        }
        if (!known) {
            if (unknown != nullptr) {
                // The whole entry is recorded, not just the piece that failed: "win7-foo" is
                // reported as it stands and adds nothing, not even win7.
                unknown->push_back(entry);
            }
            continue;
        }
        // For "-win8" low is 1 and high is 4, so xp, vista, win7 and win8 go in; overlapping
        // entries merge in the set.
        for (int id = low; id <= high; ++id) {
            result.insert(static_cast<OperatingSystem::Id>(id));
        }
    }
    return result;
}

OperatingSystem::Id osForVersion(uint32_t major, uint32_t minor, bool isWindows81) {
    if (major == 5 && (minor == 1 || minor == 2)) {
        return OperatingSystem::xp;
    }
    if (major == 6 && minor == 0) {
        return OperatingSystem::vista;
    }
    if (major == 6 && minor == 1) {
        return OperatingSystem::win7;
    }
    if (major == 6 && minor == 2) {
        return OperatingSystem::win8;
    }
    // Version 6.3 has no test of its own numbers, so without the flag it ends as none.
    if (isWindows81) {
        return OperatingSystem::win81;
    }
    if (major == 10 && minor == 0) {
        return OperatingSystem::win10;
    }
    return OperatingSystem::none;
}

OperatingSystem::Id currentOs() {
    // The lambda runs on the first call only, and the language makes threads that arrive meanwhile
    // wait for its result.
    static const OperatingSystem::Id id = [] {
        const auto record = environment::os_version::instance();
        return osForVersion(record->version_info.dwMajorVersion, record->version_info.dwMinorVersion,
                            environment::is_windows81());
    }();
    return id;
}

} // namespace zel::support_fwk
