// setup_info_sources.h: the two ways SetupInfo::load fills the record, callable on their own.
//
// SetupInfo::load picks one by the product identity's Nimbrel flag and hands it the running
// product's ids and installer state; tests hand them their own.
//
//   zel::rigwell::State state;
//   bool loaded = state.load();
//   SetupInfo info;
//   bool ok = zel::setup_info::detail::load_from_installer(info, state, loaded);
#pragma once
#include "framework/product/installer/installer_state.h"
#include "framework/product/setup_info/setup_info.h"

#include <functional>
#include <string>

namespace zel::setup_info::detail {

// A framework product's ids and where its settings file lies.
struct framework_source {
    std::wstring av_id;
    std::wstring definitions_id;
    // May throw (no data folder): debug logging then counts as off.
    std::function<std::wstring()> settings_file_path;
};

// The running product's: "velmora-av" / "velmora-av-vps" for brand 1, Ostrel's otherwise, and
// the settings file in its data folder.
framework_source running_framework_source();

// Numbers and flags before either source fills the record.
void reset(SetupInfo& info);

bool load_from_framework(SetupInfo& info, const framework_source& source);

// From an installer state that load returned `state_loaded` for.
bool load_from_installer(SetupInfo& info, const rigwell::State& state, bool state_loaded);

// The 64 upper-case hexadecimal digits of the machine fingerprint.
std::wstring machine_id();

// True for an existing file; a folder of that name does not count.
bool is_file(const std::wstring& path);

} // namespace zel::setup_info::detail
