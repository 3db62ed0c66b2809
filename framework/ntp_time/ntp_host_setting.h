// ntp_host_setting.h: the host list of the network clock, the setting
// avdef://config/common/NtpHostNames (default "").
//
// The time module reads it only through a settings module that something else has already
// loaded, and never loads one. Without a loaded settings module the synchronisation fails with
// code 1168 instead of taking the computer's own clock for network time. Tests put a reader of
// their own in place of the settings module.
//
//   const std::wstring hosts = zel::ntp_time::detail::read_ntp_host_setting();   // may throw 1168
//   const auto previous = zel::ntp_time::detail::set_ntp_host_reader_for_test(&my_reader);
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zel::ntp_time::detail {

inline constexpr int32_t settings_module_not_loaded_code = 1168;  // ERROR_NOT_FOUND

// The setting's text, or nothing when no settings module is loaded.
using ntp_host_reader = std::optional<std::wstring> (*)();

// Test seam: the reader used instead of the loaded settings module (null: the settings module
// again). Returns the previous one.
ntp_host_reader set_ntp_host_reader_for_test(ntp_host_reader reader) noexcept;

// The setting's text; zel::exceptions::error 1168 when no settings module is loaded.
std::wstring read_ntp_host_setting();

// Empty and exactly "none" switch synchronisation off (the computer's own clock counts).
bool ntp_disabled(const std::wstring& setting) noexcept;

// The hosts separated by ';', without empty names and without repeats (exact comparison).
std::vector<std::wstring> ntp_hosts(const std::wstring& setting);

} // namespace zel::ntp_time::detail
