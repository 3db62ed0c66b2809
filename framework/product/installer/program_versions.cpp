// program_versions.cpp: program and definitions versions (see program_versions.h).
#include "framework/product/installer/program_versions.h"

#include "framework/product/identity/product_info.h"
#include "framework/product/installer/antivirus_ids.h"
#include "framework/product/installer/installer_state.h"

namespace zel::rigwell {

namespace {

// Serves both version queries from one of two sources: the framework's product info, packed by the
// function the caller passes in, or the installer state, whose part versions are handed out as the
// record holds them. The public functions differ only in the framework id, the packing function
// and the part name they supply.
bool get_version(uint32_t* version, const std::wstring& framework_id,
                 uint32_t (*pack)(const nimbrel::framework_version&), const wchar_t* part_name) {
    if (product::get_product_info().nimbrel_enabled) {
        if (version != nullptr) {
            *version = pack(nimbrel::get_product_info_version(framework_id));
        }
        return true;
    }
    // Stored before the load, so a failed load and a record without the part both leave this
    // value; only the result tells them apart.
    if (version != nullptr) {
        *version = 0xFFFFFFFF;
    }
    State state;
    const bool loaded = state.load();
    if (loaded && version != nullptr) {
        const auto part = state.setup_ini.parts.find(part_name);
        if (part != state.setup_ini.parts.end()) {
            *version = part->second.current.version;
        }
    }
    return loaded;
}

} // namespace

uint32_t pack_program_version(const nimbrel::framework_version& version) {
    // For example, 24.1 with build 300 gives 0x1801012C.
    return (static_cast<uint32_t>(version.major & 0xFF) << 24) | (static_cast<uint32_t>(version.minor & 0xFF) << 16) |
           version.build;
}

uint32_t pack_definitions_version(const nimbrel::framework_version& version) {
    return (static_cast<uint32_t>(version.major & 0xFF) << 24) | (static_cast<uint32_t>(version.minor & 0xFF) << 16) |
           (static_cast<uint32_t>(version.build & 0xFF) << 8) | (version.revision & 0xFFu);
}

bool GetProgramVersion(uint32_t* version) {
    return get_version(version, antivirus_id(product::get_product_info().brand), pack_program_version, L"program");
}

bool GetDefinitionsVersion(uint32_t* version) {
    return get_version(version, definitions_id(product::get_product_info().brand), pack_definitions_version, L"vps");
}

} // namespace zel::rigwell
