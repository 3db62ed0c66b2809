// option_choices.h: the package options the user chose in the window that "Support.ini" could
// not take, held for the packages of this process.
//
// A choice the file took is the file's from then on: a later change of the file (another window
// of the tool, the user, a policy) counts for the next package, as it does for a window that made
// no choice. A choice the file could not take (read-only, denied, held by a sync client) is held
// for this process instead, so that the user's "do not send" does not turn back into the file's
// "send". A key without a held choice is read from the file, and a value the file cannot tell
// (the file could not be read, or was read in part without the key) is unknown: it is never taken
// as consent.
//
//   if (saved) zel::app::release_option_choice(L"AutoSend"); else zel::app::hold_option_choice(L"AutoSend", false);
//   const std::optional<int> send = zel::app::chosen_option(settings, L"AutoSend", 1);
//   if (send && *send == 1) { ... }
#pragma once
#include "app/main/support_ini_reading.h"

#include <optional>
#include <string_view>

namespace zel::app {

// The user's choice for the key, which the file did not take: 1 ticked, 0 not.
void hold_option_choice(std::wstring_view key, bool ticked);

// The file took the user's choice for the key: the file's value counts from now on.
void release_option_choice(std::wstring_view key);

// The choice held for the key, else the file's value (default_value when the key is missing);
// none when no choice is held and the file cannot tell.
std::optional<int> chosen_option(const support_ini_reading& settings, std::wstring_view key, int default_value);

// Forgets every choice held (tests walk the window more than once in one process).
void forget_option_choices();

} // namespace zel::app
