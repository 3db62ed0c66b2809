// setup_ini.h: zel::rigwell::SetupIni, what the rigwell installer recorded in setup.ini.
//
// setup.ini lies in the product's setup folder: edition and identifiers in [Common], how to
// start the installer in [NewInstaller], a pending delayed installation in
// [DelayedInstallation], and for each installed part (program, setup, virus definitions, ...)
// the installed ("current") and newest known ("latest") release with the groups it belongs
// to, in [parts.<part>.*] and in the older [product.*] and [products.vps.scanner.*] forms.
//
// The file comes from outside: a value that cannot be read (a version that is no number, a
// "dsa" that is no hexadecimal text) counts as absent, is logged as a warning (tag "rigwell")
// and the rest of the file is still read. Section, key and part names ignore letter case, as the
// profile functions do ("[parts.Program.current]" is the part "program").
//
//   zel::rigwell::SetupIni ini;            // reset: a new GUID, the brand's persistent GUID
//   ini.folder = setup_folder;
//   ini.ini_path = zel::files::append_path_quoted(setup_folder, L"setup.ini");
//   if (ini.parse()) { uint32_t program = ini.parts[L"program"].current.version; }
#pragma once
#include "framework/core/ini/ini_section.h"
#include "framework/core/text/nocase.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace zel::rigwell {

// One release of a part. version 0 means none; build numbers of "program" and "setup" are
// packed into full versions after each parse (pack_build_number).
struct PartVersion {
    std::wstring name;
    uint32_t version = 0;
    int64_t time = 0;
    std::vector<uint8_t> dsa;

    bool operator==(const PartVersion&) const = default;
};

struct PartInfo {
    PartVersion current;
    PartVersion latest;
    nocase::name_map<int32_t> groups;

    bool operator==(const PartInfo&) const = default;
};

// A delayed installation step: [DelayedInstallation.<n>].
struct DelayedEntry {
    int32_t ui_start_type = 1;     // 1 silent, 2 welcome
    int32_t setup_start_type = 2;  // 2 silent, 3 toaster, 4 shell icon
    std::set<std::wstring> components;

    bool operator==(const DelayedEntry&) const = default;
};

class SetupIni {
public:
    // Resets the record: texts empty, editions -1, a new GUID made now, and the brand's
    // persistent GUID (this new GUID when the product keeps none).
    SetupIni();

    // Loads ini_path and reads it into the record (apply). False when the file cannot be
    // loaded; then nothing changes and the thread's last error tells why (32 or 33 when another
    // program holds the file).
    bool parse();

    // Reads a loaded INI tree into the record over what it holds (no reset), then packs the
    // build numbers. Never throws for the file's content.
    void apply(const ini::section& root);

    bool operator==(const SetupIni&) const = default;

    std::wstring folder;
    std::wstring ini_path;
    std::wstring guid;
    int64_t guid_created = 0;
    std::wstring persistent_guid;
    int64_t persistent_guid_created = 0;
    std::wstring setup_product_id;
    int32_t edition = -1;
    int32_t new_edition = -1;
    int32_t real_edition = -1;
    std::vector<uint32_t> previous_editions;
    std::wstring subedition;
    std::wstring new_subedition;
    std::wstring build_id;
    std::wstring cookie;
    std::wstring launcher;
    std::wstring launcher_params;
    std::wstring launch_directory;
    std::wstring psh;
    std::wstring gacid;
    bool delayed_needed = false;
    std::wstring delayed_cmd_line;
    std::map<int32_t, DelayedEntry> delayed_entries;
    bool debug = false;
    // Found without regard to letter case; a part keeps the case it was first read with.
    nocase::name_map<PartInfo> parts;
};

// The full version of a build number of the part "program" or "setup": (major << 24) |
// (minor << 16) | build, with major.minor chosen by edition and build. 0, 0xFFFFFFFF and values
// above 0xFFFF (already full versions) come back unchanged.
uint32_t pack_build_number(int32_t edition, uint32_t version);

} // namespace zel::rigwell
