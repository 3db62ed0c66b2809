// support_choices.h: the user's choices in "Support.ini" (section "Common"): what a package holds
// and whether it is sent by itself.
//
// A choice the file states keeps what it states; one it does not state takes its default. One the
// file cannot tell for certain (it cannot be read, or it may have lost lines: support_ini_doubt)
// takes its private value instead: nothing collected that is not asked for, nothing sent.
//
//   for (const zel::app::support_choice& choice : zel::app::support_choices) { ... choice.key ... }
#pragma once

namespace zel::app {

struct support_choice {
    const wchar_t* key;
    int default_value;  // when the file states nothing of it
};

// No system information, no system log, no minidumps, no full dumps, no sending.
inline constexpr int private_choice_value = 0;

inline constexpr support_choice system_info_choice{L"SystemInfo", 1};
inline constexpr support_choice system_log_choice{L"SystemLog", 1};
inline constexpr support_choice minidumps_choice{L"Minidumps", 1};
// The key has always been spelled so.
inline constexpr support_choice full_dumps_choice{L"Fulldupms", 0};
// Exactly 1 sends.
inline constexpr support_choice auto_send_choice{L"AutoSend", 1};

// In the Options dialog's order.
inline constexpr support_choice support_choices[] = {system_info_choice, system_log_choice, minidumps_choice,
                                                     full_dumps_choice, auto_send_choice};

} // namespace zel::app
