// option_choices.h: the package options the user chose in the window, held for the packages of
// this process.
//
// A choice made in the Options dialog counts for every later package of the process, whether or
// not "Support.ini" took it: a file that refuses writes (read-only, denied, held by a sync
// client) must not turn the user's "do not send" back into the file's "send". A key without a
// choice of this process is read from the file, and a value the file cannot tell (the file could
// not be read, or was read in part without the key) is unknown: it is never taken as consent.
//
//   zel::app::hold_option_choice(L"AutoSend", false);
//   const std::optional<int> send = zel::app::chosen_option(settings, L"AutoSend", 1);
//   if (send && *send == 1) { ... }
#pragma once
#include "app/main/support_ini_reading.h"

#include <optional>
#include <string_view>

namespace zel::app {

// The user's choice for the key: 1 ticked, 0 not.
void hold_option_choice(std::wstring_view key, bool ticked);

// The choice held for the key, else the file's value (default_value when the key is missing);
// none when no choice is held and the file cannot tell.
std::optional<int> chosen_option(const support_ini_reading& settings, std::wstring_view key, int default_value);

// Forgets every choice held (tests walk the window more than once in one process).
void forget_option_choices();

} // namespace zel::app
