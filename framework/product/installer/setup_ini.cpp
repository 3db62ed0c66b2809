// setup_ini.cpp: reset, parse and version packing of the installer's setup.ini record.
#include "framework/product/installer/setup_ini.h"

#include "framework/core/ini/ini_file.h"
#include "framework/core/ini/ini_foreign.h"
#include "framework/core/text/string_split.h"
#include "framework/hashing/random/random.h"
#include "framework/product/installer/setup_ini_values.h"
#include "framework/product/nimbrel/nimbrel_registry.h"

#include <ctime>

namespace zel::rigwell {

namespace {

using detail::read_int;
using detail::read_int64;
using detail::read_version;

// Fills the setup.ini record from an INI tree. parse loads the file and hands its root to apply,
// which runs the section readers in a fixed order: first [Common] and the installer settings, then
// the [parts.*] sections, then the older forms, which step in where a name, a version or the
// groups are missing. Packing comes last and uses the edition read at the start. The readers write
// straight into the shared record, so the order of calls in apply decides which source wins.
bool equals_nocase(const std::wstring& left, const wchar_t* right) {
    return nocase::compare(left.c_str(), right) == 0;
}

void read_common(SetupIni& ini, const ini::section& common) {
    constexpr std::wstring_view path = L"Common";
    // The record's own GUID is the default, so a file without one keeps the GUID the constructor
    // made.
    ini.guid = common.get_string(L"GUID", ini.guid);
    ini.guid_created = read_int64(common, path, L"GuidCreated", 0);
    ini.edition = read_int(common, path, L"Edition", -1);
    ini.real_edition = read_int(common, path, L"RealEdition", -1);
    ini.new_edition = read_int(common, path, L"NewEdition", -1);
    ini.subedition = common.get_string(L"SubEdition", L"");
    ini.new_subedition = common.get_string(L"NewSubEdition", L"");
    ini.setup_product_id = common.get_string(L"ProductId", L"");
    ini.build_id = common.get_string(L"BuildId", L"");
    ini.cookie = common.get_string(L"Cookie", L"");
    ini.debug = read_int(common, path, L"Debug", 0) != 0;
}

void read_installer(SetupIni& ini, const ini::section& common, const ini::section& installer) {
    ini.launch_directory = installer.get_string(L"Directory", L"");
    // An empty Directory counts as missing: NewDirectoryName in [Common] is tried next, and "New"
    // is the last resort.
    if (ini.launch_directory.empty()) {
        ini.launch_directory = common.get_string(L"NewDirectoryName", L"New");
    }
    ini.launcher = installer.get_string(L"Launcher", L"rigwell.exe");
    ini.launcher_params = installer.get_string(L"Params", L"");
}

void read_previous_editions(SetupIni& ini, const ini::section& common) {
    // Cleared first because the loop appends; applying a second tree to the same record would
    // otherwise pile up both lists.
    ini.previous_editions.clear();
    for (const std::wstring& field :
         strings::split_to_vector(common.get_string(L"PreviousEditions", L""), L",", false, false)) {
        // A field without digits is kept as 0, and a negative one wraps: "-1" is stored as
        // 0xFFFFFFFF.
        ini.previous_editions.push_back(static_cast<uint32_t>(detail::leading_int(field)));
    }
}

// A start type that is absent or spelled differently keeps the default from DelayedEntry, which is
// silent for both.
DelayedEntry read_delayed_entry(const ini::section& child) {
    DelayedEntry entry;
    // The key names are the components; their values are not read.
    for (const std::wstring& name : child.find_section(L"Components").get_values()) {
        entry.components.insert(name);
    }
    const std::wstring setup_start = child.get_string(L"SetupStartType", L"");
    if (equals_nocase(setup_start, L"Toaster")) {
        entry.setup_start_type = 3;
    } else if (equals_nocase(setup_start, L"ShellIcon")) {
        entry.setup_start_type = 4;
    }
    if (equals_nocase(child.get_string(L"UiStartType", L""), L"Welcome")) {
        entry.ui_start_type = 2;
    }
    return entry;
}

void read_delayed_installation(SetupIni& ini, const ini::section& root) {
    if (!root.has_section(L"DelayedInstallation")) {
        return;
    }
    constexpr std::wstring_view path = L"DelayedInstallation";
    const ini::section& delayed = root.find_section(path);
    ini.delayed_needed = read_int(delayed, path, L"IsNeeded", 0) != 0;
    ini.delayed_cmd_line = detail::read_base64_utf16(path, L"CmdLine", delayed.get_string(L"CmdLine", L""));
    // Child sections are taken as they are: a name is no path to split again.
    for (const auto& [name, child] : delayed.children()) {
        // A child named "2" fills entry 2. A name without leading digits gives 0 and is skipped,
        // so 0 cannot serve as an entry number. "2" and "02" give the same number, and the one
        // read later replaces the other.
        const int32_t number = detail::leading_int(name);
        if (number != 0) {
            ini.delayed_entries[number] = read_delayed_entry(child);
        }
    }
}

// Each field is assigned, so a key the section lacks puts that field back to empty or 0, whatever
// an earlier apply left there. path only names the section in warnings; the values come from
// section.
void read_part_version(PartVersion& version, const ini::section& section, const std::wstring& path) {
    version.name = section.get_string(L"name", L"");
    version.version = read_version(section, path, L"version");
    version.time = read_int64(section, path, L"time", 0);
    version.dsa = detail::read_hex(path, L"dsa", section.get_string(L"dsa", L""));
}

// Adds or overwrites groups but removes none, so those from an earlier apply on the same record
// remain.
void read_groups(nocase::name_map<int32_t>& groups, const ini::section& section, const std::wstring& path) {
    for (const std::wstring& key : section.get_values()) {
        groups[key] = read_int(section, path, key, 0);
    }
}

void read_parts(SetupIni& ini, const ini::section& root) {
    const ini::section& parts = root.find_section(L"parts");
    for (const auto& [name, section] : parts.children()) {
        PartInfo& part = ini.parts[name];
        const std::wstring path = L"parts." + name;
        read_part_version(part.current, section.find_section(L"current"), path + L".current");
        read_part_version(part.latest, section.find_section(L"latest"), path + L".latest");
        read_groups(part.groups, section.find_section(L"groups"), path + L".groups");
    }
}

// [product.parts.current] / [product.parts.latest]: "name,version,time" per part, used only
// where the [parts.*] sections gave the release no name or no version.
void read_product_parts(SetupIni& ini, const ini::section& root, const wchar_t* which,
                        PartVersion PartInfo::*release) {
    // which picks the section and release the member it fills; a caller has to pass a matching
    // pair, as apply does.
    const std::wstring path = std::wstring(L"product.parts.") + which;
    const ini::section& section = root.find_section(path);
    for (const std::wstring& key : section.get_values()) {
        const std::wstring value = section.get_string(key, L"");
        const std::vector<std::wstring> fields = strings::split_to_vector(value, L",", true, false);
        // "prg,2215,1500000000" gives the release name, version and time. A value without exactly
        // three fields is skipped with no warning, as is a release named "iex".
        if (fields.size() != 3 || fields[0] == L"iex") {
            continue;
        }
        // Uses find so that the check itself creates no part. A release with both a name and a
        // version is left alone; if either is missing, all three values below replace the old
        // ones, while its dsa stays.
        const auto existing = ini.parts.find(key);
        if (existing != ini.parts.end() && !(existing->second.*release).name.empty() &&
            (existing->second.*release).version != 0) {
            continue;
        }
        PartVersion& target = ini.parts[key].*release;
        target.name = fields[0];
        // An unreadable version is stored as 0, meaning none, but the name and time are still
        // taken.
        const std::optional<uint32_t> version = detail::parse_unsigned(fields[1]);
        if (!version) {
            detail::warn_malformed(path, key, value);
        }
        target.version = version.value_or(0);
        target.time = detail::leading_int64(fields[2]);
    }
}

void read_product_groups(SetupIni& ini, const ini::section& root) {
    // The lookup creates the part, so the record has a "program" entry even when the file names
    // none; its versions are then 0.
    PartInfo& program = ini.parts[L"program"];
    if (!program.groups.empty()) {
        return;
    }
    constexpr std::wstring_view path = L"product.groups";
    const ini::section& section = root.find_section(path);
    for (const std::wstring& key : section.get_values()) {
        // Stored as a plain flag: "5" becomes 1 here, whereas read_groups would keep 5.
        program.groups[key] = read_int(section, path, key, 0) != 0 ? 1 : 0;
    }
}

void read_vps_scanner(SetupIni& ini, const ini::section& root) {
    PartInfo& vps = ini.parts[L"vps"];
    // The test looks at the groups, not the versions. A "vps" part that has versions but no groups
    // still gets its version and time replaced when the scanner section exists.
    if (!vps.groups.empty() || !root.has_section(L"products.vps.scanner")) {
        return;
    }
    const ini::section& scanner = root.find_section(L"products.vps.scanner");
    // Sets only version and time; name and dsa keep what the earlier readers stored.
    const auto read_release = [&scanner](PartVersion& release, const wchar_t* which) {
        const std::wstring path = std::wstring(L"products.vps.scanner.") + which;
        const ini::section& section = scanner.find_section(which);
        release.version = read_version(section, path, L"version");
        release.time = read_int64(section, path, L"time", 0);
    };
    read_release(vps.current, L"current");
    read_release(vps.latest, L"latest");
    read_groups(vps.groups, scanner.find_section(L"groups"), L"products.vps.scanner.groups");
}

// A part that is not in the record is left out rather than created.
void pack_part(SetupIni& ini, const wchar_t* name) {
    const auto found = ini.parts.find(name);
    if (found != ini.parts.end()) {
        found->second.current.version = pack_build_number(ini.edition, found->second.current.version);
        found->second.latest.version = pack_build_number(ini.edition, found->second.latest.version);
    }
}

} // namespace

SetupIni::SetupIni() : guid(crypto::new_guid_text()), guid_created(std::time(nullptr)) {
    // Runs after the initialisers, so the new GUID and its time are ready to serve as the
    // fallback.
    nimbrel::read_persistent_guid(persistent_guid, persistent_guid_created, guid, guid_created);
}

bool SetupIni::parse() {
    ini::ini_file file;
    if (!ini::read_foreign_ini(ini_path, folder, file)) {
        return false;
    }
    apply(file.root());
    return true;
}

void SetupIni::apply(const ini::section& root) {
    const ini::section& common = root.find_section(L"Common");
    read_common(*this, common);
    read_installer(*this, common, root.find_section(L"NewInstaller"));
    psh = common.get_string(L"Psh", L"");
    gacid = common.get_string(L"GaCid", L"");
    read_previous_editions(*this, common);
    read_delayed_installation(*this, root);
    read_parts(*this, root);
    read_product_parts(*this, root, L"current", &PartInfo::current);
    read_product_parts(*this, root, L"latest", &PartInfo::latest);
    read_product_groups(*this, root);
    read_vps_scanner(*this, root);
    // Has to follow all the part readers, so that versions from the older sections are packed too.
    // "vps" is not packed.
    pack_part(*this, L"program");
    pack_part(*this, L"setup");
}

uint32_t pack_build_number(int32_t edition, uint32_t version) {
    // Packed values have a major of at least 5 in the top byte, so they exceed 0xFFFF and a second
    // pass leaves them alone.
    if (version == 0 || version == 0xFFFFFFFF || version > 0xFFFF) {
        return version;
    }
    // Editions not listed below, including -1 for a missing one, get 8.0: build 2215 becomes
    // 0x080008A7.
    uint32_t major = 8;
    uint32_t minor = 0;
    switch (edition) {
    case 1: case 2: case 3: case 12: case 15: case 16: case 19: case 21: case 22: {
        // Rows must stay in ascending order of last_build, since the first one that reaches the
        // build wins. Build 1000 passes 720 and 909 and stops at 1382, giving 6.0 and 0x060003E8.
        // Builds above 2214 match no row and keep 10.3.
        struct row { uint32_t last_build, major, minor; };
        static constexpr row rows[] = {{720, 5, 0},   {909, 5, 1},   {1382, 6, 0},  {1474, 7, 0},
                                       {1995, 8, 0},  {2021, 9, 0},  {2208, 10, 0}, {2214, 10, 2}};
        major = 10;
        minor = 3;
        for (const row& r : rows) {
            if (version <= r.last_build) {
                major = r.major;
                minor = r.minor;
                break;
            }
        }
        break;
    }
    case 14: case 17: case 18: case 20:
        major = 10;
        // Builds up to 2504 are 10.0, 2505 alone is 10.2, and later ones are 10.3.
        minor = version <= 2504 ? 0 : version == 2505 ? 2 : 3;
        break;
    default:
        break;
    }
    return (major << 24) | (minor << 16) | version;
}

} // namespace zel::rigwell
